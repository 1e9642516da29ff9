// The screens on a desktop whose settings portal states the colour scheme while the
// toolkit's palette stays light (a dark-mode GNOME session): the portal runs on the
// session bus of this test program's own, so the engines find it as they find the
// desktop's. Every page, pane, menu and dialog is measured in both schemes, as the
// program starts in one and after a live switch to it with the screen open; the first
// frame is drawn in the stated scheme, without a fade; the reminder pop-up's engine
// opens in it and follows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/account/auth_controller.h"
#include "app/main/app_main.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/alarm/popup_window/reminder_popup_window.h"
#include "app/modules/alarm/popup_window/reminder_window_main.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/modules/settings/top_right_menu.h"
#include "app/widgets/controls/theme_fade.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/gate/app_gate.h"
#include "common/channels/secondary_window.h"
#include "engine/method_channel.h"
#include "fake_api_server.h"
#include "screen_contrast.h"
#include "support/fake_host.h"
#include "support/fake_settings_portal.h"
#include "support/private_bus.h"
#include "support/qt_test_util.h"

namespace {

using app::widgets::Brightness;
using screentest::click;
using screentest::closeTopDialog;
using screentest::expectReadableTexts;
using screentest::openMenu;
using screentest::topDialog;
using testutil::waitUntil;

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The desktop's portal on the session bus of this program, set up before anything
// connects to that bus. The toolkit's palette is left as the platform gives it: light.
class PortalDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = std::make_unique<testutil::PrivateBus>();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    portal_ = std::make_unique<testutil::FakeSettingsPortal>();
    portal_->values[{kAppearance, kColorScheme}] = QVariant::fromValue(1u);
    portalSide_ = testutil::serve(*bus_, testutil::kPortalService, testutil::kPortalPath, portal_.get());
  }
  void TearDown() override {
    portal_.reset();
    bus_.reset();
  }
  // The scheme the portal states from now on (1 dark, 2 light), told to whoever listens.
  void state(Brightness b) {
    portal_->change(portalSide_, kAppearance, kColorScheme, QVariant::fromValue(b == Brightness::dark ? 1u : 2u));
  }

 private:
  std::unique_ptr<testutil::PrivateBus> bus_;
  std::unique_ptr<testutil::FakeSettingsPortal> portal_;
  QDBusConnection portalSide_{QString()};
};

PortalDesktop* desktop = static_cast<PortalDesktop*>(::testing::AddGlobalTestEnvironment(new PortalDesktop));

const char* nameOf(Brightness b) { return b == Brightness::dark ? "dark" : "light"; }
Brightness other(Brightness b) { return b == Brightness::dark ? Brightness::light : Brightness::dark; }

// Notes, for the whole application, the theme the home page is first painted in and
// every theme fade that shows.
class FirstLook : public QObject {
 public:
  FirstLook() { qApp->installEventFilter(this); }
  ~FirstLook() override { qApp->removeEventFilter(this); }
  std::optional<Brightness> firstPaint;
  int fades = 0;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && !firstPaint && qobject_cast<app::frame::HomePage*>(w))
      firstPaint = app::widgets::themeOf(w).brightness;
    if (event->type() == QEvent::Show && w->objectName() == QLatin1String("themeFadeOverlay")) ++fades;
    return false;
  }
};

bool fadeShowing(QWidget* view) {
  for (auto* w : view->findChildren<QWidget*>(QStringLiteral("themeFadeOverlay")))
    if (w->isVisible()) return true;
  return false;
}

// The desktop switches to `b`; back once the theme has taken it and its fade is over.
void switchLive(Brightness b, app::frame::HomePage* home, QWidget* view) {
  desktop->state(b);
  ASSERT_TRUE(waitUntil([&] { return app::widgets::themeOf(home).brightness == b; })) << "the theme did not follow";
  ASSERT_TRUE(waitUntil([&] { return !fadeShowing(view); }));
}

// One screen of the walk: `open` shows it and answers the part to measure (the view for
// a page), `close` takes it away again.
struct Screen {
  QString name;
  std::function<QWidget*()> open;
  std::function<void(QWidget*)> close;
};

// The navigation's tile `index` clicked: true once its page is the one shown.
bool showPage(app::frame::HomePage* home, int index) {
  click(home->sideNav()->tile(index));
  return waitUntil([&] { return home->sideNav()->selectedIndex() == index && home->currentPage() != nullptr; });
}

QWidget* pageOf(app::frame::HomePage* home, const std::function<bool(QWidget*)>& is) {
  for (int index = 0; index < 5; ++index) {
    if (!showPage(home, index)) return nullptr;
    if (QWidget* page = home->currentPage(); page && is(page)) return page;
  }
  return nullptr;
}

template <class Page>
Page* openPage(app::frame::HomePage* home) {
  return qobject_cast<Page*>(pageOf(home, [](QWidget* w) { return qobject_cast<Page*>(w) != nullptr; }));
}

