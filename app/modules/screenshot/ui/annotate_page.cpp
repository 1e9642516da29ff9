#include "app/modules/screenshot/ui/annotate_page.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/screenshot/model/mosaic_builder.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/model/style_map.h"
#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/hover_tip.h"
#include "app/modules/screenshot/ui/more_colors_dialog.h"
#include "app/modules/screenshot/ui/text_editor_view.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/theme/app_theme.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace app::screenshot {
namespace {
const QColor kFrame(0x3B, 0x6E, 0xE8);
const QColor kDim(0, 0, 0, 0x73);

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

Qt::CursorShape cursorFor(SelHandle h) {
  const QString kind = handleCursorKind(h);
  if (kind == QLatin1String("ud")) return Qt::SizeVerCursor;
  if (kind == QLatin1String("lr")) return Qt::SizeHorCursor;
  if (kind == QLatin1String("tr")) return Qt::SizeBDiagCursor;
  return Qt::SizeFDiagCursor;
}

// The elements a drag or a stroke makes in the current style.
std::shared_ptr<ShapeAnn> shapeElement(const QRectF& r, const AnnotationStyle& style) {
  auto s = std::make_shared<ShapeAnn>();
  s->rect = r;
  s->color = style.paintColor;
  s->strokeWidth = style.shapeStroke;
  s->filled = style.shapeFilled;
  s->oval = style.shapeOval;
  return s;
}

std::shared_ptr<ArrowAnn> arrowElement(const QPointF& from, const QPointF& to, const AnnotationStyle& style) {
  auto a = std::make_shared<ArrowAnn>();
  a->start = from;
  a->end = to;
  a->color = style.paintColor;
  a->width = style.arrowWidth;
  a->style = style.arrowStyle;
  return a;
}

std::shared_ptr<PenAnn> penElement(const QVector<QPointF>& points, bool marker, const AnnotationStyle& style) {
  auto pen = std::make_shared<PenAnn>();
  pen->points = points;
  pen->color = style.paintColor;
  pen->isMarker = marker;
  pen->strokeWidth = marker ? style.markerStroke : style.penStroke;
  return pen;
}

// A transparent layer over the page; a press on it runs `onPress` and goes no further.
class PressLayer : public QWidget {
 public:
  PressLayer(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (onPress_) onPress_();
  }

 private:
  std::function<void()> onPress_;
};
}  // namespace

AnnotatePage::AnnotatePage(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), cb_(std::move(callbacks)) {
  selection_ = in_.pinMode ? QRectF(QPointF(0, 0), in_.image.size()) : in_.selection;
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  engine_.addListener([this] {
    validateTextSelection(engine_, text_);
    invalidateElements();
    refreshToolbar();
    update();
  });
  if (!in_.pinMode) {
    ToolRow::Callbacks tc;
    tc.onPickTool = [this](AnnotationTool t) { pickTool(t); };
    tc.onUndo = [this] { undo(); };
    tc.onRedo = [this] { redo(); };
    tc.onExit = [this] { finish(AnnotationAction::exit); };
    tc.onPin = [this] { finish(AnnotationAction::paste); };
    tc.onSave = [this] { finish(AnnotationAction::save); };
    tc.onCopy = [this] { finish(AnnotationAction::copy); };
    tc.onHoverTip = [this](const std::optional<QString>& text, const QRect& box) { onHoverTip(text, box); };
    toolRow_ = new ToolRow(false, std::move(tc), this);
    toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);  // until ready
    toolRow_->hide();
    OptionBarCallbacks oc;
    oc.onStyle = [this](const std::string& key, const engine::EncodableValue& value) { applyToolbarStyle(key, value); };
    oc.onScroll = [this](const std::string& key, double dy) {
      const auto setting = widthSettingForKey(key);
      if (!setting) return;
      applyStyleKey(style_, key, engine::EncodableValue(scrolledWidth(*setting, widthValue(style_, *setting), dy)));
      refreshOptions();
      update();
    };
    oc.onFontSizeScroll = [this](double dy) { setTextFontSize(scrolledFontSize(style_.textFontSize, dy)); };
    oc.onToggleArrow = [this] {
      arrowOpen_ = !arrowOpen_;
      refreshOptions();
    };
    oc.onToggleFont = [this] {
      fontOpen_ = !fontOpen_;
      sizeOpen_ = false;
      if (fontOpen_) loadFonts();
      refreshOptions();
    };
    oc.onToggleSize = [this] {
      sizeOpen_ = !sizeOpen_;
      fontOpen_ = false;
      refreshOptions();
    };
    oc.onHoverTip = [this](const std::optional<QString>& text, const QRect& box) { onHoverTip(text, box); };
    optionBar_ = new ToolOptionsBar(OptionVariant::page, std::move(oc), this);
    optionBar_->setAttribute(Qt::WA_TransparentForMouseEvents, true);  // until ready
    optionBar_->hide();
    hoverTip_ = new HoverTip(this);
  }
  QTimer::singleShot(kReadyDelayMs, this, [this] {
    ready_ = true;
    if (toolRow_) {
      toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      toolRow_->show();
      optionBar_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      refreshOptions();
    }
  });
}

AnnotatePage::~AnnotatePage() = default;

double AnnotatePage::deviceRatio() const { return devicePixelRatioF(); }

double AnnotatePage::uiK() const {
  if (in_.pinMode) return 1;
  const double scale = mapping().scale;
  return scale > 0 && std::isfinite(scale) ? 1 / scale : 1;
}

std::optional<QString> AnnotatePage::themeFontFamily() {
  const QStringList& families = app::widgets::AppTheme::light().fontFamilies;
  if (families.isEmpty()) return std::nullopt;
  return families.first();
}

