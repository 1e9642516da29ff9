/*
 * Paints the annotation surface and turns mouse input on it into elements, selection changes and
 * finish actions. Two cached images hold the background and the background with the committed
 * elements; the element being drawn, the selection frame, the text editor and the brush ring are
 * painted over them on each frame. A left press becomes either a pan, which runs through
 * onPanStart, onPanUpdate and onPanEnd, or a tap. The mouse handlers get page coordinates and map
 * them to image coordinates for the pan methods. Selection, style, tool and elements live in the
 * page.
 */
#include "app/modules/screenshot/ui/annotate_canvas.h"

#include "app/modules/screenshot/model/mosaic_builder.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/widgets/theme/theme_colors.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace app::screenshot {
namespace {
// The capture and annotate windows always paint in the light theme (its accent below).
const QColor kOutsideDim(0, 0, 0, 0x73);

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The elements a drag or a stroke makes in the current style.
std::shared_ptr<ShapeAnn> shapeElement(const QRectF& r, const AnnotationStyle& style) {
  // The style is copied field by field, so later style changes leave the element alone. The
  // preview and the commit in onPanEnd() share these three builders, which keeps what is drawn
  // during a drag equal to what is added.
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

AnnotateCanvas::AnnotateCanvas(AnnotatePage& page) : page_(page) {}

// The element cache starts as a copy of the base and is clipped to the selection, so it can't
// outlive the base.
void AnnotateCanvas::invalidateBase() {
  baseValid_ = false;
  elementsValid_ = false;
}

void AnnotateCanvas::invalidateElements() { elementsValid_ = false; }

void AnnotateCanvas::ensureCaches() {
  const double dpr = page_.devicePixelRatioF();
  // Cache size in device pixels, rounded up so that a fractional scale leaves no uncovered edge:
  // width 101 at ratio 1.5 gives 152. The minimum of 1 keeps the image valid for an empty page,
  // since a painter can't open a null one.
  const QSize device(std::max(1, int(std::ceil(page_.width() * dpr))), std::max(1, int(std::ceil(page_.height() * dpr))));
  const PageMapping m = page_.mapping();
  const QRectF imageRect(0, 0, page_.in_.image.width(), page_.in_.image.height());
  // Comparing the size also catches a resize or a new pixel ratio that nobody announced through
  // invalidateBase().
  if (!baseValid_ || baseCache_.size() != device) {
    baseCache_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    baseCache_.setDevicePixelRatio(dpr);
    QPainter p(&baseCache_);
    if (page_.in_.pinMode) {
      p.fillRect(page_.rect(), QColor(0xE8, 0xE8, 0xE8));
      if (!page_.in_.pinBg.isNull()) p.drawImage(QRectF(page_.rect()), page_.in_.pinBg);
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.drawImage(QRectF(m.offset, imageRect.size() * m.scale), page_.in_.image);
    } else {
      p.fillRect(page_.rect(), Qt::black);
      // From here on the painter works in image coordinates.
      p.translate(m.offset);
      p.scale(m.scale, m.scale);
      p.setClipRect(imageRect);
      p.fillRect(imageRect, QColor::fromRgb(kBackdropGrey));
      // Painted before the image, so it shows only where the image is transparent.
      p.fillRect(page_.selection_, QColor(0xBD, 0xBD, 0xBD));
      p.drawImage(QPointF(0, 0), page_.in_.image);
      QPainterPath dim;
      // With the odd-even rule a point inside both rectangles counts twice and stays unfilled, so
      // only the part of the image outside the selection is dimmed.
      dim.setFillRule(Qt::OddEvenFill);
      dim.addRect(imageRect);
      dim.addRect(page_.selection_);
      p.fillPath(dim, kOutsideDim);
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
    // Parts of an element that lie outside the selection stay hidden, but the element itself is
    // not cut.
    p.setClipRect(page_.selection_.intersected(imageRect));
    // The selection in device pixels, rounded outwards and limited to the cache. With offset 0,
    // scale 1 and ratio 2, a selection at 10,10 of 100 x 50 becomes 20,20 of 200 x 100.
    const QRect area = p.deviceTransform().mapRect(page_.selection_).toAlignedRect().intersected(QRect(QPoint(0, 0), device));
    // A local list, so taking out the edited text below doesn't remove it from the engine.
    AnnList elements = page_.engine_.elements();
    // The text open in the editor is drawn by the editor.
    const TextEditState& text = page_.textTool_.state();
    if (text.open() && text.editingExisting && text.selectedIndex >= 0 && text.selectedIndex < int(elements.size()))
      elements.erase(elements.begin() + text.selectedIndex);
    paintElementList(p, elements, area);
    elementsValid_ = true;
  }
}

// The order sets what covers what: cached image, element in progress, selection frame with
// handles, text editor, brush ring. The saved state is restored before the last two because they
// paint in page coordinates.
void AnnotateCanvas::paint(QPainter& p) {
  ensureCaches();
  p.drawImage(QPointF(0, 0), elementCache_);
  const PageMapping m = page_.mapping();
  p.save();
  p.translate(m.offset);
  p.scale(m.scale, m.scale);
  if (const AnnPtr e = inProgressElement()) {
    p.save();
    p.setClipRect(page_.selection_);
    paintElement(p, *e);
    p.restore();
  }
  if (!page_.in_.pinMode) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(widgets::ThemeColors::light().accent, 3));
    p.drawRect(page_.selection_);
    p.setPen(QPen(widgets::ThemeColors::light().accent, 1.5));
    p.setBrush(Qt::white);
    // Relies on SelHandle having the values 0 to 7. Each 9 x 9 box is shifted by 4.5 to sit
    // centred on its handle point.
    for (int i = 0; i < 8; ++i) p.drawRect(QRectF(handlePoint(page_.selection_, SelHandle(i)) - QPointF(4.5, 4.5), QSizeF(9, 9)));
  }
  p.restore();
  page_.textTool_.paint(p);
  // The brush ring stands for the cursor of the mosaic brush and the point eraser.
  const bool smudgeBrush = page_.tool_ == AnnotationTool::mosaic && page_.style_.mosaicSmudge;
  const bool eraserBrush = page_.tool_ == AnnotationTool::eraser && !page_.style_.eraserBox;
  if (pointer_ && (smudgeBrush || eraserBrush)) {
    // d is a diameter: an eraser radius of 10 gives 20, which is halved again for drawEllipse().
    const double d = smudgeBrush ? page_.style_.mosaicBlock : 2.0 * page_.style_.eraserRadius;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1.5));
    p.setBrush(QColor(0xE5, 0xE5, 0xE5));
    p.drawEllipse(*pointer_, d / 2, d / 2);
  }
}

