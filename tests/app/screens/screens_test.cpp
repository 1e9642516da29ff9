// The main engine's screens: after start-up the view holds the app gate, which turns
// from the spinner to the home page; the side navigation's pages are built over the
// engine's services; the frame talks to the host's window manager; the theme follows
// the desktop's palette, and the text of every page, menu and dialog stands out in both
// themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "app/core/account/auth_controller.h"
#include "app/core/api/app_token_backends.h"
#include "app/core/api/token_store.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"
#include "app/main/app_main.h"
#include "app/main/main_pages.h"
#include "app/main/main_window_setup.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/modules/account/screens/login_dialogs.h"
#include "app/modules/account/screens/login_page.h"
#include "app/modules/account/screens/profile_dialog.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/screenshot/settings/screenshot_page.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/category_tile.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/widgets/controls/theme_fade.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/modules/settings/top_right_menu.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/frame/home_page.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_canvas.h"
#include "app/widgets/free_card/free_card.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/frame/window_controls.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/editor_popups.h"
#include "fake_api_server.h"
#include "support/desktop_palette.h"
#include "support/fake_motion_source.h"
#include "support/fake_host.h"
#include "support/pixel_contrast.h"
#include "main_window_session.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "screen_contrast.h"

using testutil::waitUntil;
using screentest::dataRoot;
using screentest::forgetLogins;
using screentest::renderAtScale;
using screentest::click;
using screentest::closeTopDialog;
using screentest::expectReadableTexts;
using screentest::openMenu;
using screentest::topDialog;
namespace wm = testhost::wm;