PageMapping AnnotatePage::mapping() const {
  return in_.pinMode ? pinMapping(size(), in_.image.size(), in_.pinScale, in_.pinPadY)
                     : fitMapping(size(), in_.image.size());
}

void AnnotatePage::invalidateBase() {
  baseValid_ = false;
  elementsValid_ = false;
}
void AnnotatePage::invalidateElements() { elementsValid_ = false; }

void AnnotatePage::ensureCaches() {
  const double dpr = deviceRatio();
  const QSize device(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
  const PageMapping m = mapping();
  const QRectF imageRect(0, 0, in_.image.width(), in_.image.height());
  if (!baseValid_ || baseCache_.size() != device) {
    baseCache_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    baseCache_.setDevicePixelRatio(dpr);
    QPainter p(&baseCache_);
    if (in_.pinMode) {
      p.fillRect(rect(), QColor(0xE8, 0xE8, 0xE8));
      if (!in_.pinBg.isNull()) p.drawImage(QRectF(rect()), in_.pinBg);
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.drawImage(QRectF(m.offset, imageRect.size() * m.scale), in_.image);
    } else {
      p.fillRect(rect(), Qt::black);
      p.translate(m.offset);
      p.scale(m.scale, m.scale);
      p.setClipRect(imageRect);
      p.fillRect(imageRect, QColor(0x55, 0x55, 0x55));
      p.fillRect(selection_, QColor(0xBD, 0xBD, 0xBD));
      p.drawImage(QPointF(0, 0), in_.image);
      QPainterPath dim;
      dim.setFillRule(Qt::OddEvenFill);
      dim.addRect(imageRect);
      dim.addRect(selection_);
      p.fillPath(dim, kDim);
    }
    baseValid_ = true;
    elementsValid_ = false;
  }
  if (!elementsValid_ || elementCache_.size() != device) {
    // The committed elements drawn over the base once per change; a frame then blits
    // one opaque image.
    elementCache_ = baseCache_.copy();
    elementCache_.setDevicePixelRatio(dpr);
    QPainter p(&elementCache_);
    p.translate(m.offset);
    p.scale(m.scale, m.scale);
    p.setClipRect(selection_.intersected(imageRect));
    const QRect area = p.deviceTransform().mapRect(selection_).toAlignedRect().intersected(QRect(QPoint(0, 0), device));
    AnnList elements = engine_.elements();
    // The text open in the editor is drawn by the editor.
    if (text_.open() && text_.editingExisting && text_.selectedIndex >= 0 && text_.selectedIndex < int(elements.size()))
      elements.erase(elements.begin() + text_.selectedIndex);
    paintElementList(p, elements, area);
    elementsValid_ = true;
  }
}

void AnnotatePage::paintCanvas(QPainter& p) {
  ensureCaches();
  p.drawImage(QPointF(0, 0), elementCache_);
  const PageMapping m = mapping();
  p.save();
  p.translate(m.offset);
  p.scale(m.scale, m.scale);
  if (const AnnPtr e = inProgressElement()) {
    p.save();
    p.setClipRect(selection_);
    paintElement(p, *e);
    p.restore();
  }
  if (!in_.pinMode) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kFrame, 3));
    p.drawRect(selection_);
    p.setPen(QPen(kFrame, 1.5));
    p.setBrush(Qt::white);
    for (int i = 0; i < 8; ++i) p.drawRect(QRectF(handlePoint(selection_, SelHandle(i)) - QPointF(4.5, 4.5), QSizeF(9, 9)));
  }
  p.restore();
  if (text_.open()) {
    const TextEditorView view = editorView();
    p.save();
    p.setTransform(editorTransform(view), true);
    paintTextEditor(p, view, editorDrag_ == EditorDrag::handle || editorDrag_ == EditorDrag::knob);
    p.restore();
  }
  // The brush ring stands for the cursor of the mosaic brush and the point eraser.
  const bool smudgeBrush = tool_ == AnnotationTool::mosaic && style_.mosaicSmudge;
  const bool eraserBrush = tool_ == AnnotationTool::eraser && !style_.eraserBox;
  if (pointer_ && (smudgeBrush || eraserBrush)) {
    const double d = smudgeBrush ? style_.mosaicBlock : 2.0 * style_.eraserRadius;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1.5));
    p.setBrush(QColor(0xE5, 0xE5, 0xE5));
    p.drawEllipse(*pointer_, d / 2, d / 2);
  }
}

void AnnotatePage::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  paintCanvas(p);
}

void AnnotatePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  invalidateBase();
  layoutToolbar();
}

void AnnotatePage::layoutToolbar() {
  if (!toolRow_) return;
  const QRectF onScreen = selectionOnScreen(size(), in_.image.size(), selection_);
  const ToolbarPlacement t = toolbarRect(size(), onScreen);
  toolRow_->move(t.rect.topLeft().toPoint());
  toolbarAbove_ = t.above;
  optionsTop_ = optionsTop(size(), t);
  refreshToolbar();
  if (optionBar_ && optionBar_->isVisible())
    optionBar_->move(int(optionsLeft(size(), t, optionBar_->width())), int(optionsTop_));
  layoutMenus();
}

void AnnotatePage::refreshToolbar() {
  if (toolRow_) toolRow_->setState(tool_, engine_.canUndo(), engine_.canRedo(), false);
}

