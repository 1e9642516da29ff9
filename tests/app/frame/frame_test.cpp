// The main window's frame against a fake host window manager: the window buttons, the
// title-bar buttons' release rule, the maximise icon following the window, and the
// navigation switching between the pages of its registry. Renders the frame in both
// themes.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "app/core/window/window_manager_client.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/home_nav_index.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/page_registry.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/frame/window_controls.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"
#include "support/reference_image.h"
#include "support/screenshot.h"

using app::frame::HomeNavIndex;
using app::frame::HomePage;
using app::frame::WindowControls;
using app::widgets::AppTheme;
using testutil::drainEvents;
using testutil::waitUntil;
namespace wm = testhost::wm;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint local) {
  const QPointF global = w->mapToGlobal(QPointF(local));
  QMouseEvent e(type, QPointF(local), QPointF(local), global, Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint p) { mouse(w, QEvent::MouseButtonPress, p); }
void release(QWidget* w, QPoint p) { mouse(w, QEvent::MouseButtonRelease, p); }
void click(QWidget* w) {
  const QPoint c = w->rect().center();
  press(w, c);
  release(w, c);
}

// The main window's five navigation entries, each a placeholder except "schedule",
// whose factory records what it was told.
// The pages of the navigation; `least`, where given, is each page's own least size.
app::frame::PageRegistry testPages(std::vector<app::frame::PageContext>* scheduleBuilds = nullptr, QSize least = {}) {
  struct Entry {
    const char* id;
    const char* label;
    const char* icon;
  };
  constexpr Entry kEntries[] = {
      {"home", "首页", ":/assets/icons/nav/sb_home.svg"},
      {"schedule", "闹钟日程", ":/assets/icons/nav/sb_schedule.svg"},
      {"docs", "文档", ":/assets/icons/nav/sb_docs.svg"},
      {"phrases", "常用语", ":/assets/icons/nav/sb_phrases.svg"},
      {"screenshot", "截图", ":/assets/icons/nav/sb_screenshot.svg"},
  };
  app::frame::PageRegistry pages;
  for (const Entry& e : kEntries) {
    app::frame::PageFactory build = app::frame::placeholderPage;
    if (scheduleBuilds && QLatin1String(e.id) == QLatin1String("schedule"))
      build = [scheduleBuilds](const app::frame::PageContext& context) -> QWidget* {
        scheduleBuilds->push_back(context);
        return new QWidget;
      };
    if (least.isValid())
      build = [build = std::move(build), least](const app::frame::PageContext& context) {
        QWidget* page = build(context);
        page->setMinimumSize(least);
        return page;
      };
    pages.add(QString::fromUtf8(e.id), QString::fromUtf8(e.label), QString::fromUtf8(e.icon), std::move(build));
  }
  return pages;
}

// The frame of a main window inside a fake host.
struct Frame {
  explicit Frame(QSize pageLeast = {}) : windows(context.hostMessenger()), client(context.messenger()) {
    page = std::make_unique<HomePage>(nav, testPages(&scheduleBuilds, pageLeast), &client);
    page->resize(1366, 768);
  }
  bool hostGot(const char* method) {
    return waitUntil([&] { return windows.methods().contains(QString::fromUtf8(method)); });
  }
  WindowControls& controls() { return *page->titleBar()->windowControls(); }
  QString pageId() const { return page->currentPage() ? page->currentPage()->objectName() : QString(); }

