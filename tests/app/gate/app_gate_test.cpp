// The app gate: the screen it shows for the login state, its timers on a manual clock
// (sync while logged in, statistics while logged out, re-armed by configuration and
// login changes, cancelled when the gate goes), the services it runs for the engine's
// life, and the shortcut-failure snack bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "app/core/gate/app_gate_controller.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/gate/progress_spinner.h"
#include "app/widgets/gate/snack_bar.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::gate;
using std::chrono::seconds;
using testutil::drainEvents;

namespace {

// Timers on a manual clock: advance() fires what falls due, in time order.
class ManualTimers : public GateTimerFactory {
 public:
  // The clock is a plain count of seconds, and due is an absolute time on it, not a delay.
  struct Entry {
    int id;
    seconds due;
    seconds interval;  // 0: one-shot
    std::function<void()> fn;
  };
  // Owning the handle keeps the timer alive, as the gate expects. The handle refers back to the
  // factory, so the factory must outlive it.
  class Handle : public GateTimer {
   public:
    Handle(ManualTimers& owner, int id) : owner_(owner), id_(id) {}
    // Erasing by id makes this harmless for a one-shot that has already fired: its entry is gone
    // and the erase finds nothing.
    ~Handle() override { owner_.entries_.erase(id_); }

   private:
    ManualTimers& owner_;
    int id_;
  };

  std::unique_ptr<GateTimer> periodic(seconds interval, std::function<void()> tick) override {
    return add(interval, interval, std::move(tick));
  }
  std::unique_ptr<GateTimer> oneShot(seconds delay, std::function<void()> fire) override {
    return add(delay, seconds(0), std::move(fire));
  }

  // Fires one entry per round and then searches again, because a callback may add or cancel
  // timers. Entries due exactly at the end still fire, so advancing by 1200 triggers a 1200 s
  // timer.
  void advance(seconds by) {
    const seconds end = now_ + by;
    while (true) {
      // For equal due times min_element returns the first entry, which in a map ordered by id is
      // the timer created earliest.
      auto next = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == entries_.end() || next->second.due > end) break;
      // The clock moves to the due time before the callback runs. A timer armed inside it counts
      // from there: a 1200 s one-shot fired at 1200 and armed again falls due at 2400, even within
      // one long advance.
      now_ = next->second.due;
      // A copy is needed because the entry may vanish before or during the call: a one-shot is
      // erased below, and a callback may destroy its own handle.
      auto fn = next->second.fn;
      // The bookkeeping is finished before the callback runs, so the iterator is not used after
      // the map may have changed. Adding the interval to the old due time keeps ticks from
      // drifting.
      if (next->second.interval.count() > 0)
        next->second.due += next->second.interval;
      else
        entries_.erase(next);  // a spent one-shot; its handle may still live
      fn();
    }
    now_ = end;
  }
  // Live timers: {interval or delay, is periodic}.
  std::vector<std::pair<seconds, bool>> live() const {
    // The result follows the ids, so it is in order of creation. A one-shot has no interval, and
    // its delay is recovered as due minus created.
    std::vector<std::pair<seconds, bool>> out;
    for (const auto& [id, e] : entries_)
      out.push_back({e.interval.count() > 0 ? e.interval : e.due - e.created, e.interval.count() > 0});
    return out;
  }
  size_t count() const { return entries_.size(); }
  seconds now() const { return now_; }

 private:
  // The creation time is kept only for live(), which reports the delay a one-shot was given and
  // not the time it has left.
  struct Stored : Entry {
    seconds created;
  };
  // The due argument is relative and becomes absolute by adding the current time. The entry is
  // stored before its handle is returned, so the timer counts from this moment.
  std::unique_ptr<GateTimer> add(seconds due, seconds interval, std::function<void()> fn) {
    const int id = next_++;
    Stored s;
    s.id = id;
    s.due = now_ + due;
    s.interval = interval;
    s.fn = std::move(fn);
    s.created = now_;
    entries_.emplace(id, s);
    return std::make_unique<Handle>(*this, id);
  }
  std::map<int, Stored> entries_;
  int next_ = 0;
  seconds now_{0};
};

// Hooks that record what the gate asked for.
struct Services {
  // The hook reads this on each call, so a test changes it first and then tells the gate about the
  // change.
  LoginState state;
  std::optional<int> syncInterval;
  std::optional<int> statsInterval;  // "stats_interval_seconds"
  std::function<void()> configListener;
  std::function<void(const QString&)> hotkeyHandler;
  std::vector<std::string> log;
  // Filled only when holdStartup is set and the start-up work has begun. Calling it earlier would
  // call an empty function and throw.
  GateHooks::Done pendingStartup;
  bool holdStartup = false;
  int listenersRemoved = 0;

