// The main engine's start-up, run in process against a fake host and a fake API
// server: which account it starts with, how it sets the window up, the logout hook
// it leaves behind, how it answers the host's `beforeExit`, the phrase hotkeys it
// keeps with the host, the update housekeeping it does and the sync cycle it starts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "app/core/api/app_token_backends.h"
#include "app/core/api/logout_hook.h"
#include "app/core/api/token_store.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/launch_args.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/account/public_config.h"
#include "app/core/security/secure_store.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/core/update/update_state.h"
#include "app/main/app_main.h"
#include "app/main/update_startup.h"
#include "app/core/account/auth_controller.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/services/preset_category.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/gate/snack_bar.h"
#include "common/channels/hotkey.h"
#include "fake_api_server.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"

using testutil::waitUntil;
namespace wm = testhost::wm;

namespace {

constexpr const char* kProfile = "/api/v1/user/profile";

template <class T>
void awaitFinished(QFuture<T> f) {
  ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
}

QByteArray debugLog() {
  QFile f(app::debugLogPath().value_or(QString()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace hk = vorlenta::channels::hotkey;

// The host's hotkey channel: records "register"/"unregister" with their canonical
// string and grabs every combination; sends the app the host's calls.
class FakeHotkeyHost {
 public:
  explicit FakeHotkeyHost(engine::BinaryMessenger& host) : channel_(host, hk::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls << QString::fromStdString(call.method + " " + engine::GetStringArg(call.argumentsMap(), hk::kArgCanonical, ""));
      r->success(call.method == hk::kRegister);
    });
  }
  void send(const std::string& method, const std::string& arg) {
    channel_.invokeMethod(method, engine::EncodableValue(arg));
  }
  QStringList calls;

 private:
  engine::MethodChannel channel_;
};

// One start of the main engine inside a fake host. The app goes first at the end.
struct MainRun {
  explicit MainRun(std::vector<std::string> args)
      : context(engine::kEntryMain, args), launchArgs(context.hostMessenger(), args),
        windows(context.hostMessenger()), lifecycle(context.hostMessenger()), hotkeys(context.hostMessenger()) {
    app::MainOptions options;
    options.singleInstancePort = 0;  // any free port: the real one may be taken
    instance = app::runMain(context, options);
  }
  // The engine goes once a running sync cycle has ended, so each case starts from a
  // quiet server and database.
  ~MainRun() {
    if (auto* syncs = instance ? instance->syncs() : nullptr) waitUntil([&] { return !syncs->service()->busy(); });
  }
  // The screens run once start-up requested the first frame.
  bool reachedScreens() {
    return waitUntil([&] { return context.framesRequested() > 0; });
  }

  testhost::FakeEngineContext context;
  testhost::FakeLaunchArgs launchArgs;
  testhost::FakeWindowManager windows;
  testhost::FakeLifecycleHost lifecycle;
  FakeHotkeyHost hotkeys;
  std::unique_ptr<app::MainApp> instance;
};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    qputenv("VRLNT_API_BASE_URL", server.baseUrl().toUtf8());
    user = &server.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret123"));
    reset();
  }
  void TearDown() override {
    reset();
    qunsetenv("VRLNT_API_BASE_URL");
  }

  // No login, no cached uuid, guest scope, launch arguments not fetched.
  void reset() {
    app::LaunchArgs::reset();
    app::AppPaths::setAccountScope(std::nullopt);
    awaitFinished(tokens.clear());
    awaitFinished(prefs.remove(app::api::token_keys::kUserUuid));
    server.clearFaults();
    server.clearJournal();
  }

  // A stored login of the server's user; `cacheUuid`: its uuid is stored too.
  void logIn(bool cacheUuid) {
    const auto t = server.issueTokens(user->email);
    awaitFinished(tokens.save(t.access, t.refresh, user->id, cacheUuid ? user->uuid : QString()));
  }

  fakeapi::FakeApiServer server;
  fakeapi::User* user = nullptr;
  // The files the engine reads its login from, written through a store of the test's own.
  app::SecureStore secureStore{[] { return app::AppPaths::dataRootDir().value_or(QString()); },
                               app::ProtectedData::currentUser()};
  app::api::SecureStoreBackend secrets{secureStore};
  app::api::SharedPreferencesBackend prefs{app::SharedPreferences::getInstance()};
  app::api::TokenStore tokens{secrets, prefs, vorlenta::Clock::system()};
};

