/*
 * Applies text and background colours to an editor, reads the colours at a caret, and builds two
 * pickers: a grid of swatches and a custom panel. The pickers never touch a document; they hand
 * their result to callbacks. The grid passes a colour or the string "clear" in a QVariant, the
 * panel an optional colour that is empty on cancel. Inside the panel, the saturation/value area,
 * the hue slider and the hex field all lead to setColor, which stores the colour and writes it
 * back to the other widgets.
 */
#include "app/widgets/editor/editor_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/widgets/controls/saturation_value_field.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/editor_menus.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/text_style_commands.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"

namespace app::widgets::editor {

using namespace app::richdoc;

void applyColor(QTextEdit& editor, ColorKind kind, std::optional<Argb> color, app::editor::RecentColors* recent) {
  ensureSelection(editor);
  const QTextCursor selection = editor.textCursor();
  // An empty `color` is assigned as it is, so clearing a colour takes the same path as setting
  // one.
  auto edit = [kind, color](TextStyle& s) {
    (kind == ColorKind::text ? s.color : s.background) = color;
  };
  // With still no selection, the colour goes into the format for the text typed next, and the
  // document's text stays as it is.
  if (!selection.hasSelection()) {
    QTextCharFormat format = selection.charFormat();
    // Next to an image the caret's format is the image's own; starting from a fresh one keeps
    // typed text from inheriting the image object.
    if (format.objectType() == imageObjectType) format = QTextCharFormat();
    TextStyle style = textStyleOf(format);
    edit(style);
    setTextStyle(format, style);
    styleCharFormat(format, nodeOf(selection.block().blockFormat()), editorIsDark(editor));
    editor.setCurrentCharFormat(format);
  } else {
    QTextDocument& document = *editor.document();
    // The edit block opened here encloses whatever changes editInlineStyles makes to the document,
    // so one undo reverts the colour across the whole selection.
    QTextCursor group(&document);
    group.beginEditBlock();
    editInlineStyles(document, selection.selectionStart(), selection.selectionEnd(), editorIsDark(editor), edit);
    group.endEditBlock();
  }
  // Clearing a colour is not remembered, and without a `recent` list nothing is kept.
  if (color && recent) recent->remember(kind, *color);
}

CaretColors colorsAt(const QTextCursor& extent) {
  CaretColors found;
  const QTextBlock block = extent.block();
  if (!block.isValid() || !nodeOf(block.blockFormat()).isText()) return found;
  const int offset = extent.position() - block.position();
  // The character before the caret decides, as it does for typing: offset 3 reads character 2. At
  // the start of a block there is none before, so the first character is read.
  const int k = offset > 0 ? offset - 1 : 0;
  // length() counts the block's separator, so an empty block has length 1 and returns here with no
  // colours.
  if (k >= block.length() - 1) return found;
  if (const std::optional<TextStyle> style = inlineStyleAt(block, k)) {
    found.text = style->color;
    found.background = style->background;
  }
  return found;
}

namespace {

constexpr int kGridWidth = 248;
constexpr int kSwatch = 18;

class Swatch : public QAbstractButton {
 public:
  Swatch(Argb color, QWidget* parent = nullptr) : QAbstractButton(parent), color_(color) {
    setFixedSize(kSwatch, kSwatch);
    setCursor(Qt::PointingHandCursor);
    setToolTip(app::editor::colorToHex(color));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(color_));
    p.setPen(QPen(isDark(themeOf(this)) ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 1));
    // Half a pixel of inset puts the 1 px outline on whole pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }

 private:
  Argb color_;
};

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  const AppTheme& theme = themeOf(parent);
  label->setFont(AppTextStyle::caption(theme).font(theme));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, AppTextStyle::caption(theme).color);
  label->setPalette(pal);
  label->setContentsMargins(0, 6, 0, 4);
  return label;
}

