/*
 * Reduces mouse, enter, leave and hide events to a hover flag, a press flag and a call to
 * tapped(). Buttons other than the left go to QWidget.
 */
#include "app/widgets/frame/tap_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace app::frame {

TapWidget::TapWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void TapWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
  event->accept();
}

void TapWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Cleared before tapped() runs, so the handler already sees isPressed() as false.
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  event->accept();
  // Qt keeps sending mouse events to the pressed widget, so a release may lie outside it.
  if (wasPressed && rect().contains(event->position().toPoint())) tapped();
}

void TapWidget::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void TapWidget::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  update();
  QWidget::leaveEvent(event);
}

void TapWidget::hideEvent(QHideEvent* event) {
  hovered_ = false;
  pressed_ = false;
  QWidget::hideEvent(event);
}

}  // namespace app::frame
