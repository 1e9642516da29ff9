#pragma once
// The one page of the main window: the title bar across the top, the side navigation
// down the left and, beside it, the module page of the navigation index. The page is
// built afresh whenever the index changes; a module page
// keeps nothing across a switch except what it holds in shared state.
// The module page keeps its own least size, what its panes and content need (the home
// board: the extent of its cards; a row of panes: each pane's least): in a smaller room
// it scrolls, so that every part stays in reach, and where it fits it shows no scroll
// bar. Each page opens at its own start.

#include <QPointer>
#include <QWidget>

class QScrollArea;

#include "app/core/window/window_manager_client.h"
#include "app/widgets/frame/home_nav_index.h"
#include "app/widgets/frame/page_registry.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::frame {

class SideNav;
class TitleBar;

class HomePage : public QWidget {
  Q_OBJECT
 public:
  // `navIndex` and `windows` (may be null) must outlive the page; `pages` are the
  // navigation's pages in their order.
  HomePage(HomeNavIndex& navIndex, PageRegistry pages, window::WindowManagerClient* windows,
           QWidget* parent = nullptr);
  const widgets::AppTheme& theme() const { return widgets::themeOf(this); }

  TitleBar* titleBar() const { return titleBar_; }
  SideNav* sideNav() const { return sideNav_; }
  // The module page shown now.
  QWidget* currentPage() const { return page_; }
  // The scroll area the module page sits in.
  QScrollArea* pageScroll() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPage(int index);
  void applyScrollBarTheme();

  HomeNavIndex& navIndex_;
  PageRegistry pages_;
  TitleBar* titleBar_;
  SideNav* sideNav_;
  QScrollArea* pageScroll_;
  QWidget* content_;
  QPointer<QWidget> page_;
};

}  // namespace app::frame