  int count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }

  // The hooks capture this object's address, so it has to stay in place and outlive every gate
  // built from them. Hooks that take a completion callback call it at once, except for held
  // start-up work.
  GateHooks hooks() {
    GateHooks h;
    h.loginState = [this] { return state; };
    h.startupWork = [this](GateHooks::Done done) {
      log.push_back("startup");
      if (holdStartup)
        pendingStartup = std::move(done);
      else
        done();
    };
    h.startChimeEngine = [this] { log.push_back("chime.start"); };
    h.stopChimeEngine = [this] { log.push_back("chime.stop"); };
    h.startReminderScheduler = [this] { log.push_back("scheduler.start"); };
    h.stopReminderScheduler = [this] { log.push_back("scheduler.stop"); };
    h.startPublicConfig = [this] { log.push_back("config.load"); };
    h.startSync = [this] { log.push_back("sync"); };
    h.cleanUpGuestMedia = [this] { log.push_back("media.cleanup"); };
    h.refreshAttachmentTypes = [this] { log.push_back("attachments"); };
    h.seedAfterLogin = [this](const LoginState&) { log.push_back("seed"); };
    h.checkSessionExpiry = [this](GateHooks::Done done) {
      log.push_back("expiry");
      done();
    };
    h.statsPass = [this](GateHooks::Done done) {
      log.push_back("stats");
      done();
    };
    h.syncIntervalSeconds = [this] { return syncInterval; };
    h.statsIntervalSeconds = [this] { return statsInterval; };
    // The returned function is the unsubscription. It counts its calls, so a test can tell that
    // the gate removed its listener exactly once.
    h.listenPublicConfig = [this](std::function<void()> onChange) {
      configListener = std::move(onChange);
      return std::function<void()>([this] {
        ++listenersRemoved;
        configListener = nullptr;
      });
    };
    h.setHotkeyFailureHandler = [this](std::function<void(const QString&)> handler) {
      hotkeyHandler = std::move(handler);
    };
    return h;
  }
};

// A gate that has finished its start-up work: the constructor runs the event loop until the
// controller is ready, so tests begin with the timers already armed.
struct GateRun {
  explicit GateRun(LoginState state = {}) {
    services.state = state;
    controller = std::make_unique<AppGateController>(services.hooks(), timers);
    controller->setup();
    // The start-up work runs on a later turn.
    EXPECT_TRUE(testutil::waitUntil([&] { return controller->isReady(); })) << "the gate never became ready";
  }
  std::vector<std::pair<seconds, bool>> live() const { return timers.live(); }

  // The order of these members matters: the controller is destroyed first, while the timers its
  // handles erase from and the services its stop hooks log to still exist.
  ManualTimers timers;
  Services services;
  std::unique_ptr<AppGateController> controller;
};

// The two timers share the 1200 s default and differ in kind: the sync is periodic, the statistics
// timer is a one-shot that is armed anew after each pass.
const std::pair<seconds, bool> kSync{1200, true};
const std::pair<seconds, bool> kStats{1200, false};

using Live = std::vector<std::pair<seconds, bool>>;

// Readiness is tested before anything else. A pending deletion counts only together with a login,
// and among logged-out users only one who had a login before is sent to the login page.
TEST(GateScreenTest, ScreenForLoginState) {
  struct Case {
    bool ready, loggedIn, hadLogin, pendingDeletion;
    GateScreen screen;
  } cases[] = {
      {false, true, true, false, GateScreen::spinner},
      {true, false, false, false, GateScreen::home},    // a guest who never logged in
      {true, false, true, false, GateScreen::login},    // logged out after a login
      {true, true, true, false, GateScreen::home},
      {true, true, true, true, GateScreen::recovery},
      {true, false, false, true, GateScreen::home},     // pending deletion needs a login
  };
  for (const auto& c : cases) {
    LoginState s;
    s.loggedIn = c.loggedIn;
    s.hadLogin = c.hadLogin;
    s.pendingDeletion = c.pendingDeletion;
    EXPECT_EQ(screenFor(c.ready, s), c.screen) << c.ready << c.loggedIn << c.hadLogin << c.pendingDeletion;
  }
}

