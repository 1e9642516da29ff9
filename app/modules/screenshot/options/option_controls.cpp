/*
 * Implements the mouse handling and painting of the option bar controls. OptionControl turns
 * pointer events into hover and press state and calls the owner's callbacks; subclasses react
 * through hoverChanged(), which picks a new target for an AnimatedColor. That colour repaints its
 * widget on each animation step, and paintEvent() reads the current value. Taps do not change a
 * control's shown state: the owner does so through setters such as setSelected(), setOpen() and
 * setText().
 */
#include "app/modules/screenshot/options/option_controls.h"

#include "app/modules/screenshot/options/option_glyphs.h"
#include "app/widgets/theme/icon_font.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace app::screenshot {

double wheelDistance(const QWheelEvent* event) {
  // Qt counts away from the user as positive.
  if (event->angleDelta().y() != 0) return -event->angleDelta().y();
  // Used only when the vertical angle is zero. A notch of 120 away from the user comes out as -120
  // from the branch above.
  return -event->pixelDelta().y();
}

// The animation is a child of the owner, which deletes it. The handler captures this object, so it
// must live as a member of that owner and must not be moved or copied.
AnimatedColor::AnimatedColor(QWidget* owner) : owner_(owner), animation_(new QVariantAnimation(owner)) {
  animation_->setDuration(90);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation_, &QVariantAnimation::valueChanged, owner, [this](const QVariant& v) {
    value_ = v.value<QColor>();
    owner_->update();
  });
}

void AnimatedColor::setTarget(const QColor& target, bool animate) {
  // A repeated target must not restart a running fade, or frequent calls would keep it from
  // finishing.
  if (target == target_ && (animation_->state() == QAbstractAnimation::Running || value_ == target)) return;
  target_ = target;
  // Stopping first keeps an older fade from overwriting a value that is set directly below.
  animation_->stop();
  // A hidden owner has no fade to show, so it takes the final colour at once and appears with it.
  if (!animate || !owner_->isVisible()) {
    value_ = target;
    owner_->update();
    return;
  }
  // A transparent end keeps its hue so the fade does not pass through black.
  QColor from = value_.alpha() == 0 ? QColor(target.red(), target.green(), target.blue(), 0) : value_;
  // Fading opaque blue (0, 0, 255) to transparent black ends at (0, 0, 255, 0), so only the alpha
  // changes. value_ can thus differ from target_ after a fade even though both are invisible.
  QColor to = target.alpha() == 0 ? QColor(value_.red(), value_.green(), value_.blue(), 0) : target;
  animation_->setStartValue(from);
  animation_->setEndValue(to);
  animation_->start();
}

OptionControl::OptionControl(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
}

void OptionControl::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  // Hover colours depend on the theme, so subclasses must choose their target again even though
  // the pointer has not moved.
  hoverChanged();
  update();
}

QRect OptionControl::windowRect() const {
  if (!isVisible() && !parentWidget()) return QRect();
  return QRect(mapTo(window(), QPoint(0, 0)), size());
}

void OptionControl::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  hoverChanged();
  update();
  // Without a label neither the enter nor the leave call is made; with one, leaving sends an empty
  // label so that the owner can hide the tip.
  if (hoverTip_ && label_) hoverTip_(label_, windowRect());
}

void OptionControl::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  // A press is forgotten on leaving, so a later release over the control does not count as a tap.
  pressed_ = false;
  hoverChanged();
  update();
  if (hoverTip_ && label_) hoverTip_(std::nullopt, windowRect());
}

void OptionControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void OptionControl::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs a left press recorded here and a left release inside the control; dragging off
  // before releasing cancels it.
  const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // Called last, with the press already cleared, so a handler that changes this control finds it
  // at rest.
  if (tap && onTap_) onTap_();
}

void OptionControl::wheelEvent(QWheelEvent* event) {
  // Accepted even when nothing is reported, so the wheel does not also scroll a parent.
  event->accept();
  const double dy = wheelDistance(event);
  if (dy != 0 && onWheel_) onWheel_(dy);
}

// --- OptionButton

OptionButton::OptionButton(GlyphFn glyph, QWidget* parent) : OptionControl(parent), glyph_(std::move(glyph)), bg_(this) {
  setFixedSize(34, 36);
  // Set without a fade so that the first paint has a valid colour.
  bg_.setTarget(background(), false);
}

QColor OptionButton::background() const {
  // Selection is tested before hover, so a selected button stays blue under the pointer.
  if (selected_) return OptionColors::selected();
  if (hovered()) return OptionColors::hover(dark());
  return QColor(0, 0, 0, 0);
}

void OptionButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  bg_.setTarget(background());
  // The background fades, but the glyph switches colour at once through selected_, so it needs its
  // own repaint.
  update();
}

void OptionButton::setGlyph(GlyphFn glyph) {
  glyph_ = std::move(glyph);
  update();
}

