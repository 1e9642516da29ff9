#include "app/modules/home/topbar/marquee_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace home {

MarqueeText::MarqueeText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(1000);
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this] {
    const int px = int(std::floor(offset() * devicePixelRatioF()));
    if (px == lastDevicePx_) return;
    lastDevicePx_ = px;
    update();
  });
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
  if (t == measuredText_ && b == measuredBox_) return;
  measuredText_ = t;
  measuredBox_ = b;
  if (animationsEnabled_ && b < t) {
    timing_ = marqueeTiming(t, b, font_.pixelSize() > 0 ? font_.pixelSize() : font_.pointSizeF());
    animation_.stop();
    animation_.setDuration(timing_.cycleMs);
    lastDevicePx_ = -1;
    animation_.start();
  } else if (animation_.state() != QAbstractAnimation::Stopped || animation_.currentTime() != 0) {
    animation_.stop();
    animation_.setCurrentTime(0);
    timing_ = MarqueeTiming();
  }
}

double MarqueeText::offset() const {
  if (!animating()) return 0;
  return timing_.offsetAt(animation_.currentValue().toDouble());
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
  if (rendered_.isNull() || !qFuzzyCompare(rendered_.devicePixelRatio(), dpr)) {
    const QFontMetricsF fm(font_);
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
  p.drawPixmap(QPointF(-std::floor(offset() * dpr) / dpr, 0), rendered_);
}

}  // namespace home