// An absent, zero or negative setting falls back to 1200 s, while any positive one is taken as it
// is, even 1 s. An empty shortcut name gives no message.
TEST(GateLogicTest, IntervalsAndShortcutMessage) {
  EXPECT_EQ(effectiveSyncInterval(std::nullopt), seconds(1200));
  EXPECT_EQ(effectiveSyncInterval(0), seconds(1200));
  EXPECT_EQ(effectiveSyncInterval(-5), seconds(1200));
  EXPECT_EQ(effectiveSyncInterval(1), seconds(1));
  EXPECT_EQ(effectiveStatsInterval(600), seconds(600));
  EXPECT_EQ(effectiveStatsInterval(0), seconds(1200));
  EXPECT_EQ(hotkeyFailureMessage(QString()), std::nullopt);
  EXPECT_EQ(hotkeyFailureMessage(QStringLiteral("Ctrl+Alt+K")),
            QStringLiteral("快捷键 Ctrl+Alt+K 注册失败：可能已被系统或其他应用占用，请换一个组合键或检查「系统设置 → 键盘 → "
                           "键盘快捷键」"));
}

TEST(GateLogicTest, StartupUpdateCheckLine) {
  EXPECT_EQ(startupUpdateCheckLine(true, QStringLiteral("1.2.3"), QStringLiteral("1.3.0")),
            QStringLiteral("[UPDATE] 启动检查: ctx=ok ver=1.2.3 hasUpdate=1.3.0"));
  EXPECT_EQ(startupUpdateCheckLine(false, QStringLiteral("1.2.3"), std::nullopt),
            QStringLiteral("[UPDATE] 启动检查: ctx=NULL ver=1.2.3 hasUpdate=none"));
}

// Holding the start-up work separates three moments: the setup, which only schedules; the running
// work, with the spinner and no timers; and its completion, which starts the services in the order
// listed.
TEST(GateControllerTest, StartupWorkRunsOnALaterTurnThenStartsTheEngineServices) {
  ManualTimers timers;
  Services s;
  s.holdStartup = true;
  AppGateController gate(s.hooks(), timers);
  gate.setup();
  EXPECT_TRUE(s.log.empty()) << "nothing runs inside the setup";
  EXPECT_SOON_EQ(s.log, std::vector<std::string>{"startup"});
  EXPECT_FALSE(gate.isReady());
  EXPECT_EQ(gate.screen(), GateScreen::spinner);
  EXPECT_EQ(timers.count(), 0u);
  // The completion acts within this call, so the checks that follow need no waiting.
  s.pendingStartup();
  EXPECT_TRUE(gate.isReady());
  EXPECT_EQ(s.log, (std::vector<std::string>{"startup", "chime.start", "scheduler.start", "config.load",
                                             "media.cleanup"}))
      << "a guest's start cleans the media up";
  EXPECT_EQ(gate.statsInterval(), seconds(1200));
}

// The first sync belongs to the start, before any tick. The ticks at 1200 s and 2400 s add the
// second and third, and at 2399 s the count is still two.
TEST(GateControllerTest, LoggedInStartSyncsAndRunsNoStatisticsTimer) {
  LoginState in;
  in.loggedIn = in.hadLogin = true;
  GateRun g(in);
  EXPECT_EQ(g.live(), Live{kSync});
  EXPECT_EQ(g.services.count("sync"), 1);
  EXPECT_EQ(g.services.count("attachments"), 1);
  EXPECT_EQ(g.services.count("media.cleanup"), 0) << "the sync pass cleans the media up";
  // Each tick checks the session, then syncs while still logged in.
  g.timers.advance(seconds(1200));
  EXPECT_EQ(g.services.count("expiry"), 1);
  EXPECT_EQ(g.services.count("sync"), 2);
  g.timers.advance(seconds(1199));
  EXPECT_EQ(g.services.count("sync"), 2);
  g.timers.advance(seconds(1));
  EXPECT_EQ(g.services.count("sync"), 3);
}

// The login state has to be read again after the session check has ended: a value taken before the
// check would still say logged in and sync once more.
TEST(GateControllerTest, SessionCheckThatLogsOutStopsTheSync) {
  ManualTimers timers;
  Services s;
  s.state.loggedIn = true;
  // The hook is replaced before the gate is built, since the gate receives the hooks through its
  // constructor.
  auto h = s.hooks();
  h.checkSessionExpiry = [&](GateHooks::Done done) {
    s.state.loggedIn = false;  // the session had expired
    done();
  };
  AppGateController gate(h, timers);
  gate.setup();
  EXPECT_SOON_EQ(s.count("sync"), 1);  // the start-up sync
  timers.advance(seconds(1200));
  EXPECT_EQ(s.count("sync"), 1);
}

