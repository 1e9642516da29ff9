// The main engine's start-up, run in process against a fake host and a fake API
// server: which account it starts with, how it sets the window up, the logout hook
// it leaves behind and how it answers the host's `beforeExit`.
#include <gtest/gtest.h>

#include <QFile>
#include <QFuture>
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
#include "app/core/security/secure_store.h"
#include "app/main/app_main.h"
#include "fake_api_server.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"

using testutil::waitUntil;
namespace wm = testhost::wm;

namespace {

constexpr const char* kProfile = "/api/v1/user/profile";

template <class T>
void await(QFuture<T> f) {
  ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
}

QByteArray debugLog() {
  QFile f(app::debugLogPath().value_or(QString()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One start of the main engine inside a fake host. The app goes first at the end.
struct MainRun {
  explicit MainRun(std::vector<std::string> args)
      : context(engine::kEntryMain, args), launchArgs(context.hostMessenger(), args),
        windows(context.hostMessenger()), lifecycle(context.hostMessenger()) {
    app::MainOptions options;
    options.singleInstancePort = 0;  // any free port: the real one may be taken
    instance = app::runMain(context, options);
  }
  // The screens run once start-up requested the first frame.
  bool reachedScreens() {
    return waitUntil([&] { return context.framesRequested() > 0; }, 15000);
  }

  testhost::FakeEngineContext context;
  testhost::FakeLaunchArgs launchArgs;
  testhost::FakeWindowManager windows;
  testhost::FakeLifecycleHost lifecycle;
  std::unique_ptr<engine::AppInstance> instance;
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
    await(tokens.clear());
    await(prefs.remove(app::api::token_keys::kUserUuid));
    server.clearFaults();
    server.clearJournal();
  }

  // A stored login of the server's user; `cacheUuid`: its uuid is stored too.
  void logIn(bool cacheUuid) {
    const auto t = server.issueTokens(user->email);
    await(tokens.save(t.access, t.refresh, user->id, cacheUuid ? user->uuid : QString()));
  }

  fakeapi::FakeApiServer server;
  fakeapi::User* user = nullptr;
  app::api::SecureStoreBackend secrets{app::SecureStore::instance()};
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

    EXPECT_EQ(server.count(QStringLiteral("GET"), QString::fromLatin1(kProfile)), c.profileRequests);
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

    EXPECT_EQ(run->windows.methods(), c.calls);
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