  testhost::FakeEngineContext context;
  testhost::FakeWindowManager windows;
  app::window::WindowManagerClient client;
  HomeNavIndex nav;
  std::vector<app::frame::PageContext> scheduleBuilds;
  std::unique_ptr<HomePage> page;
};

TEST(WindowControlsTest, CloseHidesTheWindowAndNeverQuits) {
  Frame f;
  f.windows.visible = true;
  click(f.controls().closeButton());
  ASSERT_TRUE(f.hostGot(wm::kHide));
  EXPECT_FALSE(f.windows.visible);
  EXPECT_FALSE(f.windows.methods().contains(QString::fromUtf8(wm::kClose)));
}

TEST(WindowControlsTest, MinimiseAsksTheWindowToMinimise) {
  Frame f;
  click(f.controls().minimizeButton());
  EXPECT_TRUE(f.hostGot(wm::kMinimize));
}

TEST(WindowControlsTest, MaximiseButtonFlipsTheIconAtOnceThenAsksTheWindow) {
  Frame f;
  // The controls' first question reaches the host; its answer comes back on the turns after.
  ASSERT_TRUE(f.hostGot(wm::kIsMaximized));
  drainEvents();
  auto* button = f.controls().maximizeButton();
  EXPECT_EQ(button->iconPath(), WindowControls::kMaximizeIcon);
  click(button);
  // The icon flips before the host has answered anything.
  EXPECT_TRUE(f.controls().isMaximized());
  EXPECT_EQ(button->iconPath(), WindowControls::kRestoreIcon);
  ASSERT_TRUE(f.hostGot(wm::kMaximize));
  EXPECT_TRUE(f.windows.maximized);
  click(button);
  EXPECT_EQ(button->iconPath(), WindowControls::kMaximizeIcon);
  ASSERT_TRUE(f.hostGot(wm::kUnmaximize));
  EXPECT_FALSE(f.windows.maximized);
}

TEST(WindowControlsTest, MaximisedFromOutsideFlipsTheIcon) {
  Frame f;
  auto* button = f.controls().maximizeButton();
  // The controls' first question reaches the host; its answer comes back on the turns after.
  ASSERT_TRUE(f.hostGot(wm::kIsMaximized));
  drainEvents();
  // Window-manager events.
  f.windows.maximized = true;
  f.windows.sendEvent(wm::kEventMaximize);
  ASSERT_TRUE(waitUntil([&] { return f.controls().isMaximized(); }));
  EXPECT_EQ(button->iconPath(), WindowControls::kRestoreIcon);
  f.windows.maximized = false;
  f.windows.sendEvent(wm::kEventUnmaximize);
  ASSERT_TRUE(waitUntil([&] { return !f.controls().isMaximized(); }));
  EXPECT_EQ(button->iconPath(), WindowControls::kMaximizeIcon);
  // A resize makes the controls ask the window.
  f.windows.maximized = true;
  f.windows.sendEvent(wm::kEventResize);
  ASSERT_TRUE(waitUntil([&] { return f.controls().isMaximized(); }));
  EXPECT_EQ(button->iconPath(), WindowControls::kRestoreIcon);
}

// The user maximises before the window's answer to the controls' first question comes
// back: that older answer ("not maximised") does not turn the icon back.
TEST(WindowControlsTest, AnAnswerOlderThanAClickIsDropped) {
  Frame f;
  auto* button = f.controls().maximizeButton();
  click(button);
  ASSERT_TRUE(f.hostGot(wm::kMaximize));
  ASSERT_TRUE(f.hostGot(wm::kIsMaximized));
  testutil::waitUntil([] { return false; }, 300);  // the old answer has come back by now
  EXPECT_TRUE(f.controls().isMaximized());
  EXPECT_EQ(button->iconPath(), WindowControls::kRestoreIcon);
}

TEST(WindowControlsTest, StartsWithTheWindowsMaximisedState) {
  testhost::FakeEngineContext context;
  testhost::FakeWindowManager windows(context.hostMessenger());
  windows.maximized = true;
  app::window::WindowManagerClient client(context.messenger());
  WindowControls controls(&client);
  EXPECT_TRUE(waitUntil([&] { return controls.isMaximized(); }));
}

TEST(WindowControlsTest, AnAnswerAfterTheControlsWentIsDropped) {
  testhost::FakeEngineContext context;
  testhost::FakeWindowManager windows(context.hostMessenger());
  windows.maximized = true;
  app::window::WindowManagerClient client(context.messenger());
  { WindowControls controls(&client); }  // the isMaximized answer is still on its way
  drainEvents(20);
  SUCCEED();
}

TEST(WindowControlsTest, WindowButtonReleasedOutsideDoesNothing) {
  Frame f;
  auto* button = f.controls().closeButton();
  press(button, button->rect().center());
  EXPECT_TRUE(button->isPressed());
  release(button, QPoint(button->width() + 20, button->height() / 2));
  EXPECT_FALSE(button->isPressed());
  drainEvents(10);
  EXPECT_FALSE(f.windows.methods().contains(QString::fromUtf8(wm::kHide)));
}

TEST(TitleBarTest, IconButtonsActOnReleaseInsideOnly) {
  Frame f;
  int profile = 0, menu = 0;
  QWidget* anchor = nullptr;
  f.page->titleBar()->setProfileAction([&] { ++profile; });
  f.page->titleBar()->setMenuAction([&](QWidget* a) {
    ++menu;
    anchor = a;
  });
  struct Case {
    app::frame::HoverIconButton* button;
    int* count;
  };
  for (const Case& c : {Case{f.page->titleBar()->profileButton(), &profile},
                        Case{f.page->titleBar()->menuButton(), &menu}}) {
    SCOPED_TRACE(c.button->accessibleName().toStdString());
    const QPoint inside = c.button->rect().center();
    press(c.button, inside);
    EXPECT_EQ(*c.count, 0) << "nothing runs on press";
    release(c.button, QPoint(-5, inside.y()));
    EXPECT_EQ(*c.count, 0) << "a release outside runs nothing";
    release(c.button, inside);
    EXPECT_EQ(*c.count, 0) << "a release without a press runs nothing";
    press(c.button, inside);
    release(c.button, inside);
    EXPECT_EQ(*c.count, 1);
  }
  EXPECT_EQ(anchor, f.page->titleBar()->menuButton());
}

TEST(TitleBarTest, LoginLabelOnlyWhileLoggedOut) {
  Frame f;
  auto* profile = f.page->titleBar()->profileButton();
  EXPECT_EQ(profile->label(), QStringLiteral("登录"));
  const int loggedOutWidth = profile->sizeHint().width();
  f.page->titleBar()->setLoggedIn(true);
  EXPECT_TRUE(profile->label().isEmpty());
  EXPECT_EQ(profile->sizeHint(), QSize(30, 30));
  EXPECT_GT(loggedOutWidth, 30);
}

TEST(TitleBarTest, PressInTheDragAreaStartsAWindowMove) {
  Frame f;
  press(f.page->titleBar()->dragArea(), QPoint(200, 15));
  EXPECT_TRUE(f.hostGot(wm::kStartDragging));
}

TEST(TitleBarTest, Geometry) {
  Frame f;
  f.page->show();
  // Each once the layouts have run.
  auto* bar = f.page->titleBar();
  EXPECT_SOON_EQ(bar->geometry(), QRect(0, 0, 1366, 35));
  auto& c = f.controls();
  EXPECT_SOON_EQ(c.geometry(), QRect(1366 - 150, -1, 150, 34));
  EXPECT_SOON_EQ(c.closeButton()->size(), QSize(50, 34));
  auto* menu = bar->menuButton();
  auto* profile = bar->profileButton();
  EXPECT_SOON_EQ(menu->geometry().right() + 1, c.x());
  EXPECT_SOON_EQ(profile->geometry().right() + 1 + 8, menu->x());
  EXPECT_SOON_EQ(bar->dragArea()->width(), profile->x());
  EXPECT_SOON_EQ(f.page->sideNav()->geometry(), QRect(0, 35, 92, 768 - 35));
  const QWidget* pageArea = f.page->currentPage()->parentWidget();
  EXPECT_SOON_EQ(QRect(pageArea->mapTo(f.page.get(), QPoint(0, 0)), pageArea->size()), QRect(92, 35, 1366 - 92, 768 - 35));
}

TEST(SideNavTest, StartsOnTheHomeBoardWithTheFirstTileSelected) {
  Frame f;
  EXPECT_EQ(f.pageId(), QStringLiteral("home"));
  auto* nav = f.page->sideNav();
  const auto& theme = AppTheme::light();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nav->tile(i)->isSelected(), i == 0);
    EXPECT_EQ(nav->tile(i)->labelWeight(), i == 0 ? 700 : 400);
    EXPECT_EQ(nav->tile(i)->tileColor(), i == 0 ? theme.palette.secondary : theme.palette.textPrimary);
  }
}