AnnPtr AnnotatePage::inProgressElement() const {
  if (dragFrom_ && dragTo_) {
    const QRectF r = rectFromPoints(*dragFrom_, *dragTo_);
    switch (tool_) {
      case AnnotationTool::shape: return shapeElement(r, style_);
      case AnnotationTool::arrow: return arrowElement(*dragFrom_, *dragTo_, style_);
      case AnnotationTool::mosaic: {
        auto s = std::make_shared<ShapeAnn>();
        s->rect = r;
        s->color = (style_.paintColor & 0x00FFFFFF) | (QRgb(std::lround(0.4 * 255)) << 24);
        s->strokeWidth = 2;
        return s;
      }
      case AnnotationTool::eraser: {
        auto s = std::make_shared<ShapeAnn>();
        s->rect = r;
        s->color = qRgba(0x9E, 0x9E, 0x9E, int(std::lround(0.45 * 255)));
        s->strokeWidth = 2;
        s->filled = true;
        return s;
      }
      default: break;
    }
  }
  if (tool_ == AnnotationTool::mosaic && style_.mosaicSmudge && smudge_) return smudge_;
  if ((tool_ == AnnotationTool::pen || tool_ == AnnotationTool::marker) && penPoints_.size() >= 2)
    return penElement(penPoints_, tool_ == AnnotationTool::marker, style_);
  return nullptr;
}

void AnnotatePage::pickTool(AnnotationTool tool) {
  if (text_.open()) commitText();
  text_.selectedIndex = -1;
  text_.editingExisting = false;
  tool_ = tool == tool_ ? AnnotationTool::none : tool;
  fontOpen_ = sizeOpen_ = false;
  // the option bar is built anew; a tip of one of its old buttons would point at nothing
  if (hoverTip_) hoverTip_->hide();
  refreshToolbar();
  refreshOptions();
  updateCursor();
  update();
}

void AnnotatePage::onPanStart(const QPointF& p) {
  if (!in_.pinMode) {
    if (const auto h = hitHandle(selection_, p)) {
      adjustHandle_ = h;
      adjustFrom_ = selection_;
      adjustOrigin_ = p;
      setCursor(cursorFor(*h));
      return;
    }
  }
  switch (tool_) {
    case AnnotationTool::none:
      if (!in_.pinMode && containsHalfOpen(selection_, p)) {
        moveFrom_ = selection_;
        moveOrigin_ = p;
      }
      break;
    case AnnotationTool::shape:
    case AnnotationTool::arrow: dragFrom_ = dragTo_ = p; break;
    case AnnotationTool::pen:
    case AnnotationTool::marker: penPoints_ = {p}; break;
    case AnnotationTool::mosaic:
      if (style_.mosaicSmudge) {
        smudge_ = std::make_shared<MosaicSmudgeAnn>();
        smudge_->brushSize = style_.mosaicBlock;
        smudge_->addPoint(p);
        rebuildSmudge();
        update();
      } else {
        dragFrom_ = dragTo_ = p;
      }
      break;
    case AnnotationTool::text: break;
    case AnnotationTool::eraser:
      if (style_.eraserBox) dragFrom_ = dragTo_ = p;
      else engine_.erase(p, style_.eraserRadius);
      break;
  }
}

void AnnotatePage::onPanUpdate(const QPointF& p) {
  if (adjustHandle_) {
    selection_ = applyAdjust(*adjustHandle_, adjustFrom_, adjustOrigin_, p, in_.image.size());
    invalidateBase();
    layoutToolbar();
    update();
    return;
  }
  switch (tool_) {
    case AnnotationTool::none:
      if (moveFrom_) {
        selection_ = applyMove(*moveFrom_, moveOrigin_, p, in_.image.size());
        invalidateBase();
        layoutToolbar();
        update();
      }
      break;
    case AnnotationTool::shape:
    case AnnotationTool::arrow:
      if (dragFrom_) dragTo_ = p;
      update();
      break;
    case AnnotationTool::pen:
    case AnnotationTool::marker:
      penPoints_.push_back(p);
      update();
      break;
    case AnnotationTool::mosaic:
      if (style_.mosaicSmudge) {
        if (smudge_ && smudge_->addPoint(p)) rebuildSmudge();
      } else if (dragFrom_) {
        dragTo_ = p;
      }
      update();
      break;
    case AnnotationTool::text: break;
    case AnnotationTool::eraser:
      if (style_.eraserBox) {
        if (dragFrom_) dragTo_ = p;
        update();
      } else {
        engine_.erase(p, style_.eraserRadius);
      }
      break;
  }
}

void AnnotatePage::onPanEnd() {
  const bool adjusted = adjustHandle_ || moveFrom_;
  adjustHandle_.reset();
  moveFrom_.reset();
  if (adjusted) updateCursor();
  const std::optional<QPointF> from = dragFrom_, to = dragTo_;
  dragFrom_.reset();
  dragTo_.reset();
  const bool haveDrag = from && to;
  const QRectF r = haveDrag ? rectFromPoints(*from, *to) : QRectF();
  switch (tool_) {
    case AnnotationTool::shape:
      if (haveDrag && (r.width() >= 2 || r.height() >= 2)) engine_.addElement(shapeElement(r, style_));
      break;
    case AnnotationTool::arrow:
      if (haveDrag && std::hypot(to->x() - from->x(), to->y() - from->y()) >= 4)
        engine_.addElement(arrowElement(*from, *to, style_));
      break;
    case AnnotationTool::pen:
    case AnnotationTool::marker:
      if (penPoints_.size() >= 2) engine_.addElement(penElement(penPoints_, tool_ == AnnotationTool::marker, style_));
      penPoints_.clear();
      break;
    case AnnotationTool::mosaic:
      if (style_.mosaicSmudge || smudge_) {
        auto s = std::move(smudge_);
        smudge_.reset();
        if (s && !s->points.isEmpty()) engine_.addElement(s);
      }
      if (haveDrag) {
        const double w = in_.image.width(), h = in_.image.height();
        const QRectF c(QPointF(std::clamp(r.left(), 0.0, w), std::clamp(r.top(), 0.0, h)),
                       QPointF(std::clamp(r.right(), 0.0, w), std::clamp(r.bottom(), 0.0, h)));
        if (c.width() >= 4 || c.height() >= 4) {
          auto m = std::make_shared<MosaicAnn>();
          m->rect = c;
          engine_.addElement(m);
          buildBoxMosaic(m);
        }
      }
      break;
    case AnnotationTool::eraser:
      if (haveDrag) {
        if (r.width() > 4 || r.height() > 4) engine_.eraseInRect(r, style_.eraserRadius);
        else engine_.erase(r.center(), style_.eraserRadius);
      }
      break;
    case AnnotationTool::text:
    case AnnotationTool::none: break;
  }
  update();
}