void OptionButton::hoverChanged() { bg_.setTarget(background()); }

void OptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), bg_.value());
  if (glyph_) glyph_(p, QRectF(rect()), selected_);
}

// --- ColorSwatch

namespace {
QColor swatchBorder(bool hovered, bool dark) {
  if (!hovered) return QColor(0xA8, 0xAD, 0xB4);
  return OptionColors::triangle(dark);
}
}  // namespace

ColorSwatch::ColorSwatch(QRgb color, QWidget* parent) : OptionControl(parent), color_(color), border_(this) {
  setFixedSize(16, 14);
  border_.setTarget(swatchBorder(false, dark()), false);
}

void ColorSwatch::hoverChanged() { border_.setTarget(swatchBorder(hovered(), dark())); }

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border_.value(), 1));
  p.setBrush(QColor::fromRgba(color_));
  // The half-pixel offset puts the 1 px border on whole pixels: it covers x 2 to 14 and y 1 to 13,
  // a 12 x 12 square.
  p.drawRoundedRect(QRectF(2.5, 1.5, 11, 11), 2, 2);
}

// --- MoreColorButton

MoreColorButton::MoreColorButton(QWidget* parent) : OptionControl(parent), tint_(this) {
  setFixedSize(26, 26);
  tint_.setTarget(QColor(0, 0, 0, 0), false);
}

void MoreColorButton::setColor(QRgb color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void MoreColorButton::hoverChanged() { tint_.setTarget(hovered() ? OptionColors::hover(dark()) : QColor(0, 0, 0, 0)); }

void MoreColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 4, 4);
  p.fillPath(shape, QColor::fromRgba(color_));
  p.save();
  // The clip keeps the rainbow triangle inside the rounded corner. It is lifted before the tint,
  // which covers paint colour and rainbow alike, and before the border, whose outer half it would
  // cut off.
  p.setClipPath(shape);
  paintRainbowCorner(p, QRectF(width() - 12, height() - 12, 12, 12));
  p.restore();
  p.fillPath(shape, tint_.value());
  p.setPen(QPen(OptionColors::line(dark()), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

// --- ArrowDropdownButton

ArrowDropdownButton::ArrowDropdownButton(QWidget* parent) : OptionControl(parent), bg_(this) {
  setFixedSize(52, 36);
  setLabel(QStringLiteral("箭头样式"));
  bg_.setTarget(QColor(0, 0, 0, 0), false);
}

void ArrowDropdownButton::setArrowStyle(ArrowStyle style) {
  if (style == style_) return;
  style_ = style;
  update();
}

void ArrowDropdownButton::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  // The tint follows the menu and not the pointer, since hoverChanged() is not overridden here. No
  // update() is needed because AnimatedColor repaints the button.
  bg_.setTarget(open ? OptionColors::hover(dark()) : QColor(0, 0, 0, 0));
}

void ArrowDropdownButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), bg_.value());
  // glyph 24 x 16, 2 px, triangle 14 px: 40 px centred
  const double left = (width() - 40) / 2.0;
  // At 52 px wide, left is 6: the glyph spans 6 to 30 and the triangle 32 to 46.
  paintArrowGlyph(p, QRectF(left, (height() - 16) / 2.0, 24, 16), style_, Qt::black);
  paintDropTriangle(p, QRectF(left + 26, (height() - 14) / 2.0, 14, 14), 14, OptionColors::triangle(dark()));
}

// --- TextCombo

TextCombo::TextCombo(int width, QWidget* parent) : OptionControl(parent) { setFixedSize(width, 24); }

void TextCombo::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void TextCombo::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  update();
}

// Shared by measuring and drawing; with different fonts the elided text would not match its room.
QFont TextCombo::labelFont() const {
  QFont f = font();
  f.setPixelSize(14);
  return f;
}

QString TextCombo::shownText() const {
  // 8 px inside at each side and a 15 px triangle at the right
  const double room = width() - 16 - 15;
  return QFontMetricsF(labelFont()).elidedText(text_, Qt::ElideRight, room);
}

void TextCombo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xAB, 0xAB, 0xAB), 1));
  p.setBrush(open_ ? QColor(0xE8, 0xEF, 0xFB) : QColor(Qt::white));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setFont(labelFont());
  p.setPen(OptionColors::text());
  p.drawText(QRectF(8, 0, width() - 16 - 15, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             shownText());
  paintDropTriangle(p, QRectF(width() - 8 - 15, (height() - 15) / 2.0, 15, 15), 15, QColor(0x9E, 0x9E, 0x9E));
}

// --- OptionSeparator

OptionSeparator::OptionSeparator(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) { setFixedSize(9, 18); }

void OptionSeparator::setDark(bool dark) {
  dark_ = dark;
  update();
}

void OptionSeparator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(4, 0, 1, 18), OptionColors::line(dark_));
}

}  // namespace app::screenshot