TEST(GateControllerTest, GuestGetsAStatisticsPassEveryIntervalAndNoSyncActivity) {
  GateRun g;
  EXPECT_EQ(g.controller->screen(), GateScreen::home);
  Live live = g.live();
  // The order in which the gate creates its timers is left open. Sorting puts the one-shot first,
  // because false sorts before true at equal seconds.
  std::sort(live.begin(), live.end());
  EXPECT_EQ(live, (Live{kStats, kSync}));
  g.timers.advance(seconds(1199));
  EXPECT_EQ(g.services.count("stats"), 0);
  g.timers.advance(seconds(1));
  EXPECT_EQ(g.services.count("stats"), 1);
  EXPECT_TRUE(g.controller->statsTimerRunning()) << "re-armed after the pass";
  // The passes fall at 2400, 3600 and 4800 s, three more after the first. The sync timer ticks at
  // the same times, but for a guest it neither checks the session nor syncs.
  g.timers.advance(seconds(1200 * 3));
  EXPECT_EQ(g.services.count("stats"), 4);
  EXPECT_EQ(g.services.count("expiry"), 0);
  EXPECT_EQ(g.services.count("sync"), 0);
}

// The next one-shot is armed only when a pass reports its end. While the callback is held, 5000 s
// go by without a second pass.
TEST(GateControllerTest, StatisticsPassesNeverOverlap) {
  ManualTimers timers;
  Services s;
  GateHooks::Done pending;
  auto h = s.hooks();
  h.statsPass = [&](GateHooks::Done done) {
    s.log.push_back("stats");
    pending = std::move(done);
  };
  AppGateController gate(h, timers);
  gate.setup();
  ASSERT_TRUE(testutil::waitUntil([&] { return gate.isReady(); })) << "the start-up work never ended";
  timers.advance(seconds(1200));
  EXPECT_FALSE(gate.statsTimerRunning());
  timers.advance(seconds(5000));
  EXPECT_EQ(s.count("stats"), 1);
  pending();
  EXPECT_TRUE(gate.statsTimerRunning());
}

// The unchanged settings arrive at 1000 s. Had any of them restarted the timer, it would fall due
// at 2200 s and the pass expected at 1200 s would be missing.
TEST(GateControllerTest, ConfigurationChangeReArmsTheStatisticsTimer) {
  GateRun g;
  g.timers.advance(seconds(1000));
  // Same value (or absent, or not positive): the running timer stays.
  for (std::optional<int> v : {std::optional<int>(1200), std::optional<int>(), std::optional<int>(0)}) {
    g.services.statsInterval = v;
    g.services.configListener();
    g.timers.advance(seconds(0));
    EXPECT_EQ(g.controller->statsInterval(), seconds(1200));
  }
  g.timers.advance(seconds(200));
  EXPECT_EQ(g.services.count("stats"), 1) << "the original timer fired at 1200 s";
  // 1200 -> 600: replaced by a 600 s timer.
  g.timers.advance(seconds(100));  // now 1300
  // At 1300 s the new interval replaces the timer due at 2400 s by one due at 1900 s, so 599 s
  // later there is still a single pass.
  g.services.statsInterval = 600;
  g.services.configListener();
  EXPECT_EQ(g.controller->statsInterval(), seconds(600));
  g.timers.advance(seconds(599));
  EXPECT_EQ(g.services.count("stats"), 1);
  g.timers.advance(seconds(1));
  EXPECT_EQ(g.services.count("stats"), 2);
}

