/*
 * Lays out, paints and animates a row of text cells, with each cell's look driven by a progress
 * value from 0 to 1. A left press and release on the same cell emits changed() with a proposed
 * selection, and the highlight moves only when setSelected() brings a set that differs from the
 * current one. That call animates the cells whose progress is off its new target. Label weight
 * follows progress, so cell widths, the size hint and the ripple positions shift during an
 * animation and are recomputed through cellRect() instead of being cached.
 */
#include "app/widgets/controls/app_tab.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/widgets/controls/ink_ripple.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_tints.h"

namespace app::widgets {
namespace {

constexpr qreal kContainerRadius = 8;
constexpr qreal kContainerInset = 2;
constexpr qreal kCellRadius = 6;
constexpr qreal kCellPadX = 12;
constexpr qreal kCellPadY = 7;
constexpr int kAnimationMs = 120;

// The control points (0, 0) and (0.58, 1) are those of the CSS ease-out curve: quick at first,
// slowing to rest.
QEasingCurve easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

QColor lerp(const QColor& a, const QColor& b, qreal t) {
  auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
  return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                          float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

}  // namespace

AppTab::AppTab(QList<AppTabItem> items, QSet<QString> selected, bool allowEmpty, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), selected_(std::move(selected)), allowEmpty_(allowEmpty) {
  // cells_ runs parallel to items_ by index. Neither changes size after this, which is why the
  // animation callbacks can hold a plain index.
  cells_.resize(items_.size());
  for (int i = 0; i < items_.size(); ++i) {
    // The initial selection is set directly, so the strip first appears in its final state without
    // animating.
    cells_[i].progress = selected_.contains(items_[i].value) ? 1 : 0;
    cells_[i].ripple = new InkRipple(kCellRadius, QColor(), this);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // Must follow the loop: each cell's position depends on the progress of the cells before it, and
  // every ripple has to exist.
  placeRipples();
  tintRipples();
}

void AppTab::placeRipples() {
  for (int i = 0; i < items_.size(); ++i) cells_[i].ripple->setGeometry(cellRect(i).toAlignedRect());
}

void AppTab::tintRipples() {
  const QColor ink = ThemeTints::of(isDark(themeOf(this))).listHover;
  for (Cell& cell : cells_) cell.ripple->setColor(ink);
}

QSet<QString> AppTab::selectionAfterTap(const QSet<QString>& selected, const QString& value, bool allowEmpty) {
  // The whole set is cleared, not just the tapped value: with {a, b} selected, a tap on a gives {}
  // and not {b}.
  if (allowEmpty && selected.contains(value)) return {};
  return {value};
}

void AppTab::setSelected(const QSet<QString>& selected) {
  if (selected == selected_) return;
  selected_ = selected;
  for (int i = 0; i < items_.size(); ++i) animateTo(i, selected_.contains(items_[i].value) ? 1 : 0);
}

void AppTab::animateTo(int index, qreal target) {
  Cell& cell = cells_[index];
  // A running animation is replaced, and the new one starts from the current progress, so a
  // reversal midway does not jump. stop() does not emit finished(), so the old object has to be
  // scheduled for deletion here.
  if (cell.animation) {
    cell.animation->stop();
    cell.animation->deleteLater();
    cell.animation = nullptr;
  }
  // qFuzzyCompare() compares relatively and is useless against 0, so both sides are shifted by 1.
  // A cell already at its target gets no animation.
  if (qFuzzyCompare(cell.progress + 1, target + 1)) return;
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(cell.progress);
  animation->setEndValue(target);
  animation->setDuration(kAnimationMs);
  animation->setEasingCurve(easeOut());
  // Each step may change the label's weight and so its width, which is why the layout and the
  // ripples are refreshed along with the painting.
  connect(animation, &QVariantAnimation::valueChanged, this, [this, index](const QVariant& v) {
    cells_[index].progress = v.toReal();
    updateGeometry();
    placeRipples();
    update();
  });
  connect(animation, &QVariantAnimation::finished, this, [this, index, animation] {
    // Clears the slot only while it still holds this animation, so the pointer to a successor is
    // never lost.
    if (cells_[index].animation == animation) cells_[index].animation = nullptr;
    animation->deleteLater();
  });
  cell.animation = animation;
  animation->start();
}

// Rounding gives three weights: progress below 0.25 yields 400, from 0.25 to below 0.75 yields
// 500, and from 0.75 yields 600.
QFont AppTab::cellFont(qreal progress) const {
  const AppTheme& theme = themeOf(this);
  // The weight steps from 400 to 600 with the animation, as font weights do.
  const int weight = 400 + int(std::lround(progress * 2)) * 100;
  return AppTextStyle::tab(theme, std::nullopt, std::nullopt, weight).font(theme);
}

// Measured at progress 0 for every cell, so the height stays constant while weights animate.
qreal AppTab::cellHeight() const { return std::ceil(QFontMetricsF(cellFont(0)).height()) + 2 * kCellPadY; }

// Adds up the widths of the preceding cells, so a widening cell pushes the later ones right. A
// first label 30.2 px wide gives 31 + 24 = 55, spanning x from 2 to 57. An index out of range
// gives an empty rectangle.
QRectF AppTab::cellRect(int index) const {
  qreal x = kContainerInset;
  for (int i = 0; i < items_.size(); ++i) {
    const qreal w = std::ceil(QFontMetricsF(cellFont(cells_[i].progress)).horizontalAdvance(items_[i].label)) +
                    2 * kCellPadX;
    if (i == index) return {x, kContainerInset, w, cellHeight()};
    x += w;
  }
  return {};
}

QSize AppTab::sizeHint() const {
  const QRectF last = items_.isEmpty() ? QRectF(kContainerInset, kContainerInset, 0, cellHeight())
                                       : cellRect(int(items_.size()) - 1);
  return {int(std::ceil(last.right() + kContainerInset)), int(std::ceil(last.bottom() + kContainerInset))};
}

int AppTab::cellAt(QPointF pos) const {
  for (int i = 0; i < items_.size(); ++i) {
    // QRectF::contains() includes the edges, so a point on the border between two cells belongs to
    // the left one.
    if (cellRect(i).contains(pos)) return i;
  }
  return -1;
}

void AppTab::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  const bool dark = isDark(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  const QSize hint = sizeHint();
  p.setPen(Qt::NoPen);
  p.setBrush(theme.palette.surfaceContainerHighest);
  p.drawRoundedRect(QRectF(0, 0, hint.width(), hint.height()), kContainerRadius, kContainerRadius);

  const QColor selectedFill = dark ? QColor(255, 255, 255, 0x14) : QColor(Qt::white);
  // Same RGB as the fill with alpha 0, so the blend changes only opacity. Starting from
  // transparent black would pass through grey in the light theme.
  QColor clearFill = selectedFill;
  clearFill.setAlpha(0);
  for (int i = 0; i < items_.size(); ++i) {
    const qreal t = cells_[i].progress;
    const QRectF r = cellRect(i);
    if (t > 0) {
      if (!dark) {
        // Shadow: black at alpha 0x0D, 1 px down, blurred over about 2 px.
        p.setBrush(QColor(0, 0, 0, int(std::lround(0x06 * t))));
        // The blur is imitated by a fainter rectangle, one pixel larger on each side, under the
        // main shadow. Both fade in with t.
        p.drawRoundedRect(r.translated(0, 1).adjusted(-1, -1, 1, 1), kCellRadius + 1, kCellRadius + 1);
        p.setBrush(QColor(0, 0, 0, int(std::lround(0x0D * t))));
        p.drawRoundedRect(r.translated(0, 1), kCellRadius, kCellRadius);
      }
      p.setBrush(lerp(clearFill, selectedFill, t));
      p.drawRoundedRect(r, kCellRadius, kCellRadius);
    }
    p.setFont(cellFont(t));
    p.setPen(lerp(theme.palette.textSecondary, theme.palette.textPrimary, t));
    p.drawText(r.adjusted(kCellPadX, kCellPadY, -kCellPadX, -kCellPadY), Qt::AlignCenter, items_[i].label);
    p.setPen(Qt::NoPen);
  }
}

void AppTab::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = cellAt(event->position());
  // The ripple expects its own coordinates, so the offset uses the same toAlignedRect() that
  // placeRipples() used for its geometry.
  if (pressed_ >= 0) cells_[pressed_].ripple->press(event->position() - cellRect(pressed_).toAlignedRect().topLeft());
}

void AppTab::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const int pressed = pressed_;
  pressed_ = -1;
  if (pressed >= 0) cells_[pressed].ripple->letGo();
  // Releasing outside the pressed cell cancels the tap; the ripple has been let go by then.
  if (pressed < 0 || cellAt(event->position()) != pressed) return;
  emit changed(selectionAfterTap(selected_, items_[pressed].value, allowEmpty_));
}

void AppTab::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) {
    updateGeometry();
    placeRipples();
    tintRipples();
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace app::widgets