TEST(SideNavTest, HoverTakesTheAccentColour) {
  Frame f;
  auto* tile = f.page->sideNav()->tile(3);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(tile, &enter);
  EXPECT_EQ(tile->tileColor(), AppTheme::light().palette.secondary);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tile, &leave);
  EXPECT_EQ(tile->tileColor(), AppTheme::light().palette.textPrimary);
}

TEST(SideNavTest, NavigationSwitchesPages) {
  Frame f;
  const char* ids[] = {"home", "schedule", "docs", "phrases", "screenshot"};
  for (int i : {2, 4, 1, 3, 0}) {
    SCOPED_TRACE(i);
    click(f.page->sideNav()->tile(i));
    EXPECT_EQ(f.nav.value(), i);
    EXPECT_EQ(f.pageId(), QString::fromUtf8(ids[i]));
    EXPECT_EQ(f.page->sideNav()->selectedIndex(), i);
    EXPECT_TRUE(f.page->currentPage()->isVisibleTo(f.page.get()));
  }
  // A page comes from its registered factory, which is told the page's id and label.
  ASSERT_EQ(f.scheduleBuilds.size(), 1u);
  EXPECT_EQ(f.scheduleBuilds[0].id, QStringLiteral("schedule"));
  EXPECT_EQ(f.scheduleBuilds[0].label, QStringLiteral("闹钟日程"));
  EXPECT_EQ(f.page->sideNav()->tile(1)->accessibleName(), QStringLiteral("闹钟日程"));
  // Another module writes the index.
  f.nav.set(2);
  EXPECT_EQ(f.pageId(), QStringLiteral("docs"));
  EXPECT_TRUE(f.page->sideNav()->tile(2)->isSelected());
  // Tapping the selected tile keeps the page as it is.
  QWidget* before = f.page->currentPage();
  click(f.page->sideNav()->tile(2));
  EXPECT_EQ(f.page->currentPage(), before);
  // An index outside the table shows no page and selects no tile.
  f.nav.set(9);
  EXPECT_EQ(f.page->currentPage(), nullptr);
  drainEvents();
}