TEST_F(StartUp, AccountToStartWith) {
  struct Case {
    const char* name;
    bool loggedIn;
    bool cachedUuid;
    std::optional<QByteArray> profileBody;  // served instead of the real profile
    bool account;                           // starts in the user's scope (else guest)
    int profileRequests;
    const char* logLine;
  };
  const Case cases[] = {
      {"cached uuid: no server request", true, true, std::nullopt, true, 0, nullptr},
      {"no uuid, a token: the profile's uuid", true, false, std::nullopt, true, 1,
       "[boot] 已从服务端补齐 user_uuid ✓"},
      {"profile without user_uuid: guest", true, false, QByteArray(R"({"id":1})"), false, 1,
       "[boot] 服务端 profile 未返回 user_uuid（服务端版本过旧？）"},
      {"never logged in: guest", false, false, std::nullopt, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.loggedIn) logIn(c.cachedUuid);
    if (c.profileBody) {
      fakeapi::Fault fault;
      fault.status = 200;
      fault.body = *c.profileBody;
      server.setFault(QStringLiteral("GET"), QString::fromLatin1(kProfile), fault);
    }
    const qint64 logBefore = debugLog().size();

    auto run = std::make_unique<MainRun>(std::vector<std::string>{});
    ASSERT_TRUE(run->reachedScreens());
    // Once the screens' start-up work is done, the account's own session check has
    // asked for the profile too (once, when a token is stored).
    auto* gate = run->context.view()->findChild<app::widgets::AppGate*>();
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate->controller().isReady(); }));

    EXPECT_EQ(server.count(QStringLiteral("GET"), QString::fromLatin1(kProfile)),
              c.profileRequests + (c.loggedIn ? 1 : 0));
    const std::optional<QString> scope = c.account ? std::optional<QString>(user->uuid) : std::nullopt;
    EXPECT_EQ(app::AppPaths::accountScope(), scope);
    auto* manager = app::DatabaseManager::live();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->currentScope(), scope);
    const QString file = manager->database()->path();
    EXPECT_TRUE(file.endsWith(c.account ? QStringLiteral("accounts/") + user->uuid + QStringLiteral("/vorlenta.db")
                                        : QStringLiteral("guest/vorlenta.db")))
        << file.toStdString();
    EXPECT_EQ(manager->database()->isKeyed(), c.account) << "an account's database opens with its key";
    if (c.account) EXPECT_EQ(tokens.cachedUserUUID(), user->uuid);
    if (c.logLine) EXPECT_TRUE(debugLog().mid(logBefore).contains(c.logLine)) << debugLog().mid(logBefore).toStdString();

    run.reset();
  }
}