AnnPtr AnnotateCanvas::inProgressElement() const {
  if (dragFrom_ && dragTo_) {
    const QRectF r = rectFromPoints(*dragFrom_, *dragTo_);
    switch (page_.tool_) {
      case AnnotationTool::shape: return shapeElement(r, page_.style_);
      case AnnotationTool::arrow: return arrowElement(*dragFrom_, *dragTo_, page_.style_);
      case AnnotationTool::mosaic: {
        auto s = std::make_shared<ShapeAnn>();
        s->rect = r;
        // Keeps the colour and replaces its alpha: 0.4 * 255 is 102, or 0x66, so 0xFFFF0000
        // becomes 0x66FF0000.
        s->color = (page_.style_.paintColor & 0x00FFFFFF) | (QRgb(std::lround(0.4 * 255)) << 24);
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
  // The live stroke itself, not a copy, so the image that rebuildSmudge() fills in later shows up
  // in the next frame.
  if (page_.tool_ == AnnotationTool::mosaic && page_.style_.mosaicSmudge && smudge_) return smudge_;
  if ((page_.tool_ == AnnotationTool::pen || page_.tool_ == AnnotationTool::marker) && penPoints_.size() >= 2)
    return penElement(penPoints_, page_.tool_ == AnnotationTool::marker, page_.style_);
  return nullptr;
}

void AnnotateCanvas::onPanStart(const QPointF& p) {
  if (!page_.in_.pinMode) {
    // Outside pin mode a selection handle comes before the tool, so a drag that starts on one
    // resizes the selection even while a drawing tool is chosen.
    if (const auto h = hitHandle(page_.selection_, p)) {
      adjustHandle_ = h;
      // The selection at the start is kept, and each update is worked out from it and the total
      // movement. Adding up small steps instead would let clamping at the image edge build up an
      // offset.
      adjustFrom_ = page_.selection_;
      adjustOrigin_ = p;
      page_.setNativeCursor(handleCursorKind(*h));
      return;
    }
  }
  switch (page_.tool_) {
    case AnnotationTool::none:
      // A drag that starts outside the selection leaves moveFrom_ empty, and onPanUpdate() then
      // ignores it.
      if (!page_.in_.pinMode && containsHalfOpen(page_.selection_, p)) {
        moveFrom_ = page_.selection_;
        moveOrigin_ = p;
      }
      break;
    case AnnotationTool::shape:
    case AnnotationTool::arrow: dragFrom_ = dragTo_ = p; break;
    case AnnotationTool::pen:
    case AnnotationTool::marker: penPoints_ = {p}; break;
    case AnnotationTool::mosaic:
      if (page_.style_.mosaicSmudge) {
        smudge_ = std::make_shared<MosaicSmudgeAnn>();
        smudge_->brushSize = page_.style_.mosaicBlock;
        smudge_->addPoint(p);
        rebuildSmudge();
        page_.update();
      } else {
        dragFrom_ = dragTo_ = p;
      }
      break;
    case AnnotationTool::text: break;
    case AnnotationTool::eraser:
      if (page_.style_.eraserBox) {
        dragFrom_ = dragTo_ = p;
      } else {
        // Opens a stroke that stays open over all the erase() calls of this pan; onPanEnd() closes
        // it.
        page_.engine_.beginEraseStroke();
        page_.engine_.erase(p, page_.style_.eraserRadius);
      }
      break;
  }
}

void AnnotateCanvas::onPanUpdate(const QPointF& p) {
  if (adjustHandle_) {
    page_.selection_ = applyAdjust(*adjustHandle_, adjustFrom_, adjustOrigin_, p, page_.in_.image.size());
    // The dimmed area and the clip of the elements both depend on the selection, so both caches
    // have to be redrawn.
    invalidateBase();
    page_.layoutToolbar();
    page_.update();
    return;
  }
  switch (page_.tool_) {
    case AnnotationTool::none:
      if (moveFrom_) {
        page_.selection_ = applyMove(*moveFrom_, moveOrigin_, p, page_.in_.image.size());
        invalidateBase();
        page_.layoutToolbar();
        page_.update();
      }
      break;
    case AnnotationTool::shape:
    case AnnotationTool::arrow:
      if (dragFrom_) dragTo_ = p;
      page_.update();
      break;
    case AnnotationTool::pen:
    case AnnotationTool::marker:
      penPoints_.push_back(p);
      page_.update();
      break;
    case AnnotationTool::mosaic:
      if (page_.style_.mosaicSmudge) {
        // The mosaic is only rebuilt when addPoint() reports true.
        if (smudge_ && smudge_->addPoint(p)) rebuildSmudge();
      } else if (dragFrom_) {
        dragTo_ = p;
      }
      page_.update();
      break;
    case AnnotationTool::text: break;
    case AnnotationTool::eraser:
      if (page_.style_.eraserBox) {
        if (dragFrom_) dragTo_ = p;
        page_.update();
      } else {
        page_.engine_.erase(p, page_.style_.eraserRadius);
      }
      break;
  }
}

void AnnotateCanvas::onPanEnd() {
  // Called for every tool, so a stroke is closed even if the tool changed during the pan.
  page_.engine_.endEraseStroke();
  adjustHandle_.reset();
  moveFrom_.reset();
  page_.setNativeCursor(QStringLiteral("default"));
  // The drag is taken into locals and cleared first, so the preview is gone before the finished
  // element is added.
  const std::optional<QPointF> from = dragFrom_, to = dragTo_;
  dragFrom_.reset();
  dragTo_.reset();
  const bool haveDrag = from && to;
  const QRectF r = haveDrag ? rectFromPoints(*from, *to) : QRectF();
  switch (page_.tool_) {
    case AnnotationTool::shape:
      // One side of 2 is enough, so a flat 40 x 0 box is kept while a 1 x 1 twitch is dropped.
      if (haveDrag && (r.width() >= 2 || r.height() >= 2)) page_.engine_.addElement(shapeElement(r, page_.style_));
      break;
    case AnnotationTool::arrow:
      // Measured along the arrow: an offset of 3,2 is about 3.6 long and dropped, 3,3 is about 4.2
      // and kept.
      if (haveDrag && std::hypot(to->x() - from->x(), to->y() - from->y()) >= 4)
        page_.engine_.addElement(arrowElement(*from, *to, page_.style_));
      break;
    case AnnotationTool::pen:
    case AnnotationTool::marker:
      if (penPoints_.size() >= 2) page_.engine_.addElement(penElement(penPoints_, page_.tool_ == AnnotationTool::marker, page_.style_));
      // Also drops a stroke too short to add, so its point can't leak into the next one.
      penPoints_.clear();
      break;
    case AnnotationTool::mosaic:
      // Testing smudge_ too finishes a brush stroke whose style was switched to box mode before
      // the release.
      if (page_.style_.mosaicSmudge || smudge_) {
        auto s = std::move(smudge_);
        smudge_.reset();
        if (s && !s->points.isEmpty()) page_.engine_.addElement(s);
      }
      if (haveDrag) {
        const double w = page_.in_.image.width(), h = page_.in_.image.height();
        // Limits the box to the image: a drag from x -20 to 50 leaves 0 to 50.
        const QRectF c(QPointF(std::clamp(r.left(), 0.0, w), std::clamp(r.top(), 0.0, h)),
                       QPointF(std::clamp(r.right(), 0.0, w), std::clamp(r.bottom(), 0.0, h)));
        if (c.width() >= 4 || c.height() >= 4) {
          auto m = std::make_shared<MosaicAnn>();
          m->rect = c;
          // The element joins the list without its pixels; buildBoxMosaic() supplies them from the
          // event loop.
          page_.engine_.addElement(m);
          buildBoxMosaic(m);
        }
      }
      break;
    case AnnotationTool::eraser:
      if (haveDrag) {
        // A box of at most 4 x 4 counts as a click and erases around its centre.
        if (r.width() > 4 || r.height() > 4) page_.engine_.eraseInRect(r, page_.style_.eraserRadius);
        else page_.engine_.erase(r.center(), page_.style_.eraserRadius);
      }
      break;
    case AnnotationTool::text:
    case AnnotationTool::none: break;
  }
  page_.update();
}

// Builds the mosaic from the event loop so that a burst of moves costs one build. Each call takes
// a new number and a callback with an older one gives up: if 7 is waiting when 8 is queued, only 8
// builds. The weak pointer lets a dropped stroke die, and page_ as context cancels the call if the
// page goes first.
void AnnotateCanvas::rebuildSmudge() {
  if (!smudge_ || smudge_->points.isEmpty()) return;
  const int seq = ++smudgeSeq_;
  const QRectF b = smudge_->bounds();
  std::weak_ptr<MosaicSmudgeAnn> weak = smudge_;
  QTimer::singleShot(0, &page_, [this, seq, b, weak] {
    auto s = weak.lock();
    if (!s || seq != smudgeSeq_) return;
    QImage img = buildMosaicImage(page_.in_.image, b, s->brushSize);
    // A failed build leaves the previous image and its rectangle in place, so the two still match.
    if (img.isNull()) return;
    s->image = std::move(img);
    s->imageRect = b;
    page_.update();
  });
}

// The callback shares ownership, so the element is still there when it runs. The block size is
// read at that moment, not when the drag ended.
void AnnotateCanvas::buildBoxMosaic(const std::shared_ptr<MosaicAnn>& element) {
  QTimer::singleShot(0, &page_, [this, element] {
    element->image = buildMosaicImage(page_.in_.image, element->rect, page_.style_.mosaicBlock);
    // The element may already be in the cache without its mosaic, so the cache has to be drawn
    // again.
    invalidateElements();
    page_.update();
  });
}

void AnnotateCanvas::updateCursor() {
  // The page's own cursor: none for the brush tools (the ring stands for it), the text
  // beam over a text that the text tool would open; otherwise the page shows the cursor
  // the host chose for the window.
  const bool brush = (page_.tool_ == AnnotationTool::mosaic && page_.style_.mosaicSmudge) ||
                     (page_.tool_ == AnnotationTool::eraser && !page_.style_.eraserBox);
  std::optional<Qt::CursorShape> own;
  if (brush)
    own = Qt::BlankCursor;
  else if (page_.tool_ == AnnotationTool::text && !page_.textTool_.isOpen() && pointer_ &&
           page_.engine_.hitText(page_.mapping().toImage(*pointer_)) >= 0)
    own = Qt::IBeamCursor;
  // Touches the widget's cursor only when the wanted shape changes, as this runs on every hover
  // move.
  if (own != ownCursor_) {
    ownCursor_ = own;
    if (own) page_.setCursor(*own);
    else page_.unsetCursor();
  }
  // The host's cursor: the kind of the open text editor's part under the pointer, else
  // of the selection handle under it, else the default.
  QString kind = QStringLiteral("default");
  if (pointer_) {
    if (const std::optional<QString> editorKind = page_.textTool_.cursorKindAt(*pointer_)) {
      kind = *editorKind;
    } else if (!page_.in_.pinMode && page_.tool_ == AnnotationTool::none && page_.selection_.width() > 0 &&
               page_.selection_.height() > 0) {
      if (const auto h = hitHandle(page_.selection_, page_.mapping().toImage(*pointer_))) kind = handleCursorKind(*h);
    }
  }
  page_.setNativeCursor(kind);
}

void AnnotateCanvas::mousePress(QMouseEvent* event) {
  // Looks at the held buttons, so any press while the right one is down ends the capture. In pin
  // mode such a press does nothing.
  if (event->buttons() & Qt::RightButton) {
    if (!page_.in_.pinMode) page_.finish(AnnotationAction::exit);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pointer_ = event->position();
  // The text editor sees the press first. If it takes it, pressed_ stays false and neither a pan
  // nor a tap can follow.
  if (page_.textTool_.press(event->position())) {
    page_.setFocus(Qt::MouseFocusReason);
    return;
  }
  pressed_ = true;
  panning_ = false;
  pressPos_ = event->position();
  if (page_.tool_ == AnnotationTool::text) page_.textTool_.click(page_.mapping().toImage(event->position()));
  page_.update();
}

void AnnotateCanvas::mouseMove(QMouseEvent* event) {
  // The previous position is needed below to repaint the place the ring has left.
  const QPointF old = pointer_.value_or(event->position());
  pointer_ = event->position();
  if (page_.textTool_.dragging()) {
    page_.textTool_.move(event->position());
    return;
  }
  if (pressed_) {
    // Small movements stay a tap. Once the threshold is reached the pan starts at the press
    // position, not the current one, so the first stretch of a stroke isn't lost; this same event
    // then goes on to onPanUpdate().
    if (!panning_ && QLineF(pressPos_, event->position()).length() >= AnnotatePage::kPanThreshold) {
      panning_ = true;
      onPanStart(page_.mapping().toImage(pressPos_));
    }
    if (panning_) onPanUpdate(page_.mapping().toImage(event->position()));
  } else {
    // Skipped while the button is down, so the handle cursor set in onPanStart() stays for the
    // whole drag.
    updateCursor();
  }
  const bool ring = (page_.tool_ == AnnotationTool::mosaic && page_.style_.mosaicSmudge) ||
                    (page_.tool_ == AnnotationTool::eraser && !page_.style_.eraserBox);
  if (ring) {
    // Half the side of the repainted square, large enough for either brush and its outline. A
    // block of 20 and a radius of 15 give 30 + 4 = 34, so a 68 x 68 square around the pointer.
    const double d = std::max<double>(page_.style_.mosaicBlock, 2.0 * page_.style_.eraserRadius) + 4;
    page_.update(QRectF(old - QPointF(d, d), QSizeF(2 * d, 2 * d)).toAlignedRect());
    page_.update(QRectF(*pointer_ - QPointF(d, d), QSizeF(2 * d, 2 * d)).toAlignedRect());
  }
}

void AnnotateCanvas::mouseRelease(QMouseEvent* event) {
  // Has to come before the pressed_ test, because a press taken by the text editor never set that
  // flag.
  if (event->button() == Qt::LeftButton && page_.textTool_.dragging()) {
    page_.textTool_.release(event->position());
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

// Two taps close in time and less than 8 apart finish the page, whichever tool is chosen. With an
// interval of 400 ms, taps at 1000 and 1300 count as a pair.
void AnnotateCanvas::onTap() {
  const qint64 now = nowMs();
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  if (lastTapAt_ >= 0 && now - lastTapAt_ < interval && QLineF(lastTapPos_, pressPos_).length() < 8) {
    // -1 means no earlier tap, so a third quick tap starts a new pair instead of finishing again.
    lastTapAt_ = -1;
    page_.finish(page_.in_.pinMode ? AnnotationAction::pinDone : AnnotationAction::copy);
    return;
  }
  lastTapAt_ = now;
  lastTapPos_ = pressPos_;
}

void AnnotateCanvas::leave() {
  // Without a pointer position paint() draws no brush ring, so none is left behind at the edge.
  pointer_.reset();
  page_.setNativeCursor(QStringLiteral("default"));
  page_.update();
}

}  // namespace app::screenshot
