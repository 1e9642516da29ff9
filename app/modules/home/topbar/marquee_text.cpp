/*
 * Draws one line of text, cut with an ellipsis or, when it is wider than the widget and animations
 * are on, scrolling in a repeating cycle. measure decides between the two after a resize or
 * restyle and calls start or stop. While running, the position follows from the elapsed time
 * alone, and step sleeps until the next visible change instead of ticking at a fixed rate.
 * Painting only shifts a prepared pixmap.
 */
#include "app/modules/home/topbar/marquee_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace app::home {

MarqueeText::MarqueeText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stepTimer_.setSingleShot(true);
  stepTimer_.setTimerType(Qt::PreciseTimer);
  connect(&stepTimer_, &QTimer::timeout, this, &MarqueeText::step);
  clock_.start();
  setAccessibleName(text);
}

double MarqueeText::naturalWidth() const { return QFontMetricsF(font_).horizontalAdvance(text_); }

QSize MarqueeText::sizeHint() const {
  return QSize(int(std::ceil(naturalWidth())), int(std::ceil(QFontMetricsF(font_).height())));
}

void MarqueeText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  restyle();
}

void MarqueeText::setStyle(const QFont& font, const QColor& color) {
  if (font == font_ && color == color_) return;
  font_ = font;
  color_ = color;
  restyle();
}

void MarqueeText::setAnimationsEnabled(bool enabled) {
  if (enabled == animationsEnabled_) return;
  animationsEnabled_ = enabled;
  restyle();
}

void MarqueeText::restyle() {
  measuredText_ = 0;  // measure again at the next layout
  // The pixmap holds the old text, font and colour, so the next scrolling paint has to draw it
  // again.
  rendered_ = QPixmap();
  updateGeometry();
  measure(width());
  update();
}

void MarqueeText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  measure(width());
}

void MarqueeText::measure(int boxWidth) {
  if (boxWidth <= 0) return;
  const double t = naturalWidth();
  const double b = boxWidth;
  // Same text and box widths: a running scroll goes on instead of jumping back to its start.
  if (t == measuredText_ && b == measuredBox_) return;
  measuredText_ = t;
  measuredBox_ = b;
  // Text exactly as wide as the box does not scroll.
  if (animationsEnabled_ && b < t) {
    // pixelSize is -1 for a font set in points, so the point size is used then.
    timing_ = marqueeTiming(t, b, font_.pixelSize() > 0 ? font_.pixelSize() : font_.pointSizeF());
    start();
  } else if (running_) {
    stop();
  }
}

void MarqueeText::start() {
  running_ = true;
  timeBase_ = clock_.elapsed();
  // -1 differs from the pixel of unscrolled text, so the step below repaints at once.
  lastDevicePx_ = -1;
  step();
}

void MarqueeText::stop() {
  running_ = false;
  stepTimer_.stop();
  timing_ = MarqueeTiming();
  update();
}

int MarqueeText::currentTimeMs() const {
  if (!running_ || timing_.cycleMs <= 0) return 0;
  // With a cycle of 10000 ms, 12500 ms after the start gives 2500.
  return int((clock_.elapsed() - timeBase_) % timing_.cycleMs);
}

void MarqueeText::setCurrentTimeMs(int ms) {
  if (!running_) return;
  // Moves the base, not the clock: at a reading of 9000, asking for 2500 sets the base to 6500.
  timeBase_ = clock_.elapsed() - ms;
  step();
}

double MarqueeText::offset() const {
  if (!running_ || timing_.cycleMs <= 0) return 0;
  return timing_.offsetAt(double(currentTimeMs()) / timing_.cycleMs);
}

void MarqueeText::step() {
  if (!running_) return;
  const qreal dpr = devicePixelRatioF();
  // Counts in device pixels: an offset of 10.4 at ratio 2 is 20.8, so pixel 20. Smaller movements
  // cause no repaint.
  const int px = int(std::floor(offset() * dpr));
  if (px != lastDevicePx_) {
    lastDevicePx_ = px;
    update();
  }
  // The next wake-up: the end of a hold, or the moment the text has moved one more
  // device pixel.
  const int t = currentTimeMs();
  const int headEnd = 2000, scrollEnd = 2000 + timing_.scrollMs;
  int next;
  if (t < headEnd) {
    next = headEnd;
  } else if (t < scrollEnd && timing_.travel > 0) {
    // For example, 200 px of travel at ratio 2 in 8000 ms makes 400 device pixels of 20 ms. At
    // pixel 9 the next wake-up is 2000 + 10 * 20 = 2200 ms.
    const double pixelMs = double(timing_.scrollMs) / (timing_.travel * dpr);
    next = std::min(scrollEnd, headEnd + int(std::ceil((px + 1) * pixelMs)));
  } else {
    // Nothing moves after the scroll, so one sleep reaches the end of the cycle, where the time
    // wraps to 0.
    next = timing_.cycleMs;
  }
  // Rounding can put the target at or before the present time; at least 1 ms avoids a timer that
  // fires without pause.
  stepTimer_.start(std::max(1, next - t));
}

void MarqueeText::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  const QRect box = rect();
  if (!animating()) {
    p.setFont(font_);
    p.setPen(color_);
    const QFontMetricsF fm(font_);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, box.width()));
    return;
  }
  const qreal dpr = devicePixelRatioF();
  // Rendered once and reused for each frame; a move to a screen with another pixel ratio makes it
  // anew, so the text stays sharp.
  if (rendered_.isNull() || !qFuzzyCompare(rendered_.devicePixelRatio(), dpr)) {
    const QFontMetricsF fm(font_);
    // Wider than the measured advance, to leave room for ink that reaches past it.
    const QSize size(int(std::ceil(measuredText_ + timing_.inkSlack)) + 2, box.height());
    rendered_ = QPixmap(size * dpr);
    rendered_.setDevicePixelRatio(dpr);
    rendered_.fill(Qt::transparent);
    QPainter rp(&rendered_);
    rp.setFont(font_);
    rp.setPen(color_);
    rp.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }
  p.setClipRect(box);
  // Rounded down to a device pixel just as in step: 10.4 at ratio 2 draws at -10, so the glyphs
  // are not blurred by a fractional shift.
  p.drawPixmap(QPointF(-std::floor(offset() * dpr) / dpr, 0), rendered_);
}

}  // namespace app::home