// The preset categories at start-up and at the change to logged in: added once per
// installation, also when one was deleted later; an account the server reports as
// initialized gets none and leaves the flag unset, so a later login still adds them.
TEST_F(StartUp, PresetCategoriesAreSeededAtStartAndAtLogin) {
  app::SharedPreferences& store = app::SharedPreferences::getInstance();
  const QString flag = QString::fromLatin1(app::alarm::PresetCategory::kSeededKey);
  const QStringList presets{"preset_work", "preset_family", "preset_study", "preset_sport"};
  // "live" or "deleted" per preset in the current database, "" when it has no row.
  auto presetRows = [&] {
    auto dao = std::make_shared<app::alarm::AlarmDao>(app::DatabaseManager::live()->database());
    QStringList out;
    for (const QString& id : presets) {
      auto f = dao->getCategory(id);
      EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }));
      const std::optional<app::db::Category> c = f.result();
      out << (!c ? QString() : c->deletedAt ? QStringLiteral("deleted") : QStringLiteral("live"));
    }
    return out.join(' ');
  };
  auto ready = [](MainRun& run) {
    if (!run.reachedScreens()) return false;
    auto* gate = run.context.view()->findChild<app::widgets::AppGate*>();
    return gate && waitUntil([&] { return gate->controller().isReady(); });
  };
  awaitFinished(store.remove(flag));
  {
    SCOPED_TRACE("first start as a guest: the four presets");
    MainRun run({});
    ASSERT_TRUE(ready(run));
    EXPECT_EQ(presetRows(), "live live live live");
    EXPECT_EQ(store.getBool(flag), std::optional<bool>(true));
    auto dao = std::make_shared<app::alarm::AlarmDao>(app::DatabaseManager::live()->database());
    awaitFinished(dao->deleteCategory(QStringLiteral("preset_study")));
  }
  {
    SCOPED_TRACE("second start: nothing added, the deleted preset stays deleted");
    MainRun run({});
    ASSERT_TRUE(ready(run));
    EXPECT_EQ(presetRows(), "live live deleted live");
  }
  awaitFinished(store.remove(flag));
  user->initialized = true;
  logIn(true);
  awaitFinished(tokens.saveInitialized(true));  // as a login to that account stores it
  {
    SCOPED_TRACE("an initialized account: nothing, the flag stays unset; a change to logged in adds them");
    MainRun run({});
    ASSERT_TRUE(ready(run));
    EXPECT_EQ(presetRows(), "   ");
    EXPECT_EQ(store.getBool(flag), std::nullopt);

    // The gate's reaction to a login into an account that is not initialized.
    auto* gate = run.context.view()->findChild<app::widgets::AppGate*>();
    app::gate::LoginState next;
    next.loggedIn = true;
    next.initialized = false;
    gate->controller().onLoginStateChanged(app::gate::LoginState{}, next);
    ASSERT_TRUE(waitUntil([&] { return store.getBool(flag) == std::optional<bool>(true); }));
    EXPECT_EQ(presetRows(), "live live live live");
  }
  user->initialized = false;
  awaitFinished(tokens.saveInitialized(false));
}

TEST_F(StartUp, MainWindowSetUpAndCloseHidesIt) {
  struct Case {
    std::vector<std::string> args;
    QStringList calls;
    bool visible;
  };
  const QStringList setUp{wm::kEnsureInitialized, wm::kWaitUntilReadyToShow};
  const QStringList after{wm::kMaximize, wm::kSetMinimumSize, wm::kSetPreventClose};
  const Case cases[] = {
      {{}, setUp + QStringList{wm::kShow, wm::kFocus} + after, true},
      {{"--autostart"}, setUp + QStringList{wm::kHide} + after, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "normal start" : "autostart");
    reset();
    testing::internal::CaptureStdout();
    auto run = std::make_unique<MainRun>(c.args);
    const bool reached = run->reachedScreens();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reached);

    // The set-up; after it only the frame's window controls asking whether the window
    // is maximised.
    const QStringList methods = run->windows.methods();
    EXPECT_EQ(methods.mid(0, c.calls.size()), c.calls);
    for (const QString& m : methods.mid(c.calls.size())) EXPECT_EQ(m, QString::fromLatin1(wm::kIsMaximized));
    EXPECT_EQ(run->windows.visible, c.visible);
    EXPECT_TRUE(run->windows.maximized) << "maximised also when hidden";
    EXPECT_EQ(printed.find("[launch-args] 开机自启 → 隐藏主窗口，驻留托盘") != std::string::npos, !c.visible) << printed;

    const auto* options = run->windows.argumentsOf(wm::kWaitUntilReadyToShow);
    ASSERT_NE(options, nullptr);
    auto number = [&](const char* key) { return engine::GetNumberArg(options, key, -1); };
    EXPECT_EQ(number(wm::kArgWidth), 1366);
    EXPECT_EQ(number(wm::kArgHeight), 768);
    EXPECT_EQ(number(wm::kArgMinimumWidth), 1366);
    EXPECT_EQ(number(wm::kArgMinimumHeight), 768);
    EXPECT_TRUE(engine::GetBoolArg(options, wm::kArgCenter, false));
    EXPECT_TRUE(engine::GetBoolArg(options, wm::kArgTitleBarHidden, false));
    EXPECT_EQ(engine::GetStringArg(options, wm::kArgTitle, ""), "栖木工作台");
    const auto* minimum = run->windows.argumentsOf(wm::kSetMinimumSize);
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(engine::GetNumberArg(minimum, wm::kArgWidth, -1), 1366);
    EXPECT_EQ(engine::GetNumberArg(minimum, wm::kArgHeight, -1), 768);
    EXPECT_TRUE(run->windows.preventClose);

    // The user closes the shown window: the app hides it and runs on.
    run->windows.visible = true;
    run->windows.userCloses();
    EXPECT_TRUE(waitUntil([&] { return !run->windows.visible; }));
    EXPECT_EQ(run->windows.methods().last(), QString::fromLatin1(wm::kHide));
    run.reset();
  }
}

