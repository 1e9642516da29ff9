/*
 * Shows a frozen capture under a dim layer and lets the user pick a window by hovering or a free
 * rectangle by dragging. The mouse handlers turn widget positions into image coordinates and pass
 * them to setShown(), which stores hover_ and drag_ and limits the repaint; paintEvent() then
 * draws from those two. Results leave through the callbacks as image rectangles.
 * prepareFirstFrame() can render the plain dimmed picture ahead of showing, and paintEvent() falls
 * back to drawing it when that picture is absent or no longer fits.
 */
#include "app/modules/screenshot/ui/capture_overlay.h"

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/page_geometry.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/row_bands.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace app::screenshot {
namespace {
// Alpha 140 leaves 255 - 140 = 115 parts of 255 of the picture, about 45 percent.
const QColor kUnselectedDim(0, 0, 0, 140);
// The capture and annotate windows always paint in the light theme (its accent below).

// x · a / 255 per 8-bit channel, rounded as the painter's blending rounds.
inline quint32 byteMul(quint32 x, quint32 a) {
  // Spreads the four channels over 16-bit lanes of one 64-bit word, so a single multiplication
  // scales them all. The largest product, 255 · 255 = 65025, still fits its lane.
  quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
  // Divides each lane by 255 with rounding, without a division. For 200 · 115 = 23000: 23000 + 89
  // + 128 = 23217, and shifted right by 8 that is 90.
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  // The shift by 24 drops the two upper lanes into the gaps between the lower ones, restoring the
  // pixel's channel order.
  return quint32(t) | quint32(t >> 24);
}

// Premultiplied capture pixels over black, then kUnselectedDim over them, as the painter would
// draw them: opaque results.
void dimRow(const quint32* src, quint32* dst, int n) {
  // Black adds nothing to a channel, so dimming is one multiplication: 255 becomes 115. Alpha is
  // set to full separately.
  const quint32 keep = 255 - quint32(kUnselectedDim.alpha());
  int i = 0;
#ifdef __SSE2__
  // Four pixels at a time, in 16-bit lanes: the same rounding.
  const __m128i zero = _mm_setzero_si128(), factor = _mm_set1_epi16(short(keep)), half = _mm_set1_epi16(0x80);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  const auto mul = [&](__m128i v) {
    // Keeping just the low 16 bits of the product loses nothing, as it is at most 255 · 115 =
    // 29325.
    v = _mm_mullo_epi16(v, factor);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
  };
  // Loads and stores accept unaligned rows. With n = 10 this loop does 8 pixels and the scalar
  // loop the last 2; without SSE2 the scalar loop does them all.
  for (; i + 4 <= n; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i out = _mm_packus_epi16(mul(_mm_unpacklo_epi8(px, zero)), mul(_mm_unpackhi_epi8(px, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(out, opaque));
  }
#endif
  for (; i < n; ++i) dst[i] = 0xFF000000u | (byteMul(src[i], keep) & 0x00FFFFFFu);
}
}  // namespace

CaptureOverlay::CaptureOverlay(QImage image, QVector<QRectF> windowRects, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), windows_(std::move(windowRects)), callbacks_(std::move(callbacks)) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before painting, so paintEvent() has to cover each exposed
  // pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* elapsed = new QElapsedTimer;
  elapsed->start();
  // The shared pointer lets copies of the closure read one timer and frees it with the last of
  // them.
  clock_ = [elapsed = std::shared_ptr<QElapsedTimer>(elapsed)] { return elapsed->elapsed(); };
  clickTimer_.setSingleShot(true);
  clickTimer_.setInterval(kDoubleClickMs);
  connect(&clickTimer_, &QTimer::timeout, this, [this] {
    // A single click counts only once the double-click time has run out, and the overlay may have
    // been hidden in the meantime.
    if (pressCandidate_ && isVisible() && callbacks_.onSelected) callbacks_.onSelected(*pressCandidate_);
  });
}

double CaptureOverlay::scale() const {
  // Screen units per image pixel, from the width alone: a 1280 wide overlay of a 2560 wide image
  // gives 0.5. An empty image gives 0, which callers must test before dividing.
  return image_.width() > 0 ? double(width()) / image_.width() : 0;
}

QRectF CaptureOverlay::candidateAt(const QVector<QRectF>& windows, const QSizeF& image, const QPointF& p) {
  // The first match wins, so where windows overlap the order of the list decides. A point in none
  // of them selects the whole image.
  for (const QRectF& r : windows)
    if (containsHalfOpen(r, p)) return r;
  return QRectF(QPointF(0, 0), image);
}

std::optional<QPointF> CaptureOverlay::imagePoint(const QPointF& logical) const {
  const double s = scale();
  if (!(s > 0)) return std::nullopt;
  return logical / s;
}

QRect CaptureOverlay::screenArea(const std::optional<QRectF>& r) const {
  if (!r) return {};
  const double s = scale();
  // The frame's stroke and the size label reach past the rectangle.
  const QRectF onScreen(r->left() * s, r->top() * s, r->width() * s, r->height() * s);
  // The 3 pixel stroke reaches 1.5 pixels outward, within the margin of 4. The label ends at 136
  // by 28 from the corner, within 140 by 32, which matters when the rectangle is smaller than its
  // label.
  return onScreen.adjusted(-4, -4, 4, 4).toAlignedRect().united(
      QRectF(onScreen.left(), onScreen.top(), 140, 32).toAlignedRect());
}

void CaptureOverlay::setShown(std::optional<QRectF> hover, std::optional<QRectF> drag) {
  // A drag outranks the hover, so a hover change beneath a shown drag causes no repaint.
  const std::optional<QRectF> before = drag_ ? drag_ : hover_;
  const std::optional<QRectF> after = drag ? drag : hover;
  hover_ = hover;
  drag_ = drag;
  if (before == after) return;
  // The dim covers everything when nothing (or an empty rectangle) is shown.
  const bool wholeBefore = !before || before->isEmpty(), wholeAfter = !after || after->isEmpty();
  if (wholeBefore != wholeAfter || wholeBefore) {
    update();
    return;
  }
  update(screenArea(before).united(screenArea(after)));
}

bool CaptureOverlay::paintFrozen(QPainter& p) const {
  // Black goes first to cover parts the image does not reach. On success the painter is left
  // scaled to image coordinates and clipped to the image, so callers wrap this in save() and
  // restore().
  p.fillRect(rect(), Qt::black);
  const double s = scale();
  if (image_.isNull() || !(s > 0)) return false;
  p.scale(s, s);
  p.setClipRect(QRectF(0, 0, image_.width(), image_.height()), Qt::IntersectClip);
  p.drawImage(QPointF(0, 0), image_);
  return true;
}

void CaptureOverlay::paintDimmed(QPainter& p) const {
  p.save();
  if (paintFrozen(p)) p.fillRect(QRectF(0, 0, image_.width(), image_.height()), kUnselectedDim);
  p.restore();
}

bool CaptureOverlay::oneToOne() const {
  // The format matters as well as the size, since dimRow() reads raw 32-bit premultiplied pixels.
  return devicePixelRatioF() == 1 && size() == image_.size() && image_.format() == QImage::Format_ARGB32_Premultiplied;
}

bool CaptureOverlay::paintDimmedDirectly(QPainter& p, const QRegion& region) const {
  // Only where the painter writes into plain memory of 32-bit opaque-capable pixels at
  // a whole-pixel offset, and this overlay shows the capture one to one.
  if (!oneToOne() || !p.paintEngine()) return false;
  QPaintDevice* device = p.paintEngine()->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  auto* target = static_cast<QImage*>(device);
  // The detached check keeps bits() from copying a shared image, in which case the writes would
  // miss the original pixels.
  if ((target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32_Premultiplied) ||
      !target->isDetached() || target->devicePixelRatio() != 1)
    return false;
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
    return false;
  const QPoint offset(int(t.dx()), int(t.dy()));
  const QRect onTarget = target->rect().translated(-offset);  // the target in overlay pixels
  uchar* bits = target->bits();
  const qsizetype stride = target->bytesPerLine();
  // Cutting the region to both the overlay and the target keeps the raw reads and writes inside
  // both images. The bands cover separate rows, so their order does not matter.
  for (const QRect& r : region.intersected(rect() & onTarget)) {
    vorlenta::forEachRowBand(r.height(), qint64(r.width()) * r.height(), [&](int64_t first, int64_t end) {
      for (int64_t y = r.top() + first; y < r.top() + end; ++y)
        dimRow(reinterpret_cast<const quint32*>(image_.constScanLine(int(y))) + r.left(),
               reinterpret_cast<quint32*>(bits + (y + offset.y()) * stride) + r.left() + offset.x(), r.width());
    });
  }
  return true;
}

void CaptureOverlay::prepareFirstFrame(QImage& store) {
  // dimmed_ shares its pixels with the store after an earlier call. Letting go of it first allows
  // the store to count as detached and be reused instead of allocated again.
  dimmed_ = QImage();
  if (oneToOne()) return;  // painted straight from the capture when shown
  const double dpr = devicePixelRatioF();
  const QSize px(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
  if (px.isEmpty()) return;
  if (store.size() != px || store.format() != QImage::Format_RGB32 || !store.isDetached())
    store = QImage(px, QImage::Format_RGB32);
  // If the allocation fails dimmed_ stays null, and paintEvent() draws the frame itself.
  if (store.isNull()) return;
  store.setDevicePixelRatio(dpr);
  uchar* bits = store.bits();
  const qsizetype stride = store.bytesPerLine();
  vorlenta::forEachRowBand(px.height(), qint64(px.width()) * px.height(), [&](int64_t first, int64_t end) {
    // The band wraps its rows of the store without copying, so painting into it fills the store
    // directly.
    QImage band(bits + first * stride, px.width(), int(end - first), stride, QImage::Format_RGB32);
    band.setDevicePixelRatio(dpr);
    QPainter p(&band);
    // Painter units are logical while rows are device pixels: at a ratio of 1.5, a band starting
    // at row 300 shifts the picture up by 200.
    p.translate(0, -double(first) / dpr);
    paintDimmed(p);
  });
  dimmed_ = store;
}

bool CaptureOverlay::dimmedFits() const {
  // A resize or a move to a screen with another pixel ratio makes the prepared frame unusable.
  const double dpr = devicePixelRatioF();
  return !dimmed_.isNull() && dimmed_.devicePixelRatio() == dpr &&
         dimmed_.size() == QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

void CaptureOverlay::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  const std::optional<QRectF> shown = drag_ ? drag_ : hover_;
  if (!shown || shown->width() <= 0 || shown->height() <= 0) {
    // Tries the cheapest way first: raw pixels, then the prepared frame, then a full paint.
    if (paintDimmedDirectly(p, event->region())) return;
    if (dimmedFits())
      p.drawImage(QPointF(0, 0), dimmed_);
    else
      paintDimmed(p);
    return;
  }
  p.save();
  if (!paintFrozen(p)) {
    p.restore();
    return;
  }
  const double s = scale();
  const QRectF imageRect(0, 0, image_.width(), image_.height());
  QPainterPath dim;
  // Points in the shown rectangle lie in both rectangles, an even count, so the fill leaves them
  // bright and dims only the rest.
  dim.setFillRule(Qt::OddEvenFill);
  dim.addRect(imageRect);
  dim.addRect(*shown);
  p.fillPath(dim, kUnselectedDim);
  p.setRenderHint(QPainter::Antialiasing);
  // The painter is scaled by s, so dividing by s keeps the frame 3 pixels wide on screen; the
  // label box below does the same.
  p.setPen(QPen(widgets::ThemeColors::light().accent, 3 / s));
  p.setBrush(Qt::NoBrush);
  p.drawRect(*shown);
  const QRectF box(shown->left() + 6 / s, shown->top() + 4 / s, 130 / s, 24 / s);
  p.fillRect(box, Qt::black);
  QFont font = p.font();
  font.setPixelSize(std::max(1, int(std::lround(14))));
  // The text is drawn unscaled to keep its 14 pixel height at any scale, so its box is converted
  // back to screen units by hand.
  p.resetTransform();
  p.setFont(font);
  p.setPen(Qt::white);
  const QRectF textBox(box.left() * s + 6, box.top() * s + 3, 124, 21);
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             QStringLiteral("%1 × %2").arg(std::lround(shown->width())).arg(std::lround(shown->height())));
  p.restore();
}

void CaptureOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::RightButton) {
    if (callbacks_.onCancel) callbacks_.onCancel();
    return;
  }
  const auto pt = imagePoint(event->position());
  if (!pt) return;
  dragging_ = true;
  dragStart_ = *pt;
  // The window under the pointer at the press is kept, so a click picks that one even if the
  // pointer drifts slightly before the release.
  pressCandidate_ = hover_;
  // The empty drag rectangle hides the hover frame, so the whole picture is dim until the pointer
  // moves.
  setShown(hover_, QRectF(*pt, QSizeF(0, 0)));
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent* event) {
  const auto pt = imagePoint(event->position());
  if (!pt) return;
  if (dragging_)
    setShown(hover_, rectFromPoints(dragStart_, *pt));
  else
    setShown(candidateAt(windows_, image_.size(), *pt), drag_);
}

void CaptureOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const auto pt = imagePoint(event->position());
  dragging_ = false;
  if (!pt) return;
  const QRectF r = rectFromPoints(dragStart_, *pt);
  // One long side is enough to count as a drag; only when both sides are short is it a click on
  // the pressed candidate.
  if (r.width() >= kMinDragSide || r.height() >= kMinDragSide) {
    // A drag along a line, or one beside the image, covers no whole row or column of
    // pixels: nothing could be annotated, copied or pinned, so it selects nothing and the
    // capture stays for the next drag.
    if (!wholePixelSelection(r, image_.size()).isEmpty() && callbacks_.onSelected) callbacks_.onSelected(r);
    return;
  }
  if (pressCandidate_) onClick(*pressCandidate_);
}

void CaptureOverlay::onClick(const QRectF& candidate) {
  const qint64 now = clock_();
  // The first click waits on the timer, and a second within the interval finishes at once instead.
  // One arriving exactly at the limit counts as a new first click.
  if (!lastClickAt_ || now - *lastClickAt_ >= kDoubleClickMs) {
    lastClickAt_ = now;
    clickTimer_.start();
    return;
  }
  // Forgetting the time makes a third quick click start a new pair rather than finish twice.
  lastClickAt_.reset();
  clickTimer_.stop();
  if (callbacks_.onQuickFinish) callbacks_.onQuickFinish(candidate);
}

void CaptureOverlay::keyPressEvent(QKeyEvent* event) {
  // A held key acts once; its repeats are swallowed.
  if (event->isAutoRepeat()) return;
  if (event->key() == Qt::Key_Escape) {
    if (callbacks_.onCancel) callbacks_.onCancel();
    return;
  }
  if (event->key() == Qt::Key_Return) {
    // Return takes the rectangle in play, the drag while one is running and otherwise the hovered
    // candidate. An empty one is ignored.
    const std::optional<QRectF> r = dragging_ ? drag_ : hover_;
    if (r && r->width() > 0 && r->height() > 0 && callbacks_.onQuickFinish) callbacks_.onQuickFinish(*r);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Nothing on the overlay shows the focus: a change of it repaints nothing (the default
// repaints the whole frame).
void CaptureOverlay::focusInEvent(QFocusEvent*) {}
void CaptureOverlay::focusOutEvent(QFocusEvent*) {}

void CaptureOverlay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes the keyboard focus on showing, so that Escape and Return reach keyPressEvent() without a
  // click first.
  setFocus(Qt::OtherFocusReason);
}

}  // namespace app::screenshot