void AnnotatePage::rebuildSmudge() {
  if (!smudge_ || smudge_->points.isEmpty()) return;
  const int seq = ++smudgeSeq_;
  const QRectF b = smudge_->bounds();
  std::weak_ptr<MosaicSmudgeAnn> weak = smudge_;
  QTimer::singleShot(0, this, [this, seq, b, weak] {
    auto s = weak.lock();
    if (!s || seq != smudgeSeq_) return;
    QImage img = buildMosaicImage(in_.image, b, s->brushSize);
    if (img.isNull()) return;
    s->image = std::move(img);
    s->imageRect = b;
    update();
  });
}

void AnnotatePage::buildBoxMosaic(const std::shared_ptr<MosaicAnn>& element) {
  QTimer::singleShot(0, this, [this, element] {
    element->image = buildMosaicImage(in_.image, element->rect, style_.mosaicBlock);
    invalidateElements();
    update();
  });
}

void AnnotatePage::updateCursor() {
  if (text_.open() && pointer_) {
    const TextEditorView view = editorView();
    const QPointF local = editorTransform(view).inverted().map(*pointer_);
    switch (textEditorPartAt(view, local)) {
      case TextEditorPart::editor:
        setCursor(textEditorCursorKindAt(view.rects.glyphs.size(), local - view.rects.editor.topLeft(), view.k) ==
                          QLatin1String("text")
                      ? Qt::IBeamCursor
                      : Qt::SizeAllCursor);
        return;
      case TextEditorPart::handleTopLeft:
      case TextEditorPart::handleBottomRight: setCursor(Qt::SizeFDiagCursor); return;
      case TextEditorPart::handleBottomLeft: setCursor(Qt::SizeBDiagCursor); return;
      case TextEditorPart::deleteButton: setCursor(Qt::PointingHandCursor); return;
      case TextEditorPart::knob: setCursor(rotateCursor()); return;
      case TextEditorPart::none: break;
    }
  }
  if (tool_ == AnnotationTool::text && !text_.open() && pointer_) {
    setCursor(engine_.hitText(mapping().toImage(*pointer_)) >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
    return;
  }
  const bool brush = (tool_ == AnnotationTool::mosaic && style_.mosaicSmudge) ||
                     (tool_ == AnnotationTool::eraser && !style_.eraserBox);
  if (brush) {
    setCursor(Qt::BlankCursor);
    return;
  }
  if (!in_.pinMode && tool_ == AnnotationTool::none && pointer_ && selection_.width() > 0 && selection_.height() > 0) {
    if (const auto h = hitHandle(selection_, mapping().toImage(*pointer_))) {
      setCursor(cursorFor(*h));
      return;
    }
  }
  setCursor(Qt::ArrowCursor);
}

void AnnotatePage::mousePressEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::RightButton) {
    if (!in_.pinMode) finish(AnnotationAction::exit);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pointer_ = event->position();
  if (text_.open() && editorPress(event->position())) {
    setFocus(Qt::MouseFocusReason);
    return;
  }
  pressed_ = true;
  panning_ = false;
  pressPos_ = event->position();
  if (tool_ == AnnotationTool::text) textClick(mapping().toImage(event->position()));
  update();
}

void AnnotatePage::mouseMoveEvent(QMouseEvent* event) {
  const QPointF old = pointer_.value_or(event->position());
  pointer_ = event->position();
  if (editorDrag_ != EditorDrag::none) {
    editorMove(event->position());
    return;
  }
  if (pressed_) {
    if (!panning_ && QLineF(pressPos_, event->position()).length() >= kPanThreshold) {
      panning_ = true;
      onPanStart(mapping().toImage(pressPos_));
    }
    if (panning_) onPanUpdate(mapping().toImage(event->position()));
  } else {
    updateCursor();
  }
  const bool ring = (tool_ == AnnotationTool::mosaic && style_.mosaicSmudge) ||
                    (tool_ == AnnotationTool::eraser && !style_.eraserBox);
  if (ring) {
    const double d = std::max<double>(style_.mosaicBlock, 2.0 * style_.eraserRadius) + 4;
    update(QRectF(old - QPointF(d, d), QSizeF(2 * d, 2 * d)).toAlignedRect());
    update(QRectF(*pointer_ - QPointF(d, d), QSizeF(2 * d, 2 * d)).toAlignedRect());
  }
}

void AnnotatePage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && editorDrag_ != EditorDrag::none) {
    editorRelease(event->position());
    return;
  }
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (panning_) {
    panning_ = false;
    onPanEnd();
    return;
  }
  onTap();
}

void AnnotatePage::onTap() {
  const qint64 now = nowMs();
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  if (lastTapAt_ >= 0 && now - lastTapAt_ < interval && QLineF(lastTapPos_, pressPos_).length() < 8) {
    lastTapAt_ = -1;
    finish(in_.pinMode ? AnnotationAction::pinDone : AnnotationAction::copy);
    return;
  }
  lastTapAt_ = now;
  lastTapPos_ = pressPos_;
}

