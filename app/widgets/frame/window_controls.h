#pragma once
// The three window buttons at the right end of the title bar: minimise, maximise /
// restore and close (which only hides the window; the app keeps running in the tray).
// Each button is 50 x 34 with a 14 px icon; the row sits 1 px above its slot.
//
// The maximised flag follows the window: it is asked on creation and after every
// resize, and the window manager's maximise / unmaximise events set it, so a window
// maximised or restored by other means shows the right icon.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/core/window/window_manager_client.h"
#include "app/widgets/frame/tap_widget.h"

namespace app::frame {

class WinBtn : public TapWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 50;
  static constexpr int kHeight = 34;
  static constexpr int kIconSize = 14;

  WinBtn(QString iconPath, int iconOffsetY, bool isClose, std::function<void()> action, QWidget* parent = nullptr);
  void setIcon(const QString& iconPath);
  const QString& iconPath() const { return iconPath_; }

  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped() override;

 private:
  QString iconPath_;
  int iconOffsetY_;
  bool isClose_;
  std::function<void()> action_;
};

class WindowControls : public QWidget, public window::WindowListener {
  Q_OBJECT
 public:
  static constexpr const char* kMinimizeIcon = ":/assets/icons/titlebar/win_minimize.svg";
  static constexpr const char* kMaximizeIcon = ":/assets/icons/titlebar/win_maximize.svg";
  static constexpr const char* kRestoreIcon = ":/assets/icons/titlebar/win_restore.svg";
  static constexpr const char* kCloseIcon = ":/assets/icons/titlebar/win_close.svg";

  // `windows` may be null (no host: the buttons do nothing); it must outlive the controls.
  explicit WindowControls(window::WindowManagerClient* windows, QWidget* parent = nullptr);
  ~WindowControls() override;
  bool isMaximized() const { return maximized_; }

  WinBtn* minimizeButton() const { return minimize_; }
  WinBtn* maximizeButton() const { return maximize_; }
  WinBtn* closeButton() const { return close_; }

  // The maximise button's action: flips the flag and the icon at once, then asks the
  // window to maximise or to restore.
  void toggleMaximize();

  // window::WindowListener
  void onWindowMaximize() override;
  void onWindowUnmaximize() override;
  void onWindowResize() override;

 private:
  void setMaximized(bool maximized);
  void refreshMaximized();

  window::WindowManagerClient* windows_;
  WinBtn* minimize_;
  WinBtn* maximize_;
  WinBtn* close_;
  bool maximized_ = false;
  quint64 stateStamp_ = 0;  // counts the states set: an answer older than the last one is dropped
};

}  // namespace app::frame
