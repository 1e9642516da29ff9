#include "app/modules/screenshot/ui/annotate_page.h"

#include "app/modules/screenshot/model/mosaic_builder.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/ui/hover_tip.h"
#include "app/modules/screenshot/ui/tool_row.h"

#include <QDateTime>
#include <QGuiApplication>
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
}  // namespace

AnnotatePage::AnnotatePage(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), cb_(std::move(callbacks)) {
  selection_ = in_.pinMode ? QRectF(QPointF(0, 0), in_.image.size()) : in_.selection;
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  engine_.addListener([this] {
    invalidateElements();
    refreshToolbar();
    update();
  });
  if (!in_.pinMode) {
    ToolRow::Callbacks tc;
    tc.onPickTool = [this](AnnotationTool t) { pickTool(t); };
    tc.onUndo = [this] { engine_.undo(); };
    tc.onRedo = [this] { engine_.redo(); };
    tc.onExit = [this] { finish(AnnotationAction::exit); };
    tc.onPin = [this] { finish(AnnotationAction::paste); };
    tc.onSave = [this] { finish(AnnotationAction::save); };
    tc.onCopy = [this] { finish(AnnotationAction::copy); };
    tc.onHoverTip = [this](const std::optional<QString>& text, const QRect& box) {
      if (!text) {
        hoverTip_->hide();
        return;
      }
      const QRect local(mapFrom(window(), box.topLeft()), box.size());
      hoverTip_->showTip(*text, hoverTipRect(size(), int(text->size()), local));
    };
    toolRow_ = new ToolRow(false, std::move(tc), this);
    toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);  // until ready
    toolRow_->hide();
    hoverTip_ = new HoverTip(this);
  }
  QTimer::singleShot(kReadyDelayMs, this, [this] {
    ready_ = true;
    if (toolRow_) {
      toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      toolRow_->show();
      layoutToolbar();
    }
  });
}

AnnotatePage::~AnnotatePage() = default;

double AnnotatePage::deviceRatio() const { return devicePixelRatioF(); }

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
    paintElementList(p, engine_.elements(), area);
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
  refreshToolbar();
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
  tool_ = tool == tool_ ? AnnotationTool::none : tool;
  refreshToolbar();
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
  pressed_ = true;
  panning_ = false;
  pressPos_ = event->position();
  update();
}

void AnnotatePage::mouseMoveEvent(QMouseEvent* event) {
  const QPointF old = pointer_.value_or(event->position());
  pointer_ = event->position();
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

}  // namespace app::screenshot