TEST(SideNavTest, PageIdsFollowTheRegistrationOrder) {
  const auto pages = testPages();
  EXPECT_EQ(pages.idAt(0), QStringLiteral("home"));
  EXPECT_EQ(pages.idAt(4), QStringLiteral("screenshot"));
  EXPECT_EQ(pages.idAt(5), std::nullopt);
  EXPECT_EQ(pages.idAt(-1), std::nullopt);
  EXPECT_EQ(pages.build(5), nullptr);
}

// Renders the whole frame in both themes for people to look at, and guards the title
// bar and the navigation against layout changes.
// A page keeps its own least size and fills a larger room beside the navigation: it
// scrolls exactly where it is larger than the room in view, on each axis on its own.
// Its least size is its own only, whatever the window's minimum: a page that fits a
// work area less a desktop panel at 1.25 (1093 x 582) shows no scroll bar there.
TEST(SideNavTest, ThePageScrollsExactlyWhereItsOwnLeastSizeDoesNotFit) {
  Frame f;
  f.page->show();
  QScrollArea* scroll = f.page->pageScroll();
  ASSERT_NE(scroll, nullptr);
  const struct {
    QSize least, window;
    bool horizontal, vertical;
  } cases[] = {{{1100, 620}, {1920, 1080}, false, false}, {{1100, 620}, {1366, 768}, false, false},
               {{1100, 620}, {1366, 728}, false, false},  {{1100, 620}, {1093, 582}, true, true},
               {{1100, 620}, {1150, 900}, true, false},   {{1100, 620}, {1400, 600}, false, true},
               {{1100, 620}, {960, 540}, true, true},     {{600, 300}, {960, 540}, false, false},
               {{1200, 720}, {1366, 768}, false, false},  {{1200, 720}, {1366, 728}, false, true},
               {{1200, 720}, {1250, 900}, true, false},   {{600, 300}, {1366, 728}, false, false},
               {{600, 300}, {1366, 300}, false, true},    {{600, 300}, {1093, 582}, false, false},
               {{1000, 300}, {1093, 582}, false, false},  {{1002, 300}, {1093, 582}, true, false},
               {{1250, 300}, {1366, 768}, false, false},  {{1300, 300}, {1366, 768}, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.least.width()) + "x" + std::to_string(c.least.height()) + " in " +
                 std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()));
    ASSERT_NE(f.page->currentPage(), nullptr);
    f.page->currentPage()->setMinimumSize(c.least);
    f.page->resize(c.window);
    // The scroll area lays out on a later turn: wait until it holds the page as asserted.
    auto holds = [&] {
      const QWidget* p = f.page->currentPage();
      const QSize room = scroll->viewport()->size();
      return p && scroll->horizontalScrollBar()->isVisible() == c.horizontal &&
             scroll->verticalScrollBar()->isVisible() == c.vertical &&
             p->width() == std::max(c.least.width(), room.width()) &&
             p->height() == std::max(c.least.height(), room.height());
    };
    EXPECT_TRUE(testutil::waitUntil(holds));
    QWidget* page = f.page->currentPage();
    const QSize room = scroll->viewport()->size();
    EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.horizontal);
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.vertical);
    EXPECT_EQ(page->size(), c.least.expandedTo(room)) << "keeps its least size and fills the room";
    // Scrolled to the end, the page's bottom-right corner is in view.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(page->mapTo(scroll->viewport(), QPoint(page->width(), page->height())),
              QPoint(room.width(), room.height()));
    scroll->horizontalScrollBar()->setValue(0);
    scroll->verticalScrollBar()->setValue(0);
  }
}

