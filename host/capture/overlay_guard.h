#pragma once
// What the annotate window opens over itself stays usable. The window is
// override-redirect and always on top, so no window manager can stack another window
// above it: while it shows, every window it owns (the save dialog, the dialog's
// questions) is taken past the window manager too and raised above it, as popups and
// tool tips are. When such a window closes while the keyboard is the overlay's, the
// focus goes back to the window below it (the next question or dialog, else the
// annotate window): the window manager hands the focus that a closed window leaves to a
// window of its own choice. A capture holds the keyboard grab while no dialog of its own
// is up, and takes it again when a popup of its own closes (a closing popup lets the
// grab go); while a dialog is up the keyboard is the dialog's, with its popups. Tool
// tips and windows of other owners never move the focus.
// The overlay is past the window manager, so nothing focuses it on a click: a button
// press in the overlay, or in a companion window that works for it (the pin toolbar,
// which never takes the focus itself), gives the overlay the focus and the keyboard,
// and a press in a window the overlay opened gives that window the focus.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace host::capture {

class OverlayGuard : public QObject {
 public:
  OverlayGuard();
  ~OverlayGuard() override;

  // From now on the overlay keeps what it opens above itself. `holdKeyboard`: a
  // capture, which has the keyboard and the focus for as long as it shows.
  // `focusInside` gives the keyboard focus to the right widget inside the overlay.
  // A press in `companion` gives the overlay the keyboard as a press in it does.
  void begin(QWidget* overlay, bool holdKeyboard, std::function<void()> focusInside, QWidget* companion = nullptr);
  void end();
  bool active() const { return overlay_ != nullptr; }

  // The focus back to the dialog the overlay opened, else to the overlay and for a
  // capture the keyboard again. Nothing while a popup is open (its close comes back
  // here) or when the overlay is gone.
  void restore();
  // Whether `w` is a window the overlay opened (its owner chain leads to the overlay).
  bool ownedByOverlay(const QWidget* w) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lift(QWidget* w);
  void restoreLater();
  void focusMoved(QWindow* now);
  // Whether the close of `w` (a window shown above the overlay) gives the focus, and for
  // a capture the keyboard, back.
  bool takesBackOnHide(const QWidget* w) const;
  // The dialog the overlay opened that is up (modal), if any.
  QWidget* ownedDialog() const;
  // `focus` is the overlay or a window it opened (or, with `anyPopup`, any popup or tool
  // tip of the program).
  bool heldWithin(const QWindow* focus, bool anyPopup) const;
  void focusNow(QWidget* target);
  // A button press in `window`: the overlay, a window it opened or the companion that
  // lacks the focus takes it.
  void pressed(QWindow* window);

  QPointer<QWidget> overlay_;
  QPointer<QWidget> companion_;
  bool holdKeyboard_ = false;
  bool restorePending_ = false;
  std::function<void()> focusInside_;
  QMetaObject::Connection focusConnection_;
};

}  // namespace host::capture