// Left-aligned rows keep 5 px between swatches and leave the spare room at the end; the others
// spread their swatches from edge to edge, with stretches only between them.
QWidget* colorRow(const std::vector<Argb>& colors, const std::function<void(Argb)>& pick, bool leftAlign,
                  QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(leftAlign ? 5 : 0);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    auto* s = new Swatch(colors[i], row);
    // The callback and the colour are captured by value, because a click comes long after this
    // function and its references are gone.
    QObject::connect(s, &QAbstractButton::clicked, s, [pick, c = colors[i]] { pick(c); });
    layout->addWidget(s);
    if (!leftAlign && i + 1 < colors.size()) layout->addStretch(1);
  }
  if (leftAlign) layout->addStretch(1);
  return row;
}

}  // namespace

// `close` must be callable, as swatches and the clear row call it unchecked; `openCustom` may be
// empty. The custom row passes itself as the anchor and does not call `close`.
ColorGrid::ColorGrid(const std::vector<Argb>& recent, std::function<void(const QVariant&)> close,
                     std::function<void(QWidget* anchor)> openCustom, QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(kGridWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(0);
  auto* swatches = new QWidget(this);
  auto* inner = new QVBoxLayout(swatches);
  inner->setContentsMargins(12, 0, 12, 4);
  inner->setSpacing(0);
  auto pick = [close](Argb c) { close(QVariant::fromValue(uint(c))); };
  inner->addWidget(sectionLabel(QStringLiteral("最近使用"), swatches));
  if (recent.empty()) {
    auto* none = sectionLabel(QStringLiteral("暂无"), swatches);
    none->setContentsMargins(0, 2, 0, 2);
    inner->addWidget(none);
  } else {
    inner->addWidget(colorRow(recent, pick, true, swatches));
  }
  inner->addWidget(sectionLabel(QStringLiteral("标准色"), swatches));
  inner->addWidget(colorRow(app::editor::standardColors(), pick, false, swatches));
  inner->addSpacing(6);
  for (const std::vector<Argb>& row : app::editor::paletteRows()) inner->addWidget(colorRow(row, pick, false, swatches));
  layout->addWidget(swatches);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A plain QWidget paints its palette's window colour only with this set; without it the divider
  // would be invisible.
  divider->setAutoFillBackground(true);
  QPalette pal = divider->palette();
  pal.setColor(QPalette::Window, themeOf(this).dividerColor);
  divider->setPalette(pal);
  layout->addSpacing(4);
  layout->addWidget(divider);
  layout->addSpacing(4);
  auto* more = MenuRow::actionRow(QStringLiteral("更多颜色…"), {}, 0xE40A, icons::chevronRight, this);
  connect(more, &QAbstractButton::clicked, this, [more, openCustom] {
    if (openCustom) openCustom(more);
  });
  layout->addWidget(more);
  auto* clear = MenuRow::actionRow(QStringLiteral("默认（清除颜色）"), {}, 0xE23B, 0, this);
  connect(clear, &QAbstractButton::clicked, this, [close] { close(QStringLiteral("clear")); });
  layout->addWidget(clear);
}

// ---- custom colour --------------------------------------------------------------

namespace {

// Reports picks through onPick and does not change `sat` or `val` itself; the marker moves when
// the panel's setColor writes them back.
class SvArea : public QWidget {
 public:
  std::function<void(qreal s, qreal v)> onPick;
  int hue = 0;
  qreal sat = 0, val = 0;
  explicit SvArea(QWidget* parent) : QWidget(parent) { setFixedSize(280, 140); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintSaturationValueField(p, rect(), QColor::fromHsv(hue, 255, 255), sat, val, false);
  }
  void mousePressEvent(QMouseEvent* e) override { pick(e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override { pick(e->position()); }

 private:
  void pick(QPointF pos) {
    // A drag goes on outside the widget, so positions are clamped. In the 280 x 140 area, a press
    // at (70, 35) gives saturation 0.25 and value 0.75.
    const qreal s = std::clamp(pos.x() / width(), 0.0, 1.0);
    const qreal v = std::clamp(1 - pos.y() / height(), 0.0, 1.0);
    if (onPick) onPick(s, v);
  }
};

class HueSlider : public QWidget {
 public:
  std::function<void(int)> onPick;
  int hue = 0;
  explicit HueSlider(QWidget* parent) : QWidget(parent) { setFixedHeight(24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), 0);
    // Seven stops 60 degrees apart; the last wraps from 360 to 0, since fromHsv takes hues up to
    // 359, and the bar ends in the red it began with.
    for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
    const QRectF bar(0, 6, width(), 12);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(bar, 6, 6);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor::fromHsv(hue, 255, 255));
    p.drawEllipse(QPointF(hue / 359.0 * (width() - 12) + 6, 12), 8, 8);
  }
  void mousePressEvent(QMouseEvent* e) override { pick(e->position().x()); }
  void mouseMoveEvent(QMouseEvent* e) override { pick(e->position().x()); }

 private:
  void pick(qreal x) {
    // The inverse of the handle's position in paintEvent, with the same 6 px margin at each end.
    // At width 212, x = 106 gives 0.5 * 359, cut to 179. The max avoids dividing by zero in a very
    // narrow slider.
    if (onPick) onPick(int(std::clamp((x - 6) / std::max(1, width() - 12), 0.0, 1.0) * 359));
  }
};

class RoundSwatch : public QWidget {
 public:
  QColor color = Qt::black;
  explicit RoundSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};

}  // namespace

CustomColorPanel::CustomColorPanel(std::function<void(std::optional<Argb>)> done, QWidget* parent) : QWidget(parent) {
  setFixedWidth(280);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(8);
  auto* area = new SvArea(this);
  // setColor casts area_, hue_ and swatch_ back to their concrete classes with static_cast, so the
  // widgets created here must keep matching those casts.
  area_ = area;
  layout->addWidget(area);
  auto* hueRow = new QHBoxLayout;
  hueRow->setContentsMargins(8, 0, 8, 0);
  auto* swatch = new RoundSwatch(this);
  swatch_ = swatch;
  auto* hue = new HueSlider(this);
  hue_ = hue;
  hueRow->addWidget(swatch);
  hueRow->addWidget(hue, 1);
  layout->addLayout(hueRow);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(8, 0, 8, 0);
  hex_ = new QLineEdit(QStringLiteral("#000000"), this);
  hex_->setFixedWidth(88);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setDefault(true);
  actions->addWidget(hex_);
  actions->addStretch(1);
  actions->addWidget(cancel);
  actions->addWidget(ok);
  layout->addLayout(actions);

  area->onPick = [this](qreal s, qreal v) { setColor(QColor::fromHsvF(hueValue_ / 359.0, s, v), false); };
  hue->onPick = [this](int h) {
    // Kept apart from the colour because a grey has no visible hue: the slider still moves then,
    // and the next pick in the area uses this hue.
    hueValue_ = h;
    setColor(QColor::fromHsvF(h / 359.0, color_.hsvSaturationF(), color_.valueF()), false);
  };
  // textEdited fires for the user's typing only, so the setText in setColor does not come back
  // through setHexText.
  connect(hex_, &QLineEdit::textEdited, this, [this](const QString& t) { setHexText(t); });
  connect(cancel, &QPushButton::clicked, this, [done] { done(std::nullopt); });
  connect(ok, &QPushButton::clicked, this, [this, done] { done(Argb(color_.rgba())); });
}

// Text that does not parse is ignored, so while a value is half typed the last good colour stays,
// and that is what the confirm button returns.
void CustomColorPanel::setHexText(const QString& text) {
  if (const std::optional<Argb> c = app::editor::hexToColor(text)) setColor(QColor::fromRgba(*c), true);
}

void CustomColorPanel::setColor(const QColor& color, bool fromHex) {
  color_ = color;
  // hsvHue is -1 for greys, black and white. Typing #808080 therefore leaves the slider where it
  // was and moves the area's marker to saturation 0 and a value of about 0.5.
  if (fromHex && color.hsvHue() >= 0) hueValue_ = color.hsvHue();
  auto* area = static_cast<SvArea*>(area_);
  area->hue = hueValue_;
  area->sat = color.hsvSaturationF();
  area->val = color.valueF();
  static_cast<HueSlider*>(hue_)->hue = hueValue_;
  static_cast<RoundSwatch*>(swatch_)->color = color;
  // Typed text is left alone; rewriting the field at each key would disturb the caret and the
  // user's input.
  if (!fromHex) hex_->setText(app::editor::colorToHex(color.rgba()));
  area_->update();
  hue_->update();
  swatch_->update();
}

}  // namespace app::widgets::editor