// The reminders page with a task selected, its detail pane beside the list; selected
// once the page has taken its opening state (which selects no task).
QWidget* openTaskDetail(app::frame::HomePage* home) {
  auto* page = openPage<app::alarm::AlarmPage>(home);
  if (!page || !waitUntil([&] { return page->hasOpened(); })) return nullptr;
  app::alarm::TaskListPane* list = page->taskList();
  QListView* view = list->listView();
  if (view->model()->rowCount() == 0) {
    list->quickAddField()->setText(QStringLiteral("周报提醒"));
    list->quickAdd();
  }
  auto clickRows = [&] {
    for (int row = 0; row < view->model()->rowCount() && !page->detail()->editor(); ++row) {
      const QRect r = view->visualRect(view->model()->index(row, 0));
      if (r.isEmpty()) continue;
      const QPointF c = QRectF(r).center();
      for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, c, c, view->viewport()->mapToGlobal(c), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
      }
    }
    return page->detail()->editor() != nullptr;
  };
  if (!waitUntil(clickRows)) return nullptr;
  return page->detail();
}

// A dialog of the top-right menu's entry `entry`.
QWidget* openMenuDialog(app::frame::HomePage* home, QWidget* view, const char* entry) {
  auto* menu = openMenu(home, view);
  if (!menu || !menu->row(QString::fromLatin1(entry))) return nullptr;
  click(menu->row(QString::fromLatin1(entry)));
  QWidget* dialog = nullptr;
  waitUntil([&] { return (dialog = topDialog(view)) != nullptr; });
  return dialog;
}

// The phrase dialog of the page's "+" with a text typed into its text area.
QWidget* openPhraseDialog(app::frame::HomePage* home, QWidget* view) {
  auto* page = openPage<app::phrase::page::PhrasePage>(home);
  if (!page) return nullptr;
  click(page->addButton());
  QWidget* dialog = nullptr;
  if (!waitUntil([&] { return (dialog = topDialog(view)) != nullptr; })) return nullptr;
  if (auto* area = dialog->findChild<QTextEdit*>()) {
    area->setFocus();
    area->insertPlainText(QStringLiteral("下午三点开会，请准时参加"));
  }
  return dialog;
}

QWidget* openPhraseGroups(app::frame::HomePage* home, QWidget* view) {
  auto* page = openPage<app::phrase::page::PhrasePage>(home);
  if (!page) return nullptr;
  click(page->groupsButton());
  QWidget* dialog = nullptr;
  waitUntil([&] { return (dialog = topDialog(view)) != nullptr; });
  return dialog;
}

std::vector<Screen> screens(app::frame::HomePage* home, QWidget* view) {
  auto none = [](QWidget*) {};
  auto closeDialog = [view](QWidget*) { closeTopDialog(view); };
  std::vector<Screen> out;
  for (int index = 0; index < 5; ++index) {
    out.push_back({QStringLiteral("page%1").arg(index),
                   [=]() -> QWidget* { return showPage(home, index) ? view : nullptr; },
                   none});
  }
  out.push_back({QStringLiteral("task_detail"), [=] { return openTaskDetail(home); }, none});
  out.push_back({QStringLiteral("menu"),
                 [=]() -> QWidget* {
                   auto* menu = openMenu(home, view);
                   return menu ? menu->panel() : nullptr;
                 },
                 [=](QWidget*) {
                   for (auto* m : view->findChildren<app::settings::TopRightMenu*>())
                     if (m->isVisible()) m->finish(std::nullopt);
                 }});
  for (const char* entry : {"settings", "update", "feedback", "about"})
    out.push_back({QStringLiteral("menu_") + QLatin1String(entry), [=] { return openMenuDialog(home, view, entry); },
                   closeDialog});
  out.push_back({QStringLiteral("login"),
                 [=]() -> QWidget* {
                   click(home->titleBar()->profileButton());
                   QWidget* dialog = nullptr;
                   waitUntil([&] { return (dialog = topDialog(view)) != nullptr; });
                   return dialog;
                 },
                 closeDialog});
  out.push_back({QStringLiteral("phrase_add"), [=] { return openPhraseDialog(home, view); }, closeDialog});
  out.push_back({QStringLiteral("phrase_groups"), [=] { return openPhraseGroups(home, view); }, closeDialog});
  out.push_back({QStringLiteral("kit_name"),
                 [=]() -> QWidget* {
                   (void)app::widgets::showNameInputDialog(home->currentPage(), QStringLiteral("分组名称"),
                                                           QStringLiteral("工作"), QStringLiteral("重命名分组"));
                   QWidget* dialog = nullptr;
                   waitUntil([&] { return (dialog = topDialog(view)) != nullptr; });
                   return dialog;
                 },
                 closeDialog});
  out.push_back({QStringLiteral("kit_confirm"),
                 [=]() -> QWidget* {
                   app::widgets::ConfirmDialogLook look;
                   look.danger = true;
                   (void)app::widgets::showConfirmDialog(home->currentPage(), QStringLiteral("确定删除这个分组吗？"),
                                                         QStringLiteral("删除"), QStringLiteral("删除分组"), look);
                   QWidget* dialog = nullptr;
                   waitUntil([&] { return (dialog = topDialog(view)) != nullptr; });
                   return dialog;
                 },
                 closeDialog});
  return out;
}