void AnnotatePage::keyPressEvent(QKeyEvent* event) {
  if (text_.open() && editorKey(event)) return;
  if (event->key() == Qt::Key_Escape) {
    finish(AnnotationAction::exit);
    return;
  }
  if (event->key() == Qt::Key_Return) {
    finish(AnnotationAction::copy);
    return;
  }
  QWidget::keyPressEvent(event);
}

void AnnotatePage::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointer_.reset();
  update();
}

void AnnotatePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

QByteArray AnnotatePage::renderPng() const {
  const QRectF source = in_.pinMode ? QRectF(QPointF(0, 0), in_.image.size()) : selection_;
  return encodePng(renderAnnotated(in_.image, source, engine_.elements()));
}

void AnnotatePage::finish(AnnotationAction action) {
  if (busy_) return;
  if (text_.open()) commitText();
  busy_ = true;
  if (action == AnnotationAction::exit) {
    if (cb_.onExit) cb_.onExit();
    busy_ = false;
    return;
  }
  const QByteArray png = renderPng();
  const int w = int(selection_.width()), h = int(selection_.height());
  FinishFn fn;
  switch (action) {
    case AnnotationAction::copy: fn = cb_.onCopy; break;
    case AnnotationAction::save: fn = cb_.onSave; break;
    case AnnotationAction::paste: fn = cb_.onPaste; break;
    case AnnotationAction::pinDone: fn = cb_.onPinDone; break;
    case AnnotationAction::exit: break;
  }
  if (png.isEmpty() || !fn) {
    busy_ = false;
    return;
  }
  QPointer<AnnotatePage> self(this);
  fn(png, w, h, [self] {
    if (self) self->busy_ = false;
  });
}


// --- toolbar actions and settings

void AnnotatePage::undo() {
  if (text_.open()) commitText();
  if (engine_.canUndo()) engine_.undo();
}

void AnnotatePage::redo() {
  if (text_.open()) commitText();
  if (engine_.canRedo()) engine_.redo();
}

void AnnotatePage::applyToolbarStyle(const std::string& key, const engine::EncodableValue& value) {
  if (key == "moreColors") {
    QPointer<AnnotatePage> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->isVisible()) self->openMoreColors();
    });
    return;
  }
  if (key == "textFontSize") {
    AnnotationStyle probe = style_;
    if (applyStyleKey(probe, key, value)) setTextFontSize(probe.textFontSize);
    return;
  }
  if (key == "arrowStyle") arrowOpen_ = false;
  if (!applyStyleKey(style_, key, value)) return;
  refreshOptions();
  updateCursor();
  update();
  if (key == "mosaicSmudge" && cb_.onMosaicModeChanged) cb_.onMosaicModeChanged(style_.mosaicSmudge);
}

void AnnotatePage::setTextFontSize(double size) {
  style_.textFontSize = std::clamp(std::round(std::isfinite(size) ? size : style_.textFontSize), 1.0, 72.0);
  const int i = text_.selectedIndex;
  const AnnList list = engine_.elements();
  const bool openInEditor = text_.open() && text_.editingExisting;
  if (!openInEditor && i >= 0 && i < int(list.size()) && list[i]->kind() == AnnElement::Kind::text) {
    // Not a history step: undo does not take the size back.
    engine_.updateAt(i, static_cast<const TextAnn&>(*list[i]).copyWith(style_.textFontSize * uiK()));
  }
  refreshOptions();
  update();
}

void AnnotatePage::onHoverTip(const std::optional<QString>& text, const QRect& box) {
  if (!hoverTip_) return;
  if (!text) {
    hoverTip_->hide();
    return;
  }
  const QRect local(mapFrom(window(), box.topLeft()), box.size());
  hoverTip_->showTip(*text, hoverTipRect(size(), int(text->size()), local));
}

void AnnotatePage::refreshOptions() {
  if (!optionBar_) return;
  OptionBarState st;
  st.tool = tool_;
  st.style = style_;
  st.arrowOpen = arrowOpen_;
  st.fontOpen = fontOpen_;
  st.sizeOpen = sizeOpen_;
  st.fontLabel = style_.textFontFamily.value_or(QStringLiteral("默认"));
  optionBar_->setState(st);
  optionBar_->setVisible(ready_ && tool_ != AnnotationTool::none);
  optionBar_->adjustSize();
  layoutToolbar();
}

void AnnotatePage::closeTextMenus() {
  fontOpen_ = sizeOpen_ = false;
  refreshOptions();
}

void AnnotatePage::loadFonts() {
  if (fontsRequested_ || !cb_.listFonts) return;
  fontsRequested_ = true;
  QPointer<AnnotatePage> self(this);
  cb_.listFonts([self](const QStringList& families) {
    if (!self || families.isEmpty()) return;
    self->fonts_ = families;
    if (self->fontPanel_) self->fontPanel_->setFamilies(families);
  });
}

