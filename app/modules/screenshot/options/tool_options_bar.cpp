/*
 * Builds a row of option controls for the current tool and keeps it in step with the state passed
 * to setState. A change of tool or theme replaces the whole row; other changes run the refreshers,
 * closures that each update one control or a pair from the new state. Taps and wheel notches go
 * out through the callbacks and leave state_ alone, so a control changes its look only when the
 * owner calls setState again. A lenient reader that turns a style map into an AnnotationStyle
 * completes the code.
 */
#include "app/modules/screenshot/options/tool_options_bar.h"

#include "app/modules/screenshot/options/option_glyphs.h"
#include "app/modules/screenshot/options/option_panels.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "engine/method_channel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace app::screenshot {
namespace {

QColor glyphColor(bool selected) { return selected ? QColor(Qt::white) : QColor(Qt::black); }

OptionButton::GlyphFn letterGlyph(const QString& letter, bool georgia, bool bold, bool italic) {
  // Captures by value, because the button calls this at paint time, long after the arguments are
  // gone.
  return [=](QPainter& p, const QRectF& box, bool selected) {
    QFont f;
    if (georgia) f.setFamilies({QStringLiteral("Georgia"), QStringLiteral("serif")});
    f.setPixelSize(18);
    if (bold) f.setWeight(QFont::Black);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(selected ? QColor(Qt::white) : OptionColors::text());
    p.drawText(box, Qt::AlignCenter, letter);
  };
}

OptionButton::GlyphFn iconGlyph(char16_t icon) {
  return [icon](QPainter& p, const QRectF& box, bool selected) { paintOptionIcon(p, box, icon, glyphColor(selected)); };
}

OptionButton::GlyphFn hatchGlyph(OptionVariant variant) {
  return [variant](QPainter& p, const QRectF& box, bool selected) {
    // A 20 x 16 box centred in the button: half of each side is taken off the centre to get the
    // top left corner.
    paintHatchGlyph(p, QRectF(box.center() - QPointF(10, 8), QSizeF(20, 16)), glyphColor(selected), variant);
  };
}

}  // namespace

ToolOptionsBar::ToolOptionsBar(OptionVariant variant, OptionBarCallbacks callbacks, QWidget* parent)
    : QWidget(parent), variant_(variant), cb_(std::move(callbacks)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the bar to its layout's size hint, so it follows the width of the current tool's row and
  // can't be resized from outside.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ToolOptionsBar::setState(const OptionBarState& state) {
  // Compared before state_ is overwritten. built_ forces the first build even when the first state
  // equals the default one, with no tool and the light theme.
  const bool rebuildNeeded = !built_ || state.tool != state_.tool || state.dark != state_.dark;
  state_ = state;
  if (rebuildNeeded) rebuild();
  else refresh();
}

OptionButton* ToolOptionsBar::buttonWithLabel(const QString& label) const {
  for (const auto& [l, b] : labelled_)
    if (l == label) return b;
  return nullptr;
}

void ToolOptionsBar::refresh() {
  // The refreshers hold plain pointers to the controls of the current row, which is why rebuild
  // clears them before it drops that row.
  for (const auto& r : refreshers_) r(state_);
}

// Appends a button to row_, which must already have its QHBoxLayout. The selected predicate is
// used twice: at once for the first look, and in a refresher for each later state. An empty tap
// leaves the button without a tap handler, as for the size dots of tools other than shape.
OptionButton* ToolOptionsBar::addButton(const QString& label, OptionButton::GlyphFn glyph,
                                        std::function<bool(const OptionBarState&)> selected,
                                        std::function<void()> tap) {
  auto* b = new OptionButton(std::move(glyph), row_);
  b->setDark(state_.dark);
  b->setLabel(label);
  b->setHoverTip(cb_.onHoverTip);
  if (tap) b->setOnTap(std::move(tap));
  b->setSelected(selected(state_));
  refreshers_.push_back([b, selected](const OptionBarState& s) { b->setSelected(selected(s)); });
  auto* layout = static_cast<QHBoxLayout*>(row_->layout());
  layout->addWidget(b);
  layout->addSpacing(4);
  labelled_.emplace_back(label, b);
  return b;
}