TEST(GateControllerTest, LoginCancelsTheStatisticsTimerAndLogoutStartsIt) {
  GateRun g;
  ASSERT_TRUE(g.controller->statsTimerRunning());
  LoginState before = g.services.state;
  LoginState in;
  in.loggedIn = in.hadLogin = true;
  g.services.state = in;
  // The gate is given both states and compares them. The service state was changed just before, so
  // hooks that read it already see the login.
  g.controller->onLoginStateChanged(before, in);
  EXPECT_FALSE(g.controller->statsTimerRunning());
  EXPECT_EQ(g.services.count("seed"), 1);
  EXPECT_EQ(g.services.count("sync"), 1);
  EXPECT_EQ(g.services.count("attachments"), 1);
  // The sync timer has run since the guest's start at 0 s, so it ticks at 1200, 2400, 3600 and
  // 4800 s. With the sync made at login that makes five.
  g.timers.advance(seconds(5000));
  EXPECT_EQ(g.services.count("stats"), 0) << "not re-armed until logout";
  EXPECT_EQ(g.services.count("sync"), 5) << "the sync ticks now do their work";
  // A change that keeps the login does nothing.
  g.controller->onLoginStateChanged(in, in);
  EXPECT_FALSE(g.controller->statsTimerRunning());
  // Logout: the guest timer starts.
  LoginState out;
  out.hadLogin = true;
  g.services.state = out;
  g.controller->onLoginStateChanged(in, out);
  EXPECT_TRUE(g.controller->statsTimerRunning());
  EXPECT_EQ(g.controller->screen(), GateScreen::login);
  g.timers.advance(seconds(1200));
  EXPECT_EQ(g.services.count("stats"), 1);
}

TEST(GateControllerTest, DisposalCancelsBothTimersAndStopsTheEngineServices) {
  GateRun g;
  ASSERT_EQ(g.timers.count(), 2u);
  // Destroying the controller is the whole clean-up: it drops both timer handles, unsubscribes
  // from the configuration, installs an empty shortcut handler and stops the two engine services.
  g.controller.reset();
  EXPECT_EQ(g.timers.count(), 0u);
  EXPECT_EQ(g.services.listenersRemoved, 1);
  EXPECT_FALSE(g.services.configListener);
  EXPECT_FALSE(g.services.hotkeyHandler);
  EXPECT_EQ(g.services.count("chime.stop"), 1);
  EXPECT_EQ(g.services.count("scheduler.stop"), 1);
}

// The start-up work can outlive the gate, so its completion has to notice that the gate is gone.
// Since the engine services never started, they are not stopped either.
TEST(GateControllerTest, GateGoneBeforeTheStartupWorkFinished) {
  ManualTimers timers;
  Services s;
  s.holdStartup = true;
  auto gate = std::make_unique<AppGateController>(s.hooks(), timers);
  gate->setup();
  ASSERT_TRUE(testutil::waitUntil([&] { return s.count("startup") == 1; })) << "the start-up work never began";
  gate.reset();
  s.pendingStartup();  // nothing starts for a gate that is gone
  EXPECT_EQ(timers.count(), 0u);
  EXPECT_EQ(s.count("chime.start"), 0);
  EXPECT_EQ(s.count("chime.stop"), 0);
}

// The handler installed through the hook turns the shortcut into a message and emits it as a
// signal. An empty shortcut yields no message and so no signal.
TEST(GateControllerTest, ShortcutFailureShowsASnackUnlessTheTextIsEmpty) {
  GateRun g;
  QStringList shown;
  QObject::connect(g.controller.get(), &AppGateController::snackRequested,
                   [&](const QString& text) { shown << text; });
  ASSERT_TRUE(g.services.hotkeyHandler);
  g.services.hotkeyHandler(QString());
  EXPECT_TRUE(shown.isEmpty());
  g.services.hotkeyHandler(QStringLiteral("Ctrl+Shift+V"));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("快捷键 Ctrl+Shift+V 注册失败")));
}

TEST(PendingNavSelectionTest, TakeReadsAndClears) {
  PendingNavSelection p;
  int changes = 0;
  QObject::connect(&p, &PendingNavSelection::taskIdChanged, [&] { ++changes; });
  EXPECT_EQ(p.taskId(), std::nullopt);
  p.setTaskId(QStringLiteral("t1"));
  p.setDocId(QStringLiteral("d1"));
  EXPECT_EQ(p.takeTaskId(), QStringLiteral("t1"));
  EXPECT_EQ(p.taskId(), std::nullopt);
  EXPECT_EQ(p.takeTaskId(), std::nullopt);
  EXPECT_EQ(p.docId(), QStringLiteral("d1"));
  // Setting the task and taking it give one change each. Taking from an empty slot and setting the
  // document leave this signal silent.
  EXPECT_EQ(changes, 2);
}