namespace {


TEST(MainScreensTest, GuestStartShowsTheHomeFrameThatDrivesTheWindow) {
  forgetLogins();
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  qputenv("VRLNT_API_BASE_URL", server.baseUrl().toUtf8());
  testhost::FakeEngineContext context;
  testhost::FakeLaunchArgs launchArgs(context.hostMessenger(), {});
  testhost::FakeWindowManager windows(context.hostMessenger());
  testhost::FakeLifecycleHost lifecycle(context.hostMessenger());
  app::MainOptions options;
  options.singleInstancePort = 0;
  auto instance = app::runMain(context, options);
  ASSERT_TRUE(waitUntil([&] { return context.framesRequested() > 0; }));

  auto* gate = context.view()->findChild<app::widgets::AppGate*>();
  ASSERT_NE(gate, nullptr);
  auto* home = context.view()->findChild<app::frame::HomePage*>();
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(waitUntil([&] { return gate->currentPage() == home; })) << "the gate never became ready";

  // After the first configuration refresh: the start-up update check's line.
  EXPECT_TRUE(waitUntil(
      [] {
        QFile f(app::debugLogPath().value_or(QString()));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("[UPDATE] 启动检查: ctx=ok ver=1.2.3 hasUpdate=none");
      },
      10000));

  context.view()->resize(1366, 768);
  context.view()->show();
  testutil::drainEvents();
  // "首页" is the home board; a new board is seeded with its seven cards.
  auto* board = qobject_cast<app::home::HomeBoard*>(home->currentPage());
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(waitUntil([&] { return board->canvas()->cardOrder().size() == 7; }));
  testutil::saveScreenshot(QStringLiteral("main_screens_guest"), *context.view());

  // Navigation and the window buttons work in the running engine.
  click(home->sideNav()->tile(3));
  EXPECT_EQ(home->currentPage()->objectName(), QStringLiteral("phrases"));
  // The start-up's pages are built over the engine's services: the reminders page, and
  // the screenshot settings whose switch reaches the engine's hotkey keeper.
  click(home->sideNav()->tile(1));
  EXPECT_NE(qobject_cast<app::alarm::AlarmPage*>(home->currentPage()), nullptr);
  click(home->sideNav()->tile(4));
  auto* shots = qobject_cast<app::screenshot::ScreenshotPage*>(home->currentPage());
  ASSERT_NE(shots, nullptr);
  auto& prefs = app::SharedPreferences::getInstance();
  const bool wasOn = prefs.getBool(app::screenshot::kPrefHotkeyEnabled).value_or(true);
  shots->hotkeySwitch()->click();
  EXPECT_EQ(prefs.getBool(app::screenshot::kPrefHotkeyEnabled), std::optional<bool>(!wasOn));
  shots->hotkeySwitch()->click();
  EXPECT_EQ(prefs.getBool(app::screenshot::kPrefHotkeyEnabled), std::optional<bool>(wasOn));
  windows.visible = true;
  click(home->titleBar()->windowControls()->closeButton());
  EXPECT_TRUE(waitUntil([&] { return !windows.visible; }));

  // A guest's profile button opens the login dialog.
  click(home->titleBar()->profileButton());
  auto* login = context.view()->findChild<app::account_screens::LoginDialog*>();
  ASSERT_NE(login, nullptr);
  login->dismiss();
  testutil::drainEvents();

  // Without a tray to quit from, the title bar's menu ends with the tray menu's
  // "退出", which asks the host for its quit sequence as the tray's entry does; with a
  // tray the menu has no such entry.
  click(home->titleBar()->menuButton());
  auto* menu = context.view()->findChild<app::settings::TopRightMenu*>();
  ASSERT_NE(menu, nullptr);
  QWidget* quit = menu->row(QStringLiteral("quit"));
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  EXPECT_EQ(quit != nullptr, !tray);
  if (quit) {
    EXPECT_EQ(quit->accessibleName(), QStringLiteral("退出"));
    click(quit);
    EXPECT_SOON_EQ(lifecycle.quitRequests, 1);
  } else {
    menu->finish(std::nullopt);
  }

  // The engine goes: the frame leaves the window manager's listeners with it.
  instance.reset();
  windows.sendEvent(wm::kEventMaximize);
  testutil::drainEvents(10);
  qunsetenv("VRLNT_API_BASE_URL");
}

template <class T>
void await(QFuture<T> f) {
  ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
}

TEST(MainScreensTest, FollowsTheAccountsLoginState) {
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  qputenv("VRLNT_API_BASE_URL", server.baseUrl().toUtf8());
  auto& user = server.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret123"));
  {
    app::SecureStore store{dataRoot, app::ProtectedData::currentUser()};
  app::api::SecureStoreBackend secrets{store};
    app::api::SharedPreferencesBackend prefs{app::SharedPreferences::getInstance()};
    app::api::TokenStore tokens{secrets, prefs, vorlenta::Clock::system()};
    const auto t = server.issueTokens(user.email);
    await(tokens.save(t.access, t.refresh, user.id, user.uuid));
  }
  testhost::FakeEngineContext context;
  testhost::FakeLaunchArgs launchArgs(context.hostMessenger(), {});
  testhost::FakeWindowManager windows(context.hostMessenger());
  testhost::FakeLifecycleHost lifecycle(context.hostMessenger());
  app::MainOptions options;
  options.singleInstancePort = 0;
  auto instance = app::runMain(context, options);
  ASSERT_TRUE(waitUntil([&] { return context.framesRequested() > 0; }));
  auto* gate = context.view()->findChild<app::widgets::AppGate*>();
  auto* home = context.view()->findChild<app::frame::HomePage*>();
  ASSERT_TRUE(gate && home);
  ASSERT_TRUE(waitUntil([&] { return gate->currentPage() == home; }));
  auto* profile = home->titleBar()->profileButton();
  EXPECT_TRUE(waitUntil([&] { return profile->label().isEmpty(); })) << "logged in: no login label";
  EXPECT_FALSE(gate->controller().statsTimerRunning()) << "no guest statistics while logged in";
  EXPECT_TRUE(gate->controller().syncTimerRunning());

  // Logout after a login: the login page, the label, the guest statistics timer.
  auto* auth = instance->services().auth;
  ASSERT_NE(auth, nullptr);
  // The profile button of a logged-in user opens the profile dialog; its logout runs the
  // final sync against the server and ends on the login page.
  click(profile);
  auto* dialog = context.view()->findChild<app::account_screens::ProfileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(waitUntil([&] { return dialog->email() == user.email; }));
  dialog->logoutButton()->click();
  EXPECT_TRUE(waitUntil([&] { return gate->screen() == app::gate::GateScreen::login; }));
  EXPECT_EQ(profile->label(), QStringLiteral("登录"));
  EXPECT_TRUE(gate->controller().statsTimerRunning());

  // The login page: its close button hides the window; a login through it returns home.
  auto* page = qobject_cast<app::account_screens::LoginPage*>(gate->currentPage());
  ASSERT_NE(page, nullptr);
  windows.visible = true;
  click(page->closeButton());
  EXPECT_TRUE(waitUntil([&] { return !windows.visible; }));
  page->loginEmail()->setText(user.email);
  page->password()->setText(QStringLiteral("secret123"));
  page->submit();
  EXPECT_TRUE(waitUntil([&] { return gate->currentPage() == home; })) << page->error().toStdString();
  EXPECT_TRUE(auth->state().loggedIn);
  await(auth->logout());
  EXPECT_TRUE(waitUntil([&] { return gate->screen() == app::gate::GateScreen::login; }));
  instance.reset();
  qunsetenv("VRLNT_API_BASE_URL");
}

TEST(MainScreensTest, ThemeFollowsTheDesktopPalette) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2E));
  EXPECT_EQ(app::widgets::paletteBrightness(light), app::widgets::Brightness::light);
  EXPECT_EQ(app::widgets::paletteBrightness(dark), app::widgets::Brightness::dark);

  testhost::FakeEngineContext context;
  app::window::WindowManagerClient client(context.messenger());
  QWidget window;
  auto* root = new QWidget(&window);
  {
    app::MainScreens screens(client, root, {}, app::mainPages({}));
    screens.setBrightness(app::widgets::Brightness::dark);
    EXPECT_EQ(&app::widgets::themeOf(screens.home()), &app::widgets::AppTheme::dark());
    // Menus and dialogs open over the whole window, beside the screens: the same theme.
    QWidget overWindow(&window);
    EXPECT_EQ(&app::widgets::themeOf(&overWindow), &app::widgets::AppTheme::dark());
  }
  EXPECT_EQ(root->findChild<app::widgets::AppGate*>(), nullptr) << "the screens go with their owner";

  // On screen, a later change cross-fades, unless the desktop has animations off.
  testutil::FakeMotionDesktop desktop{true, {}};
  app::platform::AnimationSwitch motion(desktop.source());
  QWidget shownRoot;
  shownRoot.resize(1000, 600);
  shownRoot.show();
  app::MainScreens screens(client, &shownRoot, {}, app::mainPages({}));
  screens.followMotion(&motion);
  app::widgets::ThemeFade* fade = screens.themeFade();
  ASSERT_NE(fade, nullptr);
  EXPECT_FALSE(fade->fading()) << "the first theme is there at once";
  const auto first = screens.brightness();
  const auto other = first == app::widgets::Brightness::dark ? app::widgets::Brightness::light
                                                             : app::widgets::Brightness::dark;
  screens.setBrightness(other);
  EXPECT_TRUE(fade->fading());
  EXPECT_EQ(&app::widgets::themeOf(screens.home()), &app::widgets::AppTheme::of(other));
  fade->clock().setCurrentTime(app::widgets::ThemeFade::kDurationMs);
  EXPECT_FALSE(fade->fading());
  desktop.report(false);
  screens.setBrightness(first);
  EXPECT_FALSE(fade->fading());
  EXPECT_EQ(&app::widgets::themeOf(screens.home()), &app::widgets::AppTheme::of(first));
}

