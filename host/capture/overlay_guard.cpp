#include "host/capture/overlay_guard.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "host/native_log.h"
#include "host/platform/window_focus.h"

namespace host::capture {

namespace {

bool isPopupLike(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return type == Qt::Popup || type == Qt::ToolTip;
}

}  // namespace

OverlayGuard::OverlayGuard() = default;

OverlayGuard::~OverlayGuard() { end(); }

void OverlayGuard::begin(QWidget* overlay, bool holdKeyboard, std::function<void()> focusInside, QWidget* companion) {
  const bool wasActive = active();
  overlay_ = overlay;
  companion_ = companion;
  holdKeyboard_ = holdKeyboard;
  focusInside_ = std::move(focusInside);
  if (wasActive || !overlay) return;
  qApp->installEventFilter(this);
  focusConnection_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, &OverlayGuard::focusMoved);
}

void OverlayGuard::end() {
  if (!overlay_ && !focusConnection_) return;
  overlay_ = nullptr;
  companion_ = nullptr;
  focusInside_ = nullptr;
  if (qApp) qApp->removeEventFilter(this);
  disconnect(focusConnection_);
  focusConnection_ = {};
}

bool OverlayGuard::ownedByOverlay(const QWidget* w) const {
  if (!overlay_ || !w) return false;
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (p == overlay_) return true;
  return false;
}

bool OverlayGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Seen on the native window before any widget in it (once per press); a window that a
  // dialog blocks gets none.
  if (type == QEvent::MouseButtonPress && watched->isWindowType()) pressed(static_cast<QWindow*>(watched));
  if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->isWindow() && w != overlay_ && (isPopupLike(w) || ownedByOverlay(w))) {
      if (type == QEvent::Show)
        lift(w);  // sent before the window is mapped
      else if (takesBackOnHide(w))
        restoreLater();
    }
  }
  return false;
}

QWidget* OverlayGuard::ownedDialog() const {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() && ownedByOverlay(modal) ? modal : nullptr;
}

bool OverlayGuard::heldWithin(const QWindow* focus, bool anyPopup) const {
  if (!focus || !overlay_) return false;
  const auto holds = [focus](const QWidget* w) {
    const QWindow* top = w->windowHandle();
    return top && (top == focus || top->isAncestorOf(focus));
  };
  if (holds(overlay_)) return true;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (((anyPopup && isPopupLike(w)) || ownedByOverlay(w)) && holds(w)) return true;
  return false;
}

bool OverlayGuard::takesBackOnHide(const QWidget* w) const {
  // A tool tip never has the keyboard; a window of another owner is not ours to follow.
  if (w->windowType() == Qt::ToolTip || !ownedByOverlay(w)) return false;
  if (w->windowType() == Qt::Popup) {
    // Only a capture's grab goes with a closing popup. While a dialog is up, its popups
    // are the dialog's: the toolkit gives the keyboard back to the dialog.
    return holdKeyboard_ && !ownedDialog();
  }
  // A dialog or question that closes hands the focus on only when the keyboard was the
  // capture's: a capture holds it throughout, a pin edit while one of its windows has
  // the focus (the closing window's included, whose focus the toolkit has not yet let go).
  return holdKeyboard_ || heldWithin(QGuiApplication::focusWindow(), false);
}

void OverlayGuard::lift(QWidget* w) {
  if (QWindow* native = w->windowHandle()) {
    // A managed window would open beneath the overlay, whatever it asks the window
    // manager for; past the window manager it is stacked where it is raised.
    if (!isPopupLike(w) && !(native->flags() & Qt::X11BypassWindowManagerHint))
      native->setFlags(native->flags() | Qt::X11BypassWindowManagerHint);
  }
  w->raise();
}

void OverlayGuard::restoreLater() {
  if (restorePending_) return;
  restorePending_ = true;
  QTimer::singleShot(0, this, [this] {
    restorePending_ = false;
    restore();
  });
}

void OverlayGuard::focusMoved(QWindow* now) {
  // A capture keeps the focus: one that the window manager gives elsewhere (to the
  // window it picks when a window of ours closes) comes back.
  if (!holdKeyboard_ || !overlay_ || !overlay_->isVisible()) return;
  if (!heldWithin(now, true)) restoreLater();
}

void OverlayGuard::restore() {
  if (!overlay_ || !overlay_->isVisible() || QApplication::activePopupWidget()) return;
  if (QWidget* dialog = ownedDialog()) {
    // The dialog has the keyboard: the focus goes back to it (the window manager may have
    // handed it elsewhere when a window above closed), and the capture takes no grab from
    // it. A grab taken here would report the dialog's keys to the overlay, which the
    // dialog blocks.
    focusNow(dialog);
    return;
  }
  focusNow(overlay_);
  if (focusInside_) focusInside_();
  if (!holdKeyboard_) return;
  QWindow* native = overlay_->windowHandle();
  if (native && !native->setKeyboardGrabEnabled(true)) NativeLog("[ANNOTATE] keyboard grab refused");
}

void OverlayGuard::pressed(QWindow* window) {
  if (!overlay_ || !overlay_->isVisible()) return;
  const auto handleOf = [](const QWidget* w) { return w ? w->windowHandle() : nullptr; };
  QWidget* target = nullptr;
  if (window == handleOf(overlay_) || (companion_ && window == handleOf(companion_))) {
    target = overlay_;
  } else {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !isPopupLike(w) && ownedByOverlay(w) && window == handleOf(w)) target = w;
  }
  if (!target) return;
  // The window system's word: the toolkit may not yet know that another program took
  // the focus (a terminal the user clicked into).
  QWindow* native = handleOf(target);
  const std::optional<bool> has = native ? platform::hasFocusNow(uint64_t(target->winId())) : std::nullopt;
  if (has ? *has : QGuiApplication::focusWindow() == native) return;
  focusNow(target);
  // The toolkit may still count the window as focused from before, and then it would
  // take the window's activation for no change and leave no widget the keys.
  if (QApplication::activeWindow() != target) QApplication::setActiveWindow(target);
  if (target == overlay_ && focusInside_) focusInside_();
}

void OverlayGuard::focusNow(QWidget* target) {
  target->activateWindow();
  // Past the window manager, which may have handed the focus elsewhere meanwhile.
  if (target->windowHandle() && target->windowHandle()->isExposed()) platform::focusWindowNow(uint64_t(target->winId()));
}

}  // namespace host::capture