TEST_F(StartUp, LogoutClosesTheAccountDatabaseAndClearsTheMediaKey) {
  logIn(true);
  MainRun run({});
  ASSERT_TRUE(run.reachedScreens());
  auto* manager = app::DatabaseManager::live();
  ASSERT_NE(manager, nullptr);
  const auto accountDb = manager->database();
  ASSERT_FALSE(accountDb->isInMemory());
  const qint64 logBefore = debugLog().size();

  app::api::runLogoutHook();

  EXPECT_TRUE(accountDb->isClosed());
  EXPECT_TRUE(manager->database()->isInMemory());
  EXPECT_EQ(manager->currentScope(), std::nullopt);
  EXPECT_EQ(app::AppPaths::accountScope(), std::nullopt);
  EXPECT_TRUE(debugLog().mid(logBefore).contains("[mediacrypto] key 已清除")) << debugLog().mid(logBefore).toStdString();
}

TEST_F(StartUp, LoggedInStartRunsOneSyncCycleAgainstTheServer) {
  logIn(true);
  std::optional<MainRun> run;
  run.emplace(std::vector<std::string>{});
  ASSERT_TRUE(run->reachedScreens());
  auto* syncs = run->instance->syncs();
  ASSERT_NE(syncs, nullptr);
  auto syncRequests = [&] {
    int n = 0;
    for (const auto& entry : server.journal())
      if (entry.path.startsWith(QStringLiteral("/api/v1/sync/"))) ++n;
    return n;
  };
  // The gate's start-up sync reaches the server and ends well; the engine goes only
  // after the cycle, which holds the engine's API client.
  ASSERT_TRUE(waitUntil([&] { return syncs->service()->lastSuccessAt().has_value(); }))
      << syncs->service()->lastError().toStdString();
  EXPECT_GT(syncRequests(), 0);
  EXPECT_FALSE(syncs->service()->busy());
  run.reset();
}

TEST_F(StartUp, BeforeExitShutsTheDatabaseDownAndAnswersEveryCallOnce) {
  MainRun run({});
  ASSERT_TRUE(run.reachedScreens());
  auto* manager = app::DatabaseManager::live();
  ASSERT_NE(manager, nullptr);
  const auto db = manager->database();

  run.lifecycle.ask();
  ASSERT_TRUE(waitUntil([&] { return run.lifecycle.answers.size() == 1; }));
  EXPECT_TRUE(manager->isShutDown());
  EXPECT_TRUE(db->isClosed());

  // A second request and an unknown method: each answered once, nothing reopened.
  run.lifecycle.ask();
  run.lifecycle.ask("somethingElse");
  ASSERT_TRUE(waitUntil([&] { return run.lifecycle.answers.size() == 3; }));
  testutil::drainEvents();
  ASSERT_EQ(run.lifecycle.answers.size(), 3u);
  using Answer = testhost::FakeLifecycleHost::Answer;
  for (int i : {0, 1}) {
    EXPECT_EQ(run.lifecycle.answers[i].kind, Answer::success);
    EXPECT_EQ(run.lifecycle.answers[i].value, engine::EncodableValue(true));
  }
  EXPECT_EQ(run.lifecycle.answers[2].kind, Answer::success);
  EXPECT_TRUE(run.lifecycle.answers[2].value.isNull());
  EXPECT_TRUE(db->isClosed());
}