void ToolOptionsBar::addSizeDot(const WidthSetting& setting, const QString& label) {
  // Compared as a string because key is a char pointer, and == on two of those would compare
  // addresses.
  const bool shape = std::string(setting.key) == "shapeStroke";
  // Makes a glyph function for one state, with the diameter and colour worked out in advance: a
  // pen stroke of 4 gives (4 - 2) * 1.6 + 4 = 7.2. As these are fixed inside the glyph, a new
  // state needs a new glyph, not just a repaint.
  auto dot = [setting, shape](const OptionBarState& s) {
    return [d = sizeDotDiameter(setting, widthValue(s.style, setting)),
            white = !(shape && s.style.shapeFilled)](QPainter& p, const QRectF& box, bool) {
      paintSizeDot(p, box, d, white ? QColor(Qt::white) : QColor(Qt::black));
    };
  };
  std::function<bool(const OptionBarState&)> selected = [](const OptionBarState&) { return true; };
  std::function<void()> tap;
  // For the shape tool the dot doubles as the outline choice: it is selected while the shape is
  // not filled, and a tap reports shapeFilled as false. For the other tools it stays selected and
  // only takes the wheel.
  if (shape) {
    selected = [](const OptionBarState& s) { return !s.style.shapeFilled; };
    tap = [this] {
      if (cb_.onStyle) cb_.onStyle("shapeFilled", engine::EncodableValue(false));
    };
  }
  OptionButton* b = addButton(label, dot(state_), selected, tap);
  // A second refresher for the same button: the one from addButton updates the selection, this one
  // the dot's size and colour.
  refreshers_.push_back([b, dot](const OptionBarState& s) { b->setGlyph(dot(s)); });
  const std::string key = setting.key;
  // The bar passes the raw notch on with its key and does not work out the new width itself.
  b->setOnWheel([this, key](double dy) {
    if (cb_.onScroll) cb_.onScroll(key, dy);
  });
}

void ToolOptionsBar::addSeparator() {
  auto* s = new OptionSeparator(state_.dark, row_);
  static_cast<QHBoxLayout*>(row_->layout())->addWidget(s);
}

void ToolOptionsBar::addPalette() {
  auto* layout = static_cast<QHBoxLayout*>(row_->layout());
  more_ = new MoreColorButton(row_);
  more_->setDark(state_.dark);
  more_->setColor(state_.style.paintColor);
  more_->setLabel(QStringLiteral("更多颜色"));
  more_->setHoverTip(cb_.onHoverTip);
  more_->setOnTap([this] {
    if (cb_.onStyle) cb_.onStyle("moreColors", engine::EncodableValue(true));
  });
  // Only this button follows the paint colour; the swatches below get no refresher, since their
  // colours are fixed.
  refreshers_.push_back([m = more_](const OptionBarState& s) { m->setColor(s.style.paintColor); });
  layout->addWidget(more_);
  layout->addSpacing(4);
  auto* rows = new QWidget(row_);
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int r = 0; r < 2; ++r) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 1, 0, 1);
    line->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
      // Two rows of ten from one flat array: row 1, column 3 is entry 13, 0xFFF48FB1. The loops
      // must stay within its twenty entries.
      const QRgb c = paletteColors()[r * 10 + i];
      auto* swatch = new ColorSwatch(c, rows);
      swatch->setDark(state_.dark);
      swatch->setOnTap([this, c] {
        // Widened from an unsigned value, so the number stays positive: opaque black goes out as
        // 4278190080.
        if (cb_.onStyle) cb_.onStyle("paintColor", engine::EncodableValue(int64_t(c)));
      });
      line->addWidget(swatch);
      swatches_.push_back(swatch);
    }
    column->addLayout(line);
  }
  layout->addWidget(rows);
}