TEST(SnackBarTest, AtMostThreeLinesWithAnEllipsis) {
  QFont font;
  font.setPixelSize(15);
  const QString shortText = QStringLiteral("快捷键 Ctrl+K 注册失败");
  EXPECT_EQ(app::widgets::wrapLines(shortText, font, 600, 3), QStringList{shortText});
  // 17 characters repeated 20 times at 15 pixels come to about 5100 pixels, far more than three
  // lines of 200 can hold, so the text must be cut.
  const QString longText = QString(QStringLiteral("注册失败可能已被系统或其他应用占用")).repeated(20);
  const QStringList lines = app::widgets::wrapLines(longText, font, 200, 3);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
}

TEST(AppGateWidgetTest, SpinnerThenHomeThenLoginAfterLogout) {
  ManualTimers timers;
  Services s;
  // Held start-up work keeps the spinner on screen while both themes are photographed.
  s.holdStartup = true;
  auto* home = new QWidget;
  app::widgets::AppGate gate(home, s.hooks(), timers);
  gate.resize(800, 500);
  gate.show();
  // Showing the gate does not start the work at once. The completion called further down exists
  // only after the hook has run, so the test waits for it here.
  ASSERT_TRUE(testutil::waitUntil([&] { return s.count("startup") == 1; })) << "the start-up work never began";
  EXPECT_EQ(gate.screen(), GateScreen::spinner);
  auto* spinner = qobject_cast<app::widgets::ProgressSpinner*>(gate.currentPage());
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isSpinning());
  for (bool dark : {false, true}) {
    app::widgets::setThemeBrightness(&gate, dark ? app::widgets::Brightness::dark : app::widgets::Brightness::light);
    drainEvents();
    testutil::saveScreenshot(dark ? QStringLiteral("gate_spinner_dark") : QStringLiteral("gate_spinner_light"), gate);
  }
  s.pendingStartup();
  EXPECT_EQ(gate.currentPage(), home);
  // Logged in, then out: the login page.
  LoginState in;
  in.loggedIn = in.hadLogin = true;
  s.state = in;
  gate.onLoginStateChanged(LoginState{}, in);
  EXPECT_EQ(gate.currentPage(), home);
  LoginState out;
  out.hadLogin = true;
  s.state = out;
  gate.onLoginStateChanged(in, out);
  EXPECT_EQ(gate.screen(), GateScreen::login);
  EXPECT_EQ(gate.currentPage()->objectName(), QStringLiteral("LoginPage"));
  // The shortcut failure shows its snack bar over the page.
  app::widgets::setThemeBrightness(&gate, app::widgets::Brightness::light);
  s.hotkeyHandler(QStringLiteral("Ctrl+Alt+K"));
  EXPECT_TRUE(gate.snackBar()->isVisible());
  // The first four characters are the three of the Chinese word and the space after it, which is
  // enough to recognise the message.
  EXPECT_EQ(gate.snackBar()->message().left(4), QStringLiteral("快捷键 "));
  testutil::saveScreenshot(QStringLiteral("gate_snack_light"), gate);
}

}  // namespace

namespace {

// The login page is made for each visit and goes when the gate leaves it, so a later
// logout starts with empty fields.
TEST(AppGateWidgetTest, LoginPageIsFreshOnEveryVisit) {
  ManualTimers timers;
  Services s;
  app::widgets::AppGate gate(new QWidget, s.hooks(), timers);
  int made = 0;
  // A QPointer turns null when its widget is destroyed, which lets the test see that the first
  // page has really gone.
  QPointer<QWidget> first;
  gate.setLoginPageFactory([&] {
    ++made;
    auto* page = new QWidget;
    if (!first) first = page;
    return page;
  });
  LoginState out;
  out.hadLogin = true;
  LoginState in = out;
  in.loggedIn = true;
  s.state = out;
  // The service state already says logged out after a login, so the gate leaves the spinner for
  // the login page as soon as the start-up work ends.
  ASSERT_TRUE(testutil::waitUntil([&] { return gate.screen() != GateScreen::spinner; })) << "the gate never became ready";
  gate.onLoginStateChanged(LoginState{}, out);
  ASSERT_EQ(gate.screen(), GateScreen::login);
  EXPECT_EQ(gate.currentPage(), first.data());
  s.state = in;
  gate.onLoginStateChanged(out, in);
  // The old page may outlive the login notification by some event-loop turns, so its end is
  // awaited and not checked at once.
  EXPECT_SOON_GONE(first.isNull());
  s.state = out;
  gate.onLoginStateChanged(in, out);
  // One page per visit. The notification sent while the login page was already showing made no
  // further page.
  EXPECT_EQ(made, 2);
}

}  // namespace