// The quit sequence's `beforeExit` sends the exit report (the running time) to the
// server while the database is still open, and answers after both.
TEST_F(StartUp, BeforeExitSendsTheExitReportBeforeTheDatabaseCloses) {
  MainRun run({});
  ASSERT_TRUE(run.reachedScreens());
  auto* manager = app::DatabaseManager::live();
  ASSERT_NE(manager, nullptr);
  const auto db = manager->database();
  testutil::waitUntil([] { return false; }, 1200);  // a running time of at least a second
  QList<bool> closedAtReport;
  QByteArray reported;
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/stats/events"), [&](const fakeapi::HttpRequest& r) {
    closedAtReport << db->isClosed();
    reported += r.body;
    fakeapi::HttpResponse answer;
    answer.body = R"({"ok":true})";
    answer.setHeader("Content-Type", "application/json");
    return answer;
  });
  run.lifecycle.ask();
  ASSERT_TRUE(waitUntil([&] { return run.lifecycle.answers.size() == 1; }));
  EXPECT_EQ(run.lifecycle.answers[0].value, engine::EncodableValue(true));
  ASSERT_FALSE(closedAtReport.isEmpty()) << "no exit report reached the server";
  EXPECT_FALSE(closedAtReport.contains(true)) << "the report came after the database closed";
  EXPECT_TRUE(reported.contains("app_duration")) << reported.constData();
  EXPECT_TRUE(db->isClosed());
}

TEST_F(StartUp, ErrorsEscapingHandlersOnceTheScreensRunGoToTheRootTrap) {
  MainRun run({});
  ASSERT_TRUE(run.reachedScreens());
  const auto& handler = run.context.uncaughtErrorHandler();
  ASSERT_TRUE(handler);
  const qint64 logBefore = debugLog().size();
  EXPECT_TRUE(handler("std::runtime_error: page failed"));
  EXPECT_TRUE(debugLog().mid(logBefore).contains("[ERROR] root zone error: std::runtime_error: page failed\n"))
      << debugLog().mid(logBefore).toStdString();
}

}  // namespace

namespace {

// The gate of a run once its start-up work is done.
app::widgets::AppGate* readyGate(MainRun& run) {
  auto* gate = run.context.view()->findChild<app::widgets::AppGate*>();
  if (!gate || !waitUntil([&] { return gate->controller().isReady(); })) return nullptr;
  return gate;
}

TEST_F(StartUp, PhraseShortcutsFollowTheDatabaseAndRefusedOnesReachTheSnackBar) {
  MainRun run({});
  ASSERT_TRUE(run.reachedScreens());
  auto* gate = readyGate(run);
  ASSERT_NE(gate, nullptr);
  auto* manager = app::DatabaseManager::live();
  ASSERT_NE(manager, nullptr);

  // A phrase that gets a shortcut: the hub, started by the gate, registers it.
  app::phrase::PhraseDao dao(manager->database());
  app::phrase::NewPhrase phrase;
  phrase.content = QStringLiteral("你好");
  phrase.shortcut = QStringLiteral("ctrl+alt+7");
  auto added = dao.addPhrase(phrase, false);
  awaitFinished(added);
  ASSERT_FALSE(added.isCanceled());
  EXPECT_TRUE(waitUntil([&] { return run.hotkeys.calls.contains(QStringLiteral("register ctrl+alt+7")); }))
      << run.hotkeys.calls.join(QStringLiteral(", ")).toStdString();

  // The system refuses a combination: the gate's snack bar says so; an empty one shows nothing.
  run.hotkeys.send(hk::kRegisterFailed, "");
  testutil::drainEvents();
  EXPECT_TRUE(gate->snackBar()->message().isEmpty());
  run.hotkeys.send(hk::kRegisterFailed, "ctrl+alt+7");
  EXPECT_TRUE(waitUntil([&] { return !gate->snackBar()->message().isEmpty(); }));
  EXPECT_EQ(gate->snackBar()->message(),
            QStringLiteral("快捷键 ctrl+alt+7 注册失败：可能已被系统或其他应用占用，请换一个组合键或检查「系统设置 → 键盘 → "
                           "键盘快捷键」"));

  // The shortcut goes with its phrase.
  awaitFinished(dao.trashPhrase(added.result().id));
  EXPECT_TRUE(waitUntil([&] { return run.hotkeys.calls.contains(QStringLiteral("unregister ctrl+alt+7")); }))
      << run.hotkeys.calls.join(QStringLiteral(", ")).toStdString();
}

TEST_F(StartUp, UpgradeClearsTheUpdateRecordAndOldFoldersGo) {
  // The run's version (1.2.3) has reached the downloaded package's.
  app::update::UpdateState ready;
  ready.latest = QStringLiteral("1.2.3");
  ready.ready = true;
  const QString updates = app::AppPaths::dataRootDir().value() + QStringLiteral("/updates");
  ready.pkgPath = updates + QStringLiteral("/1.2.3/pkg.zip");
  ready.pkgSha256 = QString(64, QLatin1Char('a'));
  ready.failCount = 2;
  awaitFinished(ready.save(prefs));
  for (const char* name : {"1.0.0", "1.2.3", "notes"}) ASSERT_TRUE(QDir().mkpath(updates + "/" + name));

  testing::internal::CaptureStdout();
  auto run = std::make_unique<MainRun>(std::vector<std::string>{});
  const bool reached = run->reachedScreens();
  const bool cleaned = waitUntil([&] { return !QFileInfo::exists(updates + "/1.0.0"); });
  QThreadPool::globalInstance()->waitForDone(5000);  // the clean-up prints its count last
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reached);
  EXPECT_TRUE(cleaned);

