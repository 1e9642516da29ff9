#pragma once
// The notification-area icon of the main window with its two-entry menu
// ("显示主界面", "退出"). A left click asks to show the window; a right click opens
// the menu, at most once per kTrayMenuDebounceMs. The icon needs a tray host (an
// XEmbed system tray or a StatusNotifier host); without one the program runs on
// without icon, and the icon appears when a tray host starts later.

#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace host {

inline constexpr int64_t kTrayMenuDebounceMs = 200;
inline constexpr int kTrayMenuShow = 1;  // "显示主界面"
inline constexpr int kTrayMenuQuit = 2;  // "退出"

// The menu's debounce: a request is accepted when at least kTrayMenuDebounceMs
// passed since the last accepted one (the first time counted from 0).
class TrayMenuDebounce {
 public:
  bool accept(int64_t nowMs) {
    if (nowMs - lastAcceptedMs_ < kTrayMenuDebounceMs) return false;
    lastAcceptedMs_ = nowMs;
    return true;
  }

 private:
  int64_t lastAcceptedMs_ = 0;
};

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  // `nowMs`: monotonic milliseconds (the system's uptime clock when not given).
  explicit TrayIcon(std::function<int64_t()> nowMs = {}, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Puts the icon in the tray; true when a tray host shows it now.
  bool add();
  // True while a tray host shows the icon.
  bool isShown() const;
  void remove();

  // A mouse event on the icon: Trigger (left click) or Context (right click).
  void handleActivation(QSystemTrayIcon::ActivationReason reason);

  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* icon() const { return icon_.get(); }

 signals:
  void leftClicked();
  void showRequested();
  void quitRequested();
  void menuShown();

 private:
  std::function<int64_t()> nowMs_;
  TrayMenuDebounce debounce_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace host