// The view as a screen of `scale` shows it (its logical pixels times the scale).

// The named widgets shown under `page` and their widths.
std::map<QString, int> namedWidths(QWidget* page) {
  std::map<QString, int> out;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisibleTo(page)) continue;
    out.emplace(w->objectName(), w->width());
  }
  return out;
}

// The main window on screens of several sizes and scales, its size the work area's in
// logical pixels (the screen less its desktop panels). Every page (the recycle bins
// included) keeps its own least size, what its panes and content need (the home board:
// the extent of its cards), and fills a larger room: it scrolls exactly when part of it
// would otherwise be out of reach, and then every part of it can be scrolled to. Each
// page opens at its own start, whatever the page before was scrolled to, and a menu
// opened at the right edge of the room in view lies in that room. Each page is saved as
// the screen shows it, in both themes.
TEST(MainScreensTest, OnASmallScreenThePagesKeepTheirLayoutAndScroll) {
  constexpr QSize kMinimumWindow{1366, 768};
  const struct Screen {
    int width, height;
    double scale;
    int panelWidth = 0, panelHeight = 0;  // the desktop's panels: a dock at a side, bars at the top or bottom
  } screens[] = {{1920, 1080, 1.0},        {1920, 1080, 1.25},       {1920, 1080, 2.0},       {1366, 768, 1.0},
                 {1366, 768, 1.25},        {1366, 768, 2.0},         {1280, 720, 1.0},        {1280, 720, 1.25},
                 {1280, 720, 2.0},         {1366, 768, 1.0, 0, 40},  {1366, 768, 1.0, 0, 48}, {1366, 768, 1.0, 70, 32},
                 {1366, 768, 1.25, 0, 40}, {1366, 768, 1.25, 0, 48}, {1920, 1080, 1.25, 0, 48}, {1920, 1080, 2.0, 0, 48}};
  const struct State {
    const char* name;
    int tile;
    bool trash;
  } states[] = {{"home", 0, false},      {"reminders", 1, false}, {"reminders_trash", 1, true},
                {"documents", 2, false}, {"documents_trash", 2, true}, {"phrases", 3, false},
                {"phrases_trash", 3, true}, {"screenshots", 4, false}};
  const struct {
    const char* name;
    std::optional<QPalette> desktop;
  } desktops[] = {{"light", std::nullopt}, {"dark", testutil::breezeDarkPalette()}};
  for (const auto& desktop : desktops) {
    SCOPED_TRACE(desktop.name);
    forgetLogins();
    std::optional<testutil::DesktopPalette> palette;
    if (desktop.desktop) palette.emplace(*desktop.desktop);
    testhost::FakeEngineContext context;
    testhost::FakeLaunchArgs launchArgs(context.hostMessenger(), {});
    testhost::FakeWindowManager windows(context.hostMessenger());
    testhost::FakeLifecycleHost lifecycle(context.hostMessenger());
    app::MainOptions options;
    options.singleInstancePort = 0;
    auto instance = app::runMain(context, options);
    ASSERT_TRUE(waitUntil([&] { return context.framesRequested() > 0; }));
    auto* gate = context.view()->findChild<app::widgets::AppGate*>();
    auto* home = context.view()->findChild<app::frame::HomePage*>();
    ASSERT_TRUE(gate && home);
    ASSERT_TRUE(waitUntil([&] { return gate->currentPage() == home; }));
    QWidget* view = context.view();
    view->show();
    QScrollArea* scroll = home->pageScroll();
    ASSERT_NE(scroll, nullptr);

    // Shows `state` in a window of `size`; the page shown. Within one page (its recycle
    // bin) the user scrolls back to the start first.
    auto show = [&](const State& state, QSize size) -> QWidget* {
      view->resize(size);
      if (home->sideNav()->tile(state.tile)->isSelected()) {
        scroll->horizontalScrollBar()->setValue(0);
        scroll->verticalScrollBar()->setValue(0);
      }
      click(home->sideNav()->tile(state.tile));
      testutil::drainEvents(20);
      QWidget* page = home->currentPage();
      if (!page) return nullptr;
      if (auto* board = qobject_cast<app::home::HomeBoard*>(page))
        EXPECT_TRUE(waitUntil([&] { return board->canvas()->cardOrder().size() == 7; }));
      if (state.trash) {
        app::widgets::CategoryTile* trash = nullptr;
        for (auto* tile : page->findChildren<app::widgets::CategoryTile*>())
          if (tile->name() == QStringLiteral("回收站") && tile->isVisibleTo(page)) trash = tile;
        EXPECT_NE(trash, nullptr) << state.name << ": no recycle bin";
        if (trash) click(trash);
        testutil::drainEvents(20);
      }
      return page;
    };

    std::map<QString, std::map<QString, int>> reference;  // at the minimum window
    for (const State& state : states) {
      QWidget* page = show(state, kMinimumWindow);
      ASSERT_NE(page, nullptr) << state.name;
      reference[state.name] = namedWidths(page);
    }
    for (const Screen& screen : screens) {
      const QSize size(int(std::lround((screen.width - screen.panelWidth) / screen.scale)),
                       int(std::lround((screen.height - screen.panelHeight) / screen.scale)));
      for (const State& state : states) {
        SCOPED_TRACE(QStringLiteral("%1 at %2x%3 (%4x%5 at %6, panels %7x%8)")
                         .arg(QLatin1String(state.name))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(screen.width)
                         .arg(screen.height)
                         .arg(screen.scale)
                         .arg(screen.panelWidth)
                         .arg(screen.panelHeight)
                         .toStdString());
        QWidget* page = show(state, size);
        ASSERT_NE(page, nullptr);
        // The page opens at its own start.
        EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        // The page keeps its own least size and fills a larger room; a scroll bar shows
        // exactly where the page is larger than the room in view.
        QSize least = page->minimumSizeHint();
        if (page->minimumWidth() > 0) least.setWidth(page->minimumWidth());
        if (page->minimumHeight() > 0) least.setHeight(page->minimumHeight());
        const QSize room = scroll->viewport()->size();
        EXPECT_EQ(page->width(), std::max(least.width(), room.width()));
        EXPECT_EQ(page->height(), std::max(least.height(), room.height()));
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), page->width() > room.width());
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), page->height() > room.height());
        // Where the screenshots page fits (1.25 on 1366 x 768 with a 40 px panel), it
        // does not scroll into empty room.
        if (std::string_view(state.name) == "screenshots" && screen.scale == 1.25 && screen.width == 1366 &&
            screen.panelHeight == 40)
          EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // The home board's cards lie inside the page, so that the lower ones can be
        // scrolled to where the room is lower than the board (a 48 px panel at 1).
        if (auto* board = qobject_cast<app::home::HomeBoard*>(page)) {
          for (const QString& id : board->canvas()->cardOrder()) {
            QWidget* card = board->canvas()->cardWidget(id);
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(page->rect().contains(QRect(card->mapTo(page, QPoint(0, 0)), card->size())))
                << id.toStdString();
          }
          if (screen.scale == 1.0 && screen.width == 1366 && screen.panelHeight == 48)
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the lower cards are scrolled to";
        }
        const std::map<QString, int> widths = namedWidths(page);
        // A 180 px menu opened on the right-most control in view lies in the room in view.
        QWidget* anchor = nullptr;
        int anchorRight = -1;
        for (QWidget* w : page->findChildren<QWidget*>()) {
          if (!w->isVisible() || w->width() > 60 || w->height() > 60 || w->width() < 8) continue;
          const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
          if (!scroll->viewport()->rect().contains(r) || r.right() <= anchorRight) continue;
          anchor = w;
          anchorRight = r.right();
        }
        ASSERT_NE(anchor, nullptr);
        const app::widgets::PopupHost host = app::widgets::popupHostFor(anchor);
        ASSERT_NE(host.store, nullptr);
        app::widgets::AnchoredPopupOptions menu;
        menu.popupWidth = 180;
        menu.popupHeight = 200;
        (void)app::widgets::showAnchoredPopup(
            anchor,
            [](QWidget* parent, const app::widgets::PopupClose&) {
              auto* box = new QWidget(parent);
              box->setObjectName(QStringLiteral("roomProbe"));
              box->setFixedSize(180, 200);
              return box;
            },
            host.window, *host.store, menu);
        QWidget* probe = nullptr;
        EXPECT_TRUE(waitUntil([&] {
          probe = view->findChild<QWidget*>(QStringLiteral("roomProbe"));
          if (!probe || !probe->isVisible()) return false;
          // The probe may sit in a layer over the whole window (not under the page).
          const QRect r(scroll->viewport()->mapFromGlobal(probe->mapToGlobal(QPoint(0, 0))), probe->size());
          return scroll->viewport()->rect().contains(r);
        })) << "the menu of " << anchor->metaObject()->className() << " at " << anchorRight;
        host.store->clear();
        ASSERT_TRUE(waitUntil([&] { return !view->findChild<QWidget*>(QStringLiteral("roomProbe")); }));
        for (const char* pane : {"taskDetail", "docDetailPane"}) {
          const QString key = QString::fromLatin1(pane);
          if (!reference[state.name].count(key)) continue;
          EXPECT_TRUE(widths.count(key)) << pane;
          std::printf("%s %s at %dx%d: %d px (%d at 1366x768)\n", state.name, pane, size.width(), size.height(),
                      widths.count(key) ? widths.at(key) : -1, reference[state.name].at(key));
        }
        testutil::saveScreenshot(QStringLiteral("small_screen_%1x%2_at_%3%4_%5_%6")
                                     .arg(screen.width)
                                     .arg(screen.height)
                                     .arg(int(screen.scale * 100))
                                     .arg(screen.panelWidth || screen.panelHeight
                                              ? QStringLiteral("_panels_%1x%2").arg(screen.panelWidth).arg(screen.panelHeight)
                                              : QString())
                                     .arg(QLatin1String(state.name), QLatin1String(desktop.name)),
                                 QPixmap::fromImage(renderAtScale(view, screen.scale)));
        // Scrolled to the end, the page's bottom-right corner is in view; the next page
        // is shown from here.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QPoint corner = page->mapTo(scroll->viewport(), QPoint(page->width(), page->height()));
        EXPECT_EQ(corner, QPoint(scroll->viewport()->width(), scroll->viewport()->height()));
      }
    }
    instance.reset();
    testutil::drainEvents();
  }
}