  app::update::UpdateState installed;
  installed.latest = QStringLiteral("1.2.3");
  EXPECT_EQ(app::update::UpdateState::load(prefs), installed);
  EXPECT_TRUE(QFileInfo(updates + "/1.2.3").isDir());
  EXPECT_TRUE(QFileInfo(updates + "/notes").isDir()) << "only version folders are removed";
  EXPECT_NE(printed.find("[update] 检测到已升级到 1.2.3 → 清 ready 状态"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[UPDATE] 启动清理：删掉 1 个过期版本目录 ✓"), std::string::npos) << printed;

  // The process's checker follows the public configuration's update entry.
  auto* checker = run->instance->updateChecker();
  ASSERT_NE(checker, nullptr);
  ASSERT_NE(run->instance->services().config, nullptr);
  auto& config = *run->instance->services().config;
  ASSERT_TRUE(config.apply(vorlenta::json::Json{
      {"update", {{"version", "1.3.0"}, {"url", "https://example.com/p.zip"}, {"sha256", std::string(64, 'b')}}}}));
  ASSERT_TRUE(checker->updateInfo().has_value());
  EXPECT_EQ(checker->updateInfo()->version, QStringLiteral("1.3.0"));
  ASSERT_TRUE(config.apply(vorlenta::json::Json::object()));  // no update announced
  EXPECT_FALSE(checker->updateInfo().has_value());

  run.reset();
  awaitFinished(app::update::UpdateState().save(prefs));
  QDir(updates).removeRecursively();
}

TEST_F(StartUp, StaleUpdateFoldersKeepTheTrackedVersionAndThePackage) {
  // A newer version is tracked while the recorded package is still an older one's.
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString updates = root.path() + QStringLiteral("/updates");
  app::update::UpdateState state;
  state.latest = QStringLiteral("2.0.0");
  state.pkgPath = updates + QStringLiteral("/1.9.0/pkg.zip");
  awaitFinished(state.save(prefs));
  for (const char* name : {"1.0.0", "1.9.0", "2.0.0", "1.5"}) ASSERT_TRUE(QDir().mkpath(updates + "/" + name));

  app::update::DownloaderOptions options;
  options.dataRoot = root.path();
  auto removed = app::cleanupStaleUpdateDirs(prefs, options);
  awaitFinished(removed);
  EXPECT_EQ(removed.result(), 2);
  EXPECT_EQ(QDir(updates).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"1.9.0", "2.0.0"}));

  // Nothing to remove, or no "updates" folder at all: 0.
  auto again = app::cleanupStaleUpdateDirs(prefs, options);
  awaitFinished(again);
  EXPECT_EQ(again.result(), 0);
  options.dataRoot = root.path() + QStringLiteral("/missing");
  auto none = app::cleanupStaleUpdateDirs(prefs, options);
  awaitFinished(none);
  EXPECT_EQ(none.result(), 0);
  awaitFinished(app::update::UpdateState().save(prefs));
}

}  // namespace