void AnnotatePage::layoutMenus() {
  if (!optionBar_) return;
  const QRectF onScreen = selectionOnScreen(size(), in_.image.size(), selection_);
  const ToolbarPlacement t = toolbarRect(size(), onScreen);
  // toolbar, arrow menu, option bar, the layer under the text menus, font menu, size menu, tip
  const bool showArrow = ready_ && arrowOpen_;
  if (showArrow && !arrowMenu_) {
    arrowPanel_ = new ArrowStylePanel(style_.arrowStyle, [this](ArrowStyle s) {
      style_.arrowStyle = s;
      arrowOpen_ = false;
      refreshOptions();
    });
    arrowMenu_ = optionFrame(arrowPanel_, false, this);
  }
  if (arrowMenu_) {
    arrowPanel_->setCurrent(style_.arrowStyle);
    arrowMenu_->adjustSize();
    arrowMenu_->move(int(std::round(t.rect.left() + 38)), int(arrowPanelTop(size(), t, optionsTop_)));
    arrowMenu_->setVisible(showArrow);
    arrowMenu_->raise();
  }
  optionBar_->raise();
  const bool textMenu = ready_ && (fontOpen_ || sizeOpen_) && optionBar_->fontCombo();
  if (textMenu && !menuBarrier_) menuBarrier_ = new PressLayer([this] { closeTextMenus(); }, this);
  if (menuBarrier_) {
    menuBarrier_->setGeometry(rect());
    menuBarrier_->setVisible(textMenu);
    menuBarrier_->raise();
  }
  auto place = [&](QWidget* frame, QWidget* panel, TextCombo* combo, bool open) {
    if (!frame) return;
    frame->setVisible(open && textMenu);
    if (!frame->isVisible()) return;
    const QRect box(combo->mapTo(this, QPoint(0, 0)), combo->size());
    const MenuLayout l = textPanelLayout(size(), toolbarAbove_, optionsTop_, box.bottom() + 1);
    panel->setFixedHeight(std::max(0, int(std::round(l.height)) - 2));
    frame->adjustSize();
    frame->move(box.left(), int(std::round(l.top)));
    frame->raise();
  };
  if (fontOpen_ && textMenu && !fontMenu_) {
    fontPanel_ = new FontListPanel(false, fonts_, style_.textFontFamily, [this](const std::optional<QString>& f) {
      style_.textFontFamily = f;
      closeTextMenus();
      update();
    });
    fontMenu_ = optionFrame(fontPanel_, false, this);
  }
  if (sizeOpen_ && textMenu && !sizeMenu_) {
    sizePanel_ = new FontSizePanel(false, int(std::lround(style_.textFontSize)), [this](int size) {
      sizeOpen_ = false;
      setTextFontSize(size);
    });
    sizeMenu_ = optionFrame(sizePanel_, false, this);
  }
  if (fontPanel_) fontPanel_->setCurrent(style_.textFontFamily);
  if (sizePanel_) sizePanel_->setCurrent(int(std::lround(style_.textFontSize)));
  if (textMenu) {
    place(fontMenu_, fontPanel_, optionBar_->fontCombo(), fontOpen_);
    place(sizeMenu_, sizePanel_, optionBar_->sizeCombo(), sizeOpen_);
  } else {
    if (fontMenu_) fontMenu_->hide();
    if (sizeMenu_) sizeMenu_->hide();
  }
  if (hoverTip_) hoverTip_->raise();
  if (moreColors_) moreColors_->raise();
}

void AnnotatePage::openMoreColors() {
  if (moreColors_) return;
  QPointer<AnnotatePage> self(this);
  moreColors_ = MoreColorsDialog::open(this, style_.paintColor, false, [self](std::optional<QRgb> color) {
    if (!self) return;
    self->moreColors_ = nullptr;
    self->setFocus(Qt::OtherFocusReason);
    if (!color) return;
    self->style_.paintColor = *color;
    self->refreshOptions();
    self->update();
  });
}

// --- text editing

void AnnotatePage::textClick(const QPointF& p) {
  if (!containsHalfOpen(selection_, p)) return;
  const int hit = engine_.hitText(p, text_.open() && text_.editingExisting ? text_.selectedIndex : -1);
  if (hit >= 0) {
    int index = hit;
    if (text_.open()) {
      const int before = int(engine_.count());
      const int edited = text_.editingExisting ? text_.selectedIndex : -1;
      commitText();
      // an emptied text was removed: later elements moved down by one
      if (int(engine_.count()) < before && edited >= 0 && edited < index) --index;
    }
    beginTextEdit(index);
  } else if (!text_.open()) {
    openNewText(text_, p);
    preedit_.clear();
    setAttribute(Qt::WA_InputMethodEnabled, true);
    textChanged();
    QPointer<AnnotatePage> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->text_.open()) self->setFocus(Qt::OtherFocusReason);
    });
  } else {
    commitText();
  }
}

void AnnotatePage::commitText() {
  commitTextEdit(engine_, text_, style_, uiK(), themeFontFamily());
  preedit_.clear();
  editorDrag_ = EditorDrag::none;
  setAttribute(Qt::WA_InputMethodEnabled, false);
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
  invalidateElements();
  setFocus(Qt::OtherFocusReason);
  refreshOptions();
  update();
}

void AnnotatePage::beginTextEdit(int index) {
  app::screenshot::beginTextEdit(engine_, text_, index, style_, uiK(), themeFontFamily());
  if (!text_.open()) return;
  preedit_.clear();
  setAttribute(Qt::WA_InputMethodEnabled, true);
  invalidateElements();
  refreshOptions();
  textChanged();
  setFocus(Qt::OtherFocusReason);
}

void AnnotatePage::deleteText() {
  deleteTextEdit(engine_, text_);
  preedit_.clear();
  editorDrag_ = EditorDrag::none;
  setAttribute(Qt::WA_InputMethodEnabled, false);
  invalidateElements();
  setFocus(Qt::OtherFocusReason);
  update();
}

void AnnotatePage::scheduleTextDiagnostics() {
  const qint64 now = nowMs();
  if (now - lastTextDiagAt_ < 500) return;
  lastTextDiagAt_ = now;
  QPointer<AnnotatePage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->logTextDiagnostics();
  });
}