TEST(MainScreensTest, EveryPageMenuAndDialogShowsItsTextAgainstItsOwnBackgroundInBothThemes) {
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  qputenv("VRLNT_API_BASE_URL", server.baseUrl().toUtf8());
  auto& user = server.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret123"));
  const struct {
    const char* name;
    std::optional<QPalette> desktop;  // none: the platform's own (light) palette
    app::widgets::Brightness expected;
  } desktops[] = {{"light", std::nullopt, app::widgets::Brightness::light},
                  {"dark", testutil::breezeDarkPalette(), app::widgets::Brightness::dark}};
  for (const auto& desktop : desktops) {
    SCOPED_TRACE(desktop.name);
    forgetLogins();
    std::optional<testutil::DesktopPalette> palette;
    if (desktop.desktop) palette.emplace(*desktop.desktop);
    testhost::FakeEngineContext context;
    testhost::FakeLaunchArgs launchArgs(context.hostMessenger(), {});
    testhost::FakeWindowManager windows(context.hostMessenger());
    testhost::FakeLifecycleHost lifecycle(context.hostMessenger());
    app::MainOptions options;
    options.singleInstancePort = 0;
    auto instance = app::runMain(context, options);
    ASSERT_TRUE(waitUntil([&] { return context.framesRequested() > 0; }));
    auto* gate = context.view()->findChild<app::widgets::AppGate*>();
    auto* home = context.view()->findChild<app::frame::HomePage*>();
    ASSERT_TRUE(gate && home);
    ASSERT_TRUE(waitUntil([&] { return gate->currentPage() == home; }));
    EXPECT_EQ(app::widgets::themeOf(home).brightness, desktop.expected);
    context.view()->resize(1366, 768);
    context.view()->show();
    QWidget* view = context.view();

    for (int index = 0; index < 5; ++index) {
      click(home->sideNav()->tile(index));
      testutil::drainEvents(20);
      QWidget* page = home->currentPage();
      ASSERT_NE(page, nullptr);
      // The home board once its cards are in, so that its pictures can be compared.
      if (auto* board = qobject_cast<app::home::HomeBoard*>(page))
        EXPECT_TRUE(waitUntil([&] { return board->canvas()->cardOrder().size() == 7; }));
      expectReadableTexts(desktop.name, page->objectName(), view, view, desktop.expected);
    }

    // The title bar's menu, and the dialogs of its entries.
    {
      auto* menu = openMenu(home, view);
      ASSERT_NE(menu, nullptr);
      testutil::drainEvents();
      EXPECT_EQ(menu->row(QStringLiteral("quit")) != nullptr, !QSystemTrayIcon::isSystemTrayAvailable());
      expectReadableTexts(desktop.name, QStringLiteral("menu"), view, menu->panel(), desktop.expected);
      menu->finish(std::nullopt);
    }
    for (const char* entry : {"settings", "update", "feedback", "about"}) {
      auto* menu = openMenu(home, view);
      ASSERT_NE(menu, nullptr) << entry;
      ASSERT_NE(menu->row(QString::fromLatin1(entry)), nullptr) << entry;
      click(menu->row(QString::fromLatin1(entry)));
      QWidget* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (dialog = topDialog(view)) != nullptr; })) << entry;
      testutil::drainEvents();
      expectReadableTexts(desktop.name, QStringLiteral("menu_") + QLatin1String(entry), view, dialog, desktop.expected);
      closeTopDialog(view);
    }

    // The account's dialogs: a guest's login dialog, then, logged in through it, the
    // profile dialog it goes on to and the dialogs that one opens.
    auto* auth = instance->services().auth;
    ASSERT_NE(auth, nullptr);
    click(home->titleBar()->profileButton());
    auto* login = context.view()->findChild<app::account_screens::LoginDialog*>();
    ASSERT_NE(login, nullptr);
    testutil::drainEvents();
    expectReadableTexts(desktop.name, QStringLiteral("login"), view, login, desktop.expected);
    login->email()->setText(user.email);
    login->password()->setText(QStringLiteral("secret123"));
    login->submit();
    ASSERT_TRUE(waitUntil([&] { return auth->state().loggedIn; }));
    // The login goes on to the profile dialog.
    app::account_screens::ProfileDialog* profile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      profile = qobject_cast<app::account_screens::ProfileDialog*>(topDialog(view));
      return profile && profile->email() == user.email;
    }));
    expectReadableTexts(desktop.name, QStringLiteral("profile"), view, profile, desktop.expected);
    const struct {
      const char* name;
      void (app::account_screens::ProfileDialog::*open)();
    } accountDialogs[] = {{"profile_devices", &app::account_screens::ProfileDialog::openDevices},
                          {"profile_email", &app::account_screens::ProfileDialog::openChangeEmail},
                          {"profile_password", &app::account_screens::ProfileDialog::openChangePassword},
                          {"profile_nickname", &app::account_screens::ProfileDialog::editNickname}};
    for (const auto& d : accountDialogs) {
      (profile->*d.open)();
      QWidget* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (dialog = topDialog(view)) != profile; })) << d.name;
      testutil::drainEvents(20);
      expectReadableTexts(desktop.name, QString::fromLatin1(d.name), view, dialog, desktop.expected);
      closeTopDialog(view);
    }
    closeTopDialog(view);

    // The kit's dialogs that the pages open.
    QWidget* page = home->currentPage();
    const struct {
      const char* name;
      std::function<void()> open;
    } kitDialogs[] = {
        {"kit_name", [&] { (void)app::widgets::showNameInputDialog(page, QStringLiteral("分组名称"), QStringLiteral("工作"), QStringLiteral("重命名分组")); }},
        {"kit_name_icon", [&] { (void)app::widgets::showNameIconDialog(page, {}, QStringLiteral("新建分类")); }},
        {"kit_move_to",
         [&] {
           app::widgets::MoveToInput input;
           input.categories = {{QStringLiteral("c1"), QStringLiteral("工作"), std::nullopt, {}}};
           input.showUngrouped = true;
           input.itemName = QStringLiteral("周报");
           (void)app::widgets::showMoveToDialog(page, input);
         }},
        {"kit_confirm",
         [&] {
           app::widgets::ConfirmDialogLook look;
           look.danger = true;
           (void)app::widgets::showConfirmDialog(page, QStringLiteral("确定删除这个分组吗？"), QStringLiteral("删除"),
                                                 QStringLiteral("删除分组"), look);
         }},
    };
    for (const auto& d : kitDialogs) {
      d.open();
      QWidget* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (dialog = topDialog(view)) != nullptr; })) << d.name;
      testutil::drainEvents();
      expectReadableTexts(desktop.name, QString::fromLatin1(d.name), view, dialog, desktop.expected);
      closeTopDialog(view);
    }

    await(auth->logout());
    instance.reset();
    testutil::drainEvents();
  }
  qunsetenv("VRLNT_API_BASE_URL");
}

}  // namespace