// Drops the old row and builds one for state_.tool and state_.dark, so setState must store the new
// state first. The pointers handed out by the getters, buttonWithLabel and swatches are replaced
// here; an owner must fetch them again after a change of tool or theme.
void ToolOptionsBar::rebuild() {
  built_ = true;
  // Everything that points into the old row is emptied first. The controls that the new tool lacks
  // then stay null.
  refreshers_.clear();
  labelled_.clear();
  swatches_.clear();
  arrow_ = nullptr;
  fontCombo_ = sizeCombo_ = nullptr;
  more_ = nullptr;
  if (frame_) {
    // later: the rebuild may come from a handler of one of the old controls
    layout()->removeWidget(frame_);
    // Deletion waits for the event loop, so the old frame is hidden now to keep it from showing
    // beside the new one. It owns the old row and takes those controls with it.
    frame_->hide();
    frame_->deleteLater();
    frame_ = nullptr;
  }
  // Has no parent until optionFrame takes ownership of it below.
  row_ = new QWidget;
  auto* layout = new QHBoxLayout(row_);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(0);
  const AnnotationTool tool = state_.tool;
  // Makes a tap handler that reports a fixed value, for pairs of buttons that stand for the two
  // sides of one bool. Tapping the selected one again reports the same value.
  auto report = [this](const char* key, bool value) {
    return [this, key, value] {
      if (cb_.onStyle) cb_.onStyle(key, engine::EncodableValue(value));
    };
  };
  const bool page = variant_ == OptionVariant::page;
  switch (tool) {
    case AnnotationTool::shape:
      // The optional can be dereferenced without a test here and below, because widthSettingFor
      // has a setting for each tool that adds a dot.
      addSizeDot(*widthSettingFor(tool), QStringLiteral("空心"));
      addButton(QStringLiteral("实心"), hatchGlyph(variant_), [](const OptionBarState& s) { return s.style.shapeFilled; },
                report("shapeFilled", true));
      addSeparator();
      addButton(QStringLiteral("方框"), iconGlyph(kSquareIcon), [](const OptionBarState& s) { return !s.style.shapeOval; },
                report("shapeOval", false));
      addButton(QStringLiteral("圆圈"), iconGlyph(kCircleIcon), [](const OptionBarState& s) { return s.style.shapeOval; },
                report("shapeOval", true));
      break;
    case AnnotationTool::arrow: {
      addSizeDot(*widthSettingFor(tool), QStringLiteral("粗细"));
      arrow_ = new ArrowDropdownButton(row_);
      arrow_->setDark(state_.dark);
      arrow_->setHoverTip(cb_.onHoverTip);
      arrow_->setArrowStyle(state_.style.arrowStyle);
      arrow_->setOpen(state_.arrowOpen);
      // A tap only asks for the menu to open or close. The open look comes back through arrowOpen
      // in the next state, so the owner must set it even when the menu closes by other means.
      arrow_->setOnTap([this] {
        if (cb_.onToggleArrow) cb_.onToggleArrow();
      });
      refreshers_.push_back([a = arrow_](const OptionBarState& s) {
        a->setArrowStyle(s.style.arrowStyle);
        a->setOpen(s.arrowOpen);
      });
      layout->addWidget(arrow_);
      break;
    }
    case AnnotationTool::pen:
    case AnnotationTool::marker:
      addSizeDot(*widthSettingFor(tool), QStringLiteral("粗细"));
      break;
    case AnnotationTool::mosaic:
      addSizeDot(*widthSettingFor(tool), page ? QStringLiteral("马赛克大小") : QStringLiteral("粗细"));
      // Both buttons read mosaicSmudge, one of them negated, so exactly one is selected.
      addButton(QStringLiteral("涂抹"), iconGlyph(kCircleIcon), [](const OptionBarState& s) { return s.style.mosaicSmudge; },
                report("mosaicSmudge", true));
      addButton(QStringLiteral("拉框"), hatchGlyph(variant_), [](const OptionBarState& s) { return !s.style.mosaicSmudge; },
                report("mosaicSmudge", false));
      break;
    case AnnotationTool::eraser:
      addSizeDot(*widthSettingFor(tool), QStringLiteral("粗细"));
      // The flag runs the other way round from the mosaic one: here the smudge button stands for
      // false.
      addButton(QStringLiteral("涂抹"), iconGlyph(kCircleIcon), [](const OptionBarState& s) { return !s.style.eraserBox; },
                report("eraserBox", false));
      addButton(QStringLiteral("方框"), hatchGlyph(variant_), [](const OptionBarState& s) { return s.style.eraserBox; },
                report("eraserBox", true));
      break;
    case AnnotationTool::text: {
      // Unlike report, this reads state_ at the time of the tap and reports the opposite of the
      // field. Until the owner passes the change back through setState, a second tap reports the
      // same value again.
      auto toggle = [this](const char* key, bool AnnotationStyle::*field) {
        return [this, key, field] {
          if (cb_.onStyle) cb_.onStyle(key, engine::EncodableValue(!(state_.style.*field)));
        };
      };
      addButton(QStringLiteral("加粗"), letterGlyph(QStringLiteral("B"), true, true, false),
                [](const OptionBarState& s) { return s.style.textBold; }, toggle("textBold", &AnnotationStyle::textBold));
      addButton(QStringLiteral("斜体"), letterGlyph(QStringLiteral("I"), !page, false, true),
                [](const OptionBarState& s) { return s.style.textItalic; },
                toggle("textItalic", &AnnotationStyle::textItalic));
      addButton(QStringLiteral("描边"), letterGlyph(QStringLiteral("A"), !page, false, false),
                [](const OptionBarState& s) { return s.style.textStroke; },
                toggle("textStroke", &AnnotationStyle::textStroke));
      addSeparator();
      fontCombo_ = new TextCombo(110, row_);
      sizeCombo_ = new TextCombo(64, row_);
      // Shared by the first fill and the refresher, so both show the same text. It takes the two
      // boxes as arguments and captures nothing.
      auto show = [](TextCombo* font, TextCombo* size, const OptionBarState& s) {
        font->setText(s.fontLabel);
        font->setOpen(s.fontOpen);
        // The box shows a whole number while the style keeps the fraction: 13.5 reads as 14.
        size->setText(QString::number(std::lround(s.style.textFontSize)));
        size->setOpen(s.sizeOpen);
      };
      show(fontCombo_, sizeCombo_, state_);
      refreshers_.push_back([f = fontCombo_, z = sizeCombo_, show](const OptionBarState& s) { show(f, z, s); });
      fontCombo_->setOnTap([this] {
        if (cb_.onToggleFont) cb_.onToggleFont();
      });
      sizeCombo_->setOnTap([this] {
        if (cb_.onToggleSize) cb_.onToggleSize();
      });
      sizeCombo_->setOnWheel([this](double dy) {
        if (cb_.onFontSizeScroll) cb_.onFontSizeScroll(dy);
      });
      layout->addWidget(fontCombo_);
      layout->addSpacing(6);
      layout->addWidget(sizeCombo_);
      break;
    }
    case AnnotationTool::none: break;
  }
  // Mosaic and eraser have no use for a paint colour and get no palette; more_ and swatches_ stay
  // empty for them.
  const bool palette = tool == AnnotationTool::shape || tool == AnnotationTool::arrow || tool == AnnotationTool::pen ||
                       tool == AnnotationTool::marker || tool == AnnotationTool::text;
  if (palette) {
    addSeparator();
    addPalette();
  }
  row_->setFixedHeight(36);
  frame_ = optionFrame(row_, state_.dark, this);
  this->layout()->addWidget(frame_);
  // Layouts leave out hidden widgets, so the new frame has to be shown before adjustSize measures
  // the bar.
  frame_->show();
  adjustSize();
}

