#include "app/widgets/controls/delayed_tooltip.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>

namespace app::widgets {

DelayedToolTip::DelayedToolTip(QWidget* target, int delayMs) : QObject(target), target_(target), delayMs_(delayMs) {
  timer_.setSingleShot(true);
  // A precise timer never fires before the delay has passed.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &DelayedToolTip::show);
  if (target) {
    target->setAttribute(Qt::WA_Hover);  // hover moves tell where the pointer is
    target->installEventFilter(this);
  }
}

bool DelayedToolTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return false;
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // the toolkit's own wake-up would show the tip a second time
    case QEvent::Enter:
      arm(static_cast<QEnterEvent*>(event)->globalPosition().toPoint());
      break;
    case QEvent::HoverMove:
      // The tip shows where the pointer is when the delay ends.
      globalPos_ = target_->mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint());
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      cancel();
      break;
    default:
      break;
  }
  return false;
}

void DelayedToolTip::arm(QPoint globalPos) {
  globalPos_ = globalPos;
  shown_ = false;
  timer_.start(delayMs_);
}

void DelayedToolTip::cancel() {
  timer_.stop();
  if (shown_) QToolTip::hideText();
  shown_ = false;
}

void DelayedToolTip::show() {
  if (!target_ || !target_->isVisible() || !target_->underMouse()) return;
  const QString text = target_->toolTip();
  if (text.isEmpty()) return;
  shown_ = true;
  QToolTip::showText(globalPos_, text, target_, target_->rect());
}

DelayedToolTip* setDelayedToolTip(QWidget* target, const QString& text, int delayMs) {
  target->setToolTip(text);
  return new DelayedToolTip(target, delayMs);
}

}  // namespace app::widgets