void AnnotatePage::logTextDiagnostics() {
  if (!text_.open()) {
    dlog("[TEXTSTYLE] 未找到 text editor");
    return;
  }
  const TextEditorView v = editorView();
  const PageMapping m = mapping();
  const QSizeF image = in_.image.size();
  const double fit = std::min(width() / image.width(), height() / image.height());
  auto sz = [](const QSizeF& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
  auto pt = [](const QPointF& p, int decimals) {
    return QStringLiteral("(%1,%2)").arg(p.x(), 0, 'f', decimals).arg(p.y(), 0, 'f', decimals);
  };
  dlog(QStringLiteral("[TEXTSIZE] painter=%1 canvas=%1 view=%1 image=%2 fit=%3/%3 overlay=%4 origin=%5/%6")
           .arg(sz(size()), sz(image))
           .arg(fit, 0, 'f', 6)
           .arg(m.scale, 0, 'f', 6)
           .arg(pt(QPointF((width() - image.width() * fit) / 2, (height() - image.height() * fit) / 2), 2),
                pt(m.offset, 2)));
  // The editor paints the element itself: the field's style is the fill style.
  const QFont& f = v.fill.font;
  const QString lastLine = v.shownText.section(QLatin1Char('\n'), -1);
  const double caretEnd = QFontMetricsF(f).horizontalAdvance(lastLine);
  const double layoutWidth = layoutAnnotationText(lastLine, v.fill).size.width();
  dlog(QStringLiteral("[TEXTSTYLE] text=\"%1\" uiK=%2 overlay=%3 field=fill family=%4 fallback=%5 weight=%6 size=%7 "
                      "height=%8 baselineDiff=%9 caretEnd=%10 layoutWidth=%11 diff=%12 anchor=%13 fieldTopLeft=%14 "
                      "delta=%15")
           .arg(v.shownText)
           .arg(uiK(), 0, 'f', 2)
           .arg(m.scale, 0, 'f', 3)
           .arg(f.families().value(0), f.families().mid(1).join(QLatin1Char('/')))
           .arg(f.weight())
           .arg(f.pixelSize())
           .arg(v.fill.lineHeight)
           .arg(0.0, 0, 'f', 3)
           .arg(caretEnd, 0, 'f', 2)
           .arg(layoutWidth, 0, 'f', 2)
           .arg(caretEnd - layoutWidth, 0, 'f', 2)
           .arg(pt(v.element->position, 1), pt(v.rects.glyphs.topLeft(), 1),
                pt(v.rects.glyphs.topLeft() - v.element->position, 1)));
}

void AnnotatePage::textChanged() {
  scheduleTextDiagnostics();
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
  updateCursor();
  updateEditorArea();
}

void AnnotatePage::updateEditorArea() {
  QRect area;
  if (text_.open()) {
    const TextEditorView v = editorView();
    const TextEditorRects& r = v.rects;
    // glyph outlines and italic overhangs may reach past the box
    const double grow = 0.3 * v.element->fontSize;
    const QRectF all = r.editor.united(r.handleTopLeft)
                           .united(r.handleBottomLeft)
                           .united(r.handleBottomRight)
                           .united(r.deleteButton)
                           .united(r.knob)
                           .adjusted(-grow, -grow, grow, grow);
    area = editorTransform(v).mapRect(all).toAlignedRect().adjusted(-2, -2, 2, 2);
  }
  const QRect dirty = area.united(lastEditorArea_);
  lastEditorArea_ = area;
  if (dirty.isEmpty()) update();
  else update(dirty);
}

TextEditorView AnnotatePage::editorView() const {
  return makeTextEditorView(text_, style_, uiK(), themeFontFamily(), preedit_);
}

QTransform AnnotatePage::editorTransform(const TextEditorView& view) const {
  const PageMapping m = mapping();
  return textOverlayTransform(m.offset, m.scale, view.rects.centre, text_.rotation);
}

bool AnnotatePage::editorPress(const QPointF& pagePos) {
  const TextEditorView view = editorView();
  const QTransform inverse = editorTransform(view).inverted();
  const QPointF local = inverse.map(pagePos);
  const TextEditorPart part = textEditorPartAt(view, local);
  if (part == TextEditorPart::none) return false;
  editorDragInverse_ = inverse;
  editorPressPage_ = pagePos;
  editorLastLocal_ = local;
  switch (part) {
    case TextEditorPart::knob:
      knobStartRotation_ = text_.rotation;
      knobCentre_ = view.rects.centre;
      knobStartAngle_ = pointerAngle(local, knobCentre_);
      editorDrag_ = EditorDrag::knob;
      break;
    case TextEditorPart::deleteButton: editorDrag_ = EditorDrag::deleteTap; break;
    case TextEditorPart::handleTopLeft:
    case TextEditorPart::handleBottomLeft:
    case TextEditorPart::handleBottomRight:
      handleStartHeight_ = view.rects.frame.height();
      handleStartSize_ = style_.textFontSize;
      handleAccumulated_ = 0;
      dragHandle_ = int(part);
      editorDrag_ = EditorDrag::handle;
      break;
    case TextEditorPart::editor:
      text_.buffer.cursor = text_.buffer.anchor = std::clamp(textPositionAt(view, local), 0, int(text_.buffer.text.size()));
      editorDrag_ = EditorDrag::pending;
      break;
    case TextEditorPart::none: break;
  }
  update();
  return true;
}

void AnnotatePage::editorMove(const QPointF& pagePos) {
  const QPointF local = editorDragInverse_.map(pagePos);
  const QPointF d = local - editorLastLocal_;
  editorLastLocal_ = local;
  switch (editorDrag_) {
    case EditorDrag::pending:
      if (QLineF(editorPressPage_, pagePos).length() < kPanThreshold) return;
      editorDrag_ = EditorDrag::move;
      editorLastLocal_ = local;
      dragDiagBox_.reset();
      dragDiagPointer_.reset();
      if (text_.rotation != 0) {
        const TextEditorView view = editorView();
        dragDiagBox_ = mapToGlobal(editorTransform(view).map(view.rects.frame.topLeft()));
        dragDiagPointer_ = mapToGlobal(editorPressPage_);
        dragDiagDelta_ = local - editorDragInverse_.map(editorPressPage_);
      }
      // the first step counts from the press
      {
        const QPointF fromPress = local - editorDragInverse_.map(editorPressPage_);
        const QPointF total = *text_.anchor + text_.dragRest + textDragDeltaToImage(fromPress, text_.rotation);
        text_.anchor = QPointF(std::round(total.x()), std::round(total.y()));
        text_.dragRest = total - *text_.anchor;
      }
      break;
    case EditorDrag::move: {
      if (dragDiagBox_) dragDiagDelta_ += d;
      // a slow drag keeps its sub-pixel rest, so it still moves the text
      const QPointF total = *text_.anchor + text_.dragRest + textDragDeltaToImage(d, text_.rotation);
      text_.anchor = QPointF(std::round(total.x()), std::round(total.y()));
      text_.dragRest = total - *text_.anchor;
      break;
    }
    case EditorDrag::handle: {
      // the text's own vertical counts, so a turned text grows along its own height
      handleAccumulated_ += dragHandle_ == int(TextEditorPart::handleTopLeft) ? -d.y() : d.y();
      if (const auto size = handleDragFontSize(handleStartSize_, handleStartHeight_, handleAccumulated_)) {
        setTextFontSize(*size);
      }
      break;
    }
    case EditorDrag::knob: text_.rotation = knobRotation(knobStartRotation_, knobStartAngle_, local, knobCentre_); break;
    case EditorDrag::deleteTap:
    case EditorDrag::none: return;
  }
  updateEditorArea();
}

void AnnotatePage::editorRelease(const QPointF& pagePos) {
  const EditorDrag drag = editorDrag_;
  editorDrag_ = EditorDrag::none;
  if (drag == EditorDrag::deleteTap) {
    const TextEditorView view = editorView();
    if (textEditorPartAt(view, editorDragInverse_.map(pagePos)) == TextEditorPart::deleteButton) {
      deleteText();
      return;
    }
  }
  text_.dragRest = QPointF();
  if (drag == EditorDrag::move && dragDiagBox_ && dragDiagPointer_) {
    const TextEditorView view = editorView();
    const QPointF box = mapToGlobal(editorTransform(view).map(view.rects.frame.topLeft())) - *dragDiagBox_;
    const QPointF pointer = mapToGlobal(pagePos) - *dragDiagPointer_;
    auto pt = [](const QPointF& v) { return QStringLiteral("(%1,%2)").arg(v.x(), 0, 'f', 1).arg(v.y(), 0, 'f', 1); };
    dlog(QStringLiteral("[TEXTDRAG] rot=%1deg pointer=%2 delta=%3 box=%4 overlayScale=%5 uiK=%6")
             .arg(text_.rotation * 180 / M_PI, 0, 'f', 1)
             .arg(pt(pointer), pt(dragDiagDelta_), pt(box))
             .arg(mapping().scale, 0, 'f', 3)
             .arg(uiK(), 0, 'f', 2));
  }
  dragDiagBox_.reset();
  dragDiagPointer_.reset();
  setFocus(Qt::MouseFocusReason);
  updateCursor();
  update();
}

bool AnnotatePage::editorKey(QKeyEvent* event) {
  TextBuffer& b = text_.buffer;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Escape: commitText(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: b.insert(QStringLiteral("\n")); break;
    case Qt::Key_Backspace: b.backspace(); break;
    case Qt::Key_Delete: b.deleteForward(); break;
    case Qt::Key_Left: b.moveLeft(shift); break;
    case Qt::Key_Right: b.moveRight(shift); break;
    case Qt::Key_Up: b.moveUp(shift); break;
    case Qt::Key_Down: b.moveDown(shift); break;
    case Qt::Key_Home: b.moveHome(shift); break;
    case Qt::Key_End: b.moveEnd(shift); break;
    default:
      if (event->matches(QKeySequence::SelectAll)) {
        b.selectAll();
      } else if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        if (b.hasSelection() && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(b.selectedText());
        if (event->matches(QKeySequence::Cut)) b.insert(QString());
      } else if (event->matches(QKeySequence::Paste)) {
        QString t = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString();
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        b.insert(t);
      } else if (!ctrl && !event->text().isEmpty() && !event->text().at(0).isNonCharacter() &&
                 event->text().at(0).category() != QChar::Other_Control) {
        b.insert(event->text());
      } else {
        return false;
      }
  }
  textChanged();
  return true;
}

void AnnotatePage::inputMethodEvent(QInputMethodEvent* event) {
  if (!text_.open()) {
    event->ignore();
    return;
  }
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) text_.buffer.insert(event->commitString());
  preedit_ = event->preeditString();
  event->accept();
  textChanged();
}

QVariant AnnotatePage::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (!text_.open()) return QWidget::inputMethodQuery(query);
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
      const TextEditorView view = editorView();
      return editorTransform(view).mapRect(textCaretRect(view, view.caret)).toAlignedRect();
    }
    case Qt::ImSurroundingText: return text_.buffer.text;
    case Qt::ImCursorPosition: return text_.buffer.cursor;
    case Qt::ImAnchorPosition: return text_.buffer.anchor;
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    default: return QWidget::inputMethodQuery(query);
  }
}

}  // namespace app::screenshot