// A page scrolled away from its start does not pass its scroll on: the next page opens
// at its own top-left corner, and so does the same page shown again.
TEST(SideNavTest, EachPageOpensAtItsOwnStart) {
  Frame f(QSize(1100, 620));
  f.page->resize(960, 540);
  f.page->show();
  QScrollArea* scroll = f.page->pageScroll();
  ASSERT_TRUE(waitUntil([&] { return scroll->horizontalScrollBar()->maximum() > 0 && scroll->verticalScrollBar()->maximum() > 0; }));
  for (int index : {2, 3, 1}) {
    SCOPED_TRACE(index);
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_GT(scroll->horizontalScrollBar()->value(), 0);
    click(f.page->sideNav()->tile(index));
    ASSERT_TRUE(waitUntil([&] { return f.page->currentPage() && f.page->currentPage()->isVisible(); }));
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(waitUntil([&] { return f.page->currentPage()->mapTo(scroll->viewport(), QPoint(0, 0)) == QPoint(0, 0); }))
        << "the page's start is in view";
  }
}

TEST(FrameScreenshotTest, LightAndDark) {
  for (bool dark : {false, true}) {
    Frame f;
    app::widgets::setThemeBrightness(f.page.get(), dark ? app::widgets::Brightness::dark
                                                        : app::widgets::Brightness::light);
    f.page->show();
    drainEvents();
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("frame_home_") + suffix, *f.page).isEmpty());
    // Hover the close button and the "文档" tile: the red close and the accent tile.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(f.controls().closeButton(), &enter);
    QApplication::sendEvent(f.page->sideNav()->tile(2), &enter);
    f.page->titleBar()->setLoggedIn(true);
    drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("frame_home_hover_") + suffix, *f.page).isEmpty());
    f.page->titleBar()->setLoggedIn(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.controls().closeButton(), &leave);
    QApplication::sendEvent(f.page->sideNav()->tile(2), &leave);
    drainEvents();
    EXPECT_TRUE(testutil::matchesReference(f.page->titleBar()->grab().toImage(),
                                           QStringLiteral("frame/title_bar_") + suffix));
    EXPECT_TRUE(testutil::matchesReference(f.page->sideNav()->grab().toImage(),
                                           QStringLiteral("frame/side_nav_") + suffix));
  }
}

}  // namespace
