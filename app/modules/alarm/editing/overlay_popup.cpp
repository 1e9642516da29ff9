/*
 * Lays a child widget over a whole window and centres the content in it. show() creates the layer,
 * an event filter on the window places it again on each resize, and a press outside the content
 * dismisses it. The layer deletes itself and its content through closePopup().
 */
#include "app/modules/alarm/editing/overlay_popup.h"

#include <QEvent>
#include <QMouseEvent>

namespace app::alarm::editing {

OverlayPopup* OverlayPopup::show(QWidget* context, QWidget* content, std::function<void()> onDismiss) {
  auto* popup = new OverlayPopup(context->window(), content, std::move(onDismiss));
  // Qualified because the static show() hides QWidget's.
  popup->QWidget::show();
  popup->raise();
  content->setFocus();
  return popup;
}

OverlayPopup::OverlayPopup(QWidget* window, QWidget* content, std::function<void()> onDismiss)
    : QWidget(window), content_(content), onDismiss_(std::move(onDismiss)) {
  setAttribute(Qt::WA_NoSystemBackground);
  content_->setParent(this);
  content_->adjustSize();
  window->installEventFilter(this);
  place();
}

void OverlayPopup::place() {
  setGeometry(parentWidget()->rect());
  const QSize s = content_->size();
  content_->move(std::max(0, (width() - s.width()) / 2), std::max(0, (height() - s.height()) / 2));
}

bool OverlayPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void OverlayPopup::mousePressEvent(QMouseEvent* event) {
  if (!content_->geometry().contains(event->position().toPoint())) dismiss();
}

void OverlayPopup::dismiss() {
  // Taken out first, since closePopup() clears the member; called directly, closePopup() reports
  // nothing.
  auto cb = std::move(onDismiss_);
  onDismiss_ = nullptr;
  closePopup();
  if (cb) cb();
}

void OverlayPopup::closePopup() {
  onDismiss_ = nullptr;
  hide();
  deleteLater();
}

}  // namespace app::alarm::editing