// Screens × schemes × start/live: the program starts with the portal stating `start`;
// each screen is measured as it opens in that scheme, and again after the desktop has
// switched to the other one while it stayed open.
TEST(PortalSchemeScreensTest, EveryScreenIsReadableInTheStatedSchemeAtStartAndAfterALiveSwitch) {
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  qputenv("VRLNT_API_BASE_URL", server.baseUrl().toUtf8());
  for (const Brightness start : {Brightness::dark, Brightness::light}) {
    SCOPED_TRACE(nameOf(start));
    desktop->state(start);
    FirstLook look;
    testhost::FakeEngineContext context;
    testhost::FakeLaunchArgs launchArgs(context.hostMessenger(), {});
    testhost::FakeWindowManager windows(context.hostMessenger());
    testhost::FakeLifecycleHost lifecycle(context.hostMessenger());
    QWidget* view = context.view();
    // On screen from the first moment, so that a change of theme after it would fade.
    view->resize(1366, 768);
    view->show();
    app::MainOptions options;
    options.singleInstancePort = 0;
    auto instance = app::runMain(context, options);
    ASSERT_TRUE(waitUntil([&] { return context.framesRequested() > 0; }));
    auto* gate = view->findChild<app::widgets::AppGate*>();
    auto* home = view->findChild<app::frame::HomePage*>();
    ASSERT_TRUE(gate && home);
    ASSERT_TRUE(waitUntil([&] { return gate->currentPage() == home && look.firstPaint.has_value(); }));
    // The first frame is in the stated scheme, and nothing fades at start.
    EXPECT_EQ(*look.firstPaint, start) << "first painted in " << nameOf(*look.firstPaint);
    EXPECT_EQ(app::widgets::themeOf(home).brightness, start);
    EXPECT_EQ(look.fades, 0) << "the start faded from one scheme to the other";

    for (const Screen& screen : screens(home, view)) {
      SCOPED_TRACE(screen.name.toStdString());
      QWidget* area = screen.open();
      ASSERT_NE(area, nullptr) << "did not open";
      const std::string atStart = std::string("portal_") + nameOf(start) + "_start";
      expectReadableTexts(atStart.c_str(), screen.name, view, area, start);
      // The desktop switches while the screen is open: it repaints whole.
      switchLive(other(start), home, view);
      const std::string live = std::string("portal_") + nameOf(other(start)) + "_live";
      expectReadableTexts(live.c_str(), screen.name, view, area, other(start));
      screen.close(area);
      switchLive(start, home, view);
    }

    instance.reset();
  }
  qunsetenv("VRLNT_API_BASE_URL");
}

// The reminder pop-up's engine on the same desktop: it opens in the stated scheme over
// the light palette, its texts readable, and follows a switch while it is open.
TEST(PortalSchemeScreensTest, TheReminderPopUpOpensInTheStatedSchemeAndFollowsIt) {
  namespace wire = vorlenta::channels::secondary_window;
  for (const Brightness start : {Brightness::dark, Brightness::light}) {
    SCOPED_TRACE(nameOf(start));
    desktop->state(start);
    testhost::FakeEngineContext context(engine::kEntryReminderWindow);
    engine::MethodChannel bootstrap(context.hostMessenger(), wire::kReminderBootstrapChannel);
    bootstrap.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> result) {
      engine::EncodableMap init;
      init[engine::EncodableValue(wire::kArgWindowId)] = engine::EncodableValue(int64_t(7));
      init[engine::EncodableValue("title")] = engine::EncodableValue(std::string("喝水"));
      init[engine::EncodableValue("triggerText")] = engine::EncodableValue(std::string("今天 15:00"));
      result->success(engine::EncodableValue(init));
    });
    QWidget* view = context.view();
    view->resize(420, 320);
    view->show();
    auto instance = app::alarm::runReminderWindow(context);
    app::alarm::ReminderPopupWindow* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (popup = view->findChild<app::alarm::ReminderPopupWindow*>()) != nullptr; }));
    // As it first appears: in the stated scheme already.
    EXPECT_EQ(popup->dark(), start == Brightness::dark);
    EXPECT_FALSE(popup->themeFade()->fading());
    expectReadableTexts((std::string("popup_") + nameOf(start) + "_start").c_str(), QStringLiteral("popup"), view,
                        popup, start);

    desktop->state(other(start));
    ASSERT_TRUE(waitUntil([&] { return popup->dark() == (other(start) == Brightness::dark); }))
        << "the pop-up did not follow the desktop";
    ASSERT_TRUE(waitUntil([&] { return !popup->themeFade()->fading(); }));
    expectReadableTexts((std::string("popup_") + nameOf(other(start)) + "_live").c_str(), QStringLiteral("popup"),
                        view, popup, other(start));
    instance.reset();
  }
}

}  // namespace
