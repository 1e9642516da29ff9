#pragma once
// The main window's title bar: 35 px, surface colour, a 1 px hairline at the bottom.
// From left to right: the drag area (logo, title; dragging anywhere in it moves the
// window), the profile button ("登录" beside the icon while logged out), the menu
// button, the window controls.

#include <QWidget>
#include <functional>

#include "app/core/window/window_manager_client.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::frame {

class HoverIconButton;
class WindowControls;

// The free part of the title bar: the logo and the title. A press with the left
// button starts a window move through the window manager.
class DragArea : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLeadingGap = 10;
  static constexpr int kLogoSize = 20;
  static constexpr int kLogoTitleGap = 8;
  static constexpr const char* kLogo = ":/assets/logo.svg";

  explicit DragArea(window::WindowManagerClient* windows, QWidget* parent = nullptr);
  const widgets::AppTheme& theme() const { return widgets::themeOf(this); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  window::WindowManagerClient* windows_;
};

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 35;
  static constexpr int kButtonGap = 8;
  static constexpr const char* kProfileIcon = ":/assets/icons/titlebar/ic_profile.svg";
  static constexpr const char* kMenuIcon = ":/assets/icons/titlebar/ic_menu.svg";

  // `windows` may be null (no host); it must outlive the title bar.
  explicit TitleBar(window::WindowManagerClient* windows, QWidget* parent = nullptr);
  // The login state shown by the profile button.
  void setLoggedIn(bool loggedIn);
  const widgets::AppTheme& theme() const { return widgets::themeOf(this); }

  // The profile button opens the account dialog (profile when logged in, login
  // otherwise); the menu button opens the top-right menu under itself (the anchor).
  void setProfileAction(std::function<void()> action);
  void setMenuAction(std::function<void(QWidget* anchor)> action);

  DragArea* dragArea() const { return drag_; }
  HoverIconButton* profileButton() const { return profile_; }
  HoverIconButton* menuButton() const { return menu_; }
  WindowControls* windowControls() const { return controls_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  DragArea* drag_;
  HoverIconButton* profile_;
  HoverIconButton* menu_;
  WindowControls* controls_;
  std::function<void()> profileAction_;
  std::function<void(QWidget*)> menuAction_;
};

}  // namespace app::frame