AnnotationStyle optionStyleFromMap(const engine::EncodableMap& map) {
  // Starts from the default style, and each field below passes its own default as the fallback for
  // a missing key.
  AnnotationStyle s;
  auto find = [&](const char* key) -> const engine::EncodableValue* {
    auto it = map.find(engine::EncodableValue(std::string(key)));
    return it == map.end() ? nullptr : &it->second;
  };
  auto number = [&](const char* key, double fallback) {
    const engine::EncodableValue* v = find(key);
    if (!v) return fallback;
    // An infinite or NaN number counts as missing, which also keeps it away from the lround calls
    // below.
    if (const auto* d = v->getIf<double>()) return std::isfinite(*d) ? *d : fallback;
    // Whole numbers can arrive in either of two integer kinds, so both are tested.
    if (v->is<int32_t>() || v->is<int64_t>()) return double(v->longValue());
    if (const auto* b = v->getIf<bool>()) return *b ? 1.0 : 0.0;
    return fallback;
  };
  auto flag = [&](const char* key, bool fallback) {
    const engine::EncodableValue* v = find(key);
    if (!v) return fallback;
    if (const auto* b = v->getIf<bool>()) return *b;
    if (const auto* d = v->getIf<double>()) return *d != 0;
    if (v->is<int32_t>() || v->is<int64_t>()) return v->longValue() != 0;
    return false;
  };
  if (const auto* c = find("paintColor"); c && (c->is<int32_t>() || c->is<int64_t>()))
    s.paintColor = QRgb(uint32_t(c->longValue()));
  s.shapeFilled = flag("shapeFilled", s.shapeFilled);
  s.shapeOval = flag("shapeOval", s.shapeOval);
  s.shapeStroke = number("shapeStroke", s.shapeStroke);
  s.arrowWidth = number("arrowWidth", s.arrowWidth);
  s.penStroke = number("penStroke", s.penStroke);
  s.markerStroke = number("markerStroke", s.markerStroke);
  // This field and eraserRadius are ints, so a fraction is rounded and not cut off: 6.6 becomes 7.
  s.mosaicBlock = int(std::lround(number("mosaicBlock", s.mosaicBlock)));
  s.mosaicSmudge = flag("mosaicSmudge", s.mosaicSmudge);
  s.eraserRadius = int(std::lround(number("eraserRadius", s.eraserRadius)));
  s.eraserBox = flag("eraserBox", s.eraserBox);
  s.textBold = flag("textBold", s.textBold);
  s.textItalic = flag("textItalic", s.textItalic);
  s.textStroke = flag("textStroke", s.textStroke);
  s.textFontSize = number("textFontSize", s.textFontSize);
  if (const auto* a = find("arrowStyle"))
    if (const auto* t = a->getIf<std::string>()) s.arrowStyle = arrowStyleFromName(QString::fromStdString(*t));
  if (const auto* f = find("textFontFamily"))
    if (const auto* t = f->getIf<std::string>()) {
      // "__default__" is a marker for no family and clears the optional; other text is taken as a
      // UTF-8 family name. A value that is not a string leaves the field as it was.
      if (*t == "__default__") s.textFontFamily.reset();
      else s.textFontFamily = engine::Utf8ToWide(*t);
    }
  return s;
}

}  // namespace app::screenshot
