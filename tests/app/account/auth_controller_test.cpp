// The login state: start-up check, attempts, completing a login, logout and forced
// logout (after the editors' pending saves), pending deletion, against the fake API
// server over HTTPS.
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "account_test_env.h"
#include "app/core/account/auth_controller.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/api/logout_hook.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"

namespace accounttest {
namespace {

using app::account::AuthController;
using app::account::AuthState;
using app::account::LoginAttempt;

const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("secret-pw");

class AuthControllerTest : public HttpsApiTest {
 protected:
  void SetUp() override {
    HttpsApiTest::SetUp();
    server.addUser(kEmail, kPassword);
    usage = std::make_unique<app::account::UsageReporter>(prefs, clock, client.get());
    makeController();
    app::api::setLogoutHook([this] { ++logoutHookRuns; });
  }
  void TearDown() override { app::api::setLogoutHook(nullptr); }

  void makeController(int sessionCheckMs = 10'000) {
    controller.reset();
    app::account::AuthControllerOptions o;
    o.sessionCheckTimeoutMs = sessionCheckMs;
    controller = std::make_unique<AuthController>(*client, tokens, usage.get(), o);
  }

  int profileRequests() { return server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile")); }

  std::unique_ptr<app::account::UsageReporter> usage;
  std::unique_ptr<AuthController> controller;
  int logoutHookRuns = 0;
};

TEST_F(AuthControllerTest, InitTable) {
  enum class Setup { NoToken, WindowPassed, SessionRefused, ServerDown, ServerError, WrongShape, Accepted };
  struct Case {
    const char* name;
    Setup setup;
    bool loggedIn;
    int profileRequests;
    bool tokensKept;
    bool hookRan;
  };
  const Case cases[] = {
      {"no token", Setup::NoToken, false, 0, false, false},
      {"login window passed", Setup::WindowPassed, false, 0, false, true},
      {"401 and refresh 401", Setup::SessionRefused, false, 1, false, true},
      {"server error", Setup::ServerError, true, 1, true, false},
      {"profile of the wrong shape", Setup::WrongShape, true, 1, true, false},
      {"session accepted", Setup::Accepted, true, 1, true, false},
      {"server does not answer in time", Setup::ServerDown, true, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    secrets.values.clear();
    prefs.values.clear();
    server.clearFaults();
    makeController(400);
    logoutHookRuns = 0;
    if (c.setup != Setup::NoToken) {
      loginStored(kEmail);
      (void)tokens.saveInitialized(true);
    } else {
      (void)prefs.setInt(QStringLiteral("vorlenta_user_id"), 7);
    }
    if (c.setup == Setup::WindowPassed) (void)tokens.saveLoginAt(tokens.effNow() - 31 * 86400);
    if (c.setup == Setup::SessionRefused) server.revokeAllTokens(kEmail);
    if (c.setup == Setup::ServerDown) {
      fakeapi::Fault f;
      f.delayBeforeHeadersMs = 120'000;  // never within the test
      server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), f);
    }
    if (c.setup == Setup::ServerError || c.setup == Setup::WrongShape) {
      fakeapi::Fault f;
      f.status = c.setup == Setup::ServerError ? 500 : 200;
      if (c.setup == Setup::WrongShape) f.body = "[1, 2]";
      server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), f);
    }
    server.clearJournal();

    QElapsedTimer t;
    t.start();
    await(controller->init());
    // The start does not wait for a server that never answers (a bound far from the
    // session check's limit, so that a loaded machine cannot miss it).
    if (c.setup == Setup::ServerDown) EXPECT_LT(t.elapsed(), 60'000);

    const AuthState s = controller->state();
    EXPECT_EQ(s.loggedIn, c.loggedIn);
    EXPECT_TRUE(s.hadLogin);
    EXPECT_EQ(s.initialized, c.setup != Setup::NoToken);
    EXPECT_EQ(profileRequests(), c.profileRequests);
    EXPECT_EQ(tokensStored(), c.tokensKept);
    EXPECT_EQ(logoutHookRuns > 0, c.hookRan);
  }
}

TEST_F(AuthControllerTest, LoginFinalizeAndLogoutWithServerDown) {
  int changes = 0;
  QObject::connect(controller.get(), &AuthController::stateChanged, [&](const AuthState&) { ++changes; });
  // Logouts are announced once the logout hook ran, still before the logged-out state.
  QStringList loggedOut;
  QObject::connect(controller.get(), &AuthController::loggedOut, [&] {
    loggedOut << QStringLiteral("hook runs %1, logged in %2")
                     .arg(logoutHookRuns)
                     .arg(int(controller->state().loggedIn));
  });

  const LoginAttempt a = await(controller->loginAttempt(kEmail, kPassword));
  ASSERT_TRUE(a.result);
  ASSERT_FALSE(a.fail);
  EXPECT_FALSE(tokensStored());  // an attempt stores nothing

  clock.setMs(1'700'000'500'000);
  await(controller->finalizeLogin(*a.result));
  EXPECT_EQ(controller->state(), (AuthState{true, false, false, true}));
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(tokensStored());
  EXPECT_EQ(tokens.loginAt(), 1'700'000'500);
  EXPECT_EQ(tokens.cachedUserUUID(), server.user(kEmail)->uuid);
  ASSERT_FALSE(usage->events().empty());
  EXPECT_EQ(usage->events().back()["event_type"], "login");
  EXPECT_TRUE(loggedOut.isEmpty());

  // The server cannot be reached: the local logout still happens.
  fakeapi::Fault drop;
  drop.dropAfterCommit = true;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout"), drop);
  await(controller->logout());
  EXPECT_EQ(controller->state(), (AuthState{false, false, false, true}));
  EXPECT_FALSE(tokensStored());
  EXPECT_EQ(logoutHookRuns, 1);
  EXPECT_FALSE(tokens.pendingDeletion());
  EXPECT_EQ(loggedOut, QStringList{QStringLiteral("hook runs 1, logged in 1")});
}

TEST_F(AuthControllerTest, AttemptFailures) {
  server.user(kEmail)->deviceLimit = 0;
  server.addUser(QStringLiteral("bob@example.com"), kPassword);
  struct Case {
    const char* name;
    std::function<QFuture<LoginAttempt>()> attempt;
    QString error;
    bool deviceLimit;
  };
  const Case cases[] = {
      {"wrong password", [&] { return controller->loginAttempt(QStringLiteral("bob@example.com"), QStringLiteral("nope-nope")); },
       QStringLiteral("invalid credentials"), false},
      {"device limit", [&] { return controller->loginAttempt(kEmail, kPassword); }, QStringLiteral("device limit reached"), true},
      {"registration with a wrong code",
       [&] { return controller->registerAttempt(QStringLiteral("new@example.com"), kPassword, QStringLiteral("000000")); },
       QStringLiteral("invalid code"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoginAttempt a = await(c.attempt());
    EXPECT_FALSE(a.result);
    ASSERT_TRUE(a.fail);
    EXPECT_EQ(a.fail->error, c.error);
    EXPECT_EQ(a.fail->isDeviceLimit(), c.deviceLimit);
    if (c.deviceLimit) {
      ASSERT_TRUE(a.fail->devices);
      EXPECT_TRUE(a.fail->devices->is_array());
      EXPECT_EQ(a.fail->deviceLimit, 0);
    }
  }
  EXPECT_FALSE(tokensStored());
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")), 2);  // none after a failed registration

  // A registration with the mailed code registers and logs in, storing nothing.
  const QString newEmail = QStringLiteral("carol@example.com");
  ASSERT_TRUE(await(client->sendCode(newEmail, QStringLiteral("register"))));
  const LoginAttempt reg =
      await(controller->registerAttempt(newEmail, kPassword, server.emailCode(newEmail, QStringLiteral("register"))));
  ASSERT_TRUE(reg.result);
  EXPECT_FALSE(reg.fail);
  EXPECT_EQ(reg.result->userUuid, server.user(newEmail)->uuid);
  EXPECT_FALSE(tokensStored());

  // A login answer without tokens.
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"), [](const fakeapi::HttpRequest&) {
    fakeapi::HttpResponse r;
    r.setHeader("Content-Type", "application/json");
    r.body = R"({"user_id": 3, "user_uuid": "u-3"})";
    return r;
  });
  LoginAttempt a = await(controller->loginAttempt(kEmail, kPassword));
  EXPECT_FALSE(a.result);
  ASSERT_TRUE(a.fail);
  EXPECT_FALSE(a.fail->error.isEmpty());

  // No server at all.
  fakeapi::Fault drop;
  drop.dropAfterCommit = true;
  server.setFault(QString(), QStringLiteral("/api/v1/auth/login"), drop);
  a = await(controller->loginAttempt(kEmail, kPassword));
  ASSERT_TRUE(a.fail);
  EXPECT_EQ(a.fail->error, QStringLiteral("连接服务器失败"));
  EXPECT_FALSE(a.fail->isDeviceLimit());
}

TEST_F(AuthControllerTest, PendingDeletionKeepsTheLoginUntilCancelled) {
  server.user(kEmail)->pendingDeletion = true;
  const LoginAttempt a = await(controller->loginAttempt(kEmail, kPassword));
  ASSERT_TRUE(a.result);
  EXPECT_TRUE(a.result->pendingDeletion);
  await(controller->finalizeLogin(*a.result));
  EXPECT_TRUE(controller->state().loggedIn);
  EXPECT_TRUE(controller->state().pendingDeletion);
  EXPECT_TRUE(tokens.pendingDeletion());

  // "account pending deletion" on an authenticated call: the session-invalid signal
  // fires, and the forced logout does nothing.
  EXPECT_THROW(await(client->devices()), app::api::ApiException);
  EXPECT_TRUE(client->sessionInvalidLatched());
  await(controller->forceLogout());
  EXPECT_TRUE(controller->state().loggedIn);
  EXPECT_TRUE(tokensStored());
  EXPECT_EQ(logoutHookRuns, 0);

  // Cancelling fails first (nothing changes), then succeeds.
  fakeapi::Fault f;
  f.status = 500;
  f.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/user/delete/cancel"), f);
  EXPECT_THROW(await(controller->cancelDelete()), app::api::ApiException);
  EXPECT_TRUE(controller->state().pendingDeletion);
  EXPECT_TRUE(tokens.pendingDeletion());
  await(controller->cancelDelete());
  EXPECT_FALSE(controller->state().pendingDeletion);
  EXPECT_FALSE(tokens.pendingDeletion());
  EXPECT_TRUE(controller->state().loggedIn);

  // After the cancellation a dead session logs out again.
  server.revokeAllTokens(kEmail);
  EXPECT_THROW(await(client->devices()), app::api::ApiException);
  EXPECT_TRUE(testutil::waitUntil([&] { return !controller->state().loggedIn; }));
  EXPECT_FALSE(tokensStored());
  EXPECT_EQ(logoutHookRuns, 1);
}

// The start-up's logout hook over a real database manager: the account's database is
// closed, the scope becomes the guest's and the media key is cleared.
TEST_F(AuthControllerTest, ForcedLogoutSwitchesToGuestAndClearsTheMediaKey) {
  QTemporaryDir root;
  const QByteArray previousRoot = qgetenv("VRLNT_DATA_DIR");
  qputenv("VRLNT_DATA_DIR", root.path().toUtf8());
  app::AppPaths::setAccountScope(std::nullopt);
  app::DatabaseManager databases;
  RecordingMediaKeys keys;
  databases.switchAccount(QStringLiteral("acct-1"));
  keys.setKeyFromString(QString(64, QLatin1Char('a')));
  ASSERT_FALSE(databases.database()->isInMemory());
  app::api::setLogoutHook([&] {
    databases.closeForLogout();
    keys.scopeSwitchedToGuest();
  });

  loginStored(kEmail);
  await(controller->init());
  ASSERT_TRUE(controller->state().loggedIn);
  auto accountDb = databases.database();
  // The forced logout is announced too, after the hook switched to the guest scope.
  QStringList loggedOut;
  QObject::connect(controller.get(), &AuthController::loggedOut, [&] {
    loggedOut << QStringLiteral("media key cleared %1").arg(int(keys.key.isEmpty()));
  });

  // The session dies: the client's session-invalid signal forces the logout.
  server.revokeAllTokens(kEmail);
  EXPECT_THROW(await(client->devices()), app::api::ApiException);
  EXPECT_TRUE(testutil::waitUntil([&] { return !controller->state().loggedIn; }));
  EXPECT_TRUE(controller->state().hadLogin);
  EXPECT_FALSE(tokensStored());
  EXPECT_TRUE(keys.key.isEmpty());
  EXPECT_EQ(keys.calls.last(), QStringLiteral("guest"));
  EXPECT_EQ(databases.currentScope(), std::nullopt);
  EXPECT_EQ(app::AppPaths::accountScope(), std::nullopt);
  EXPECT_TRUE(databases.database()->isInMemory());
  EXPECT_TRUE(testutil::waitUntil([&] { return accountDb->isClosed(); }));
  EXPECT_FALSE(client->sessionInvalidLatched());
  EXPECT_EQ(loggedOut, QStringList{QStringLiteral("media key cleared 1")});
  databases.shutdown();
  qputenv("VRLNT_DATA_DIR", previousRoot);
}

// A logout closes the account's database: what the open editors still owe it is saved
// first, for the user's logout and a forced one alike.
TEST_F(AuthControllerTest, LogoutWaitsForTheEditorsPendingSaves) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced" : "user's");
    loginStored(kEmail);
    await(controller->init());
    ASSERT_TRUE(controller->state().loggedIn);
    logoutHookRuns = 0;
    auto save = vorlenta::futures::makePromise<void>();
    int flushes = 0;
    app::PendingSaves::Registration editor = app::PendingSaves::add([&flushes, save] {
      ++flushes;
      return save->future();
    });
    QFuture<void> done = forced ? controller->forceLogout() : controller->logout();
    ASSERT_TRUE(testutil::waitUntil([&] { return flushes == 1; }));
    testutil::waitUntil([] { return false; }, 200);  // time to go on, were it not waiting
    EXPECT_EQ(logoutHookRuns, 0) << "the database was closed before the save ended";
    EXPECT_TRUE(controller->state().loggedIn);
    vorlenta::futures::resolve(save);
    await(done);
    EXPECT_EQ(logoutHookRuns, 1);
    EXPECT_FALSE(controller->state().loggedIn);
  }
}

// What was started for one login and ends after it (the start-up's session check, a
// forced logout waiting for the editors' saves) leaves the login that followed alone.
TEST_F(AuthControllerTest, WhatAnEndedLoginStartedLeavesTheNextAlone) {
  const QString kOther = QStringLiteral("bob@example.com");
  server.addUser(kOther, kPassword);
  int flushes = 0;
  for (const bool sessionCheck : {true, false}) {
    SCOPED_TRACE(sessionCheck ? "session check answered 401" : "forced logout after the saves");
    server.clearFaults();
    logoutHookRuns = 0;
    loginStored(kEmail);
    QFuture<void> started;
    std::optional<vorlenta::futures::PromisePtr<void>> save;
    std::optional<app::PendingSaves::Registration> editor;
    if (sessionCheck) {
      fakeapi::Fault refused;
      refused.status = 401;
      refused.hold = true;
      refused.times = 1;
      server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), refused);
      started = controller->init();
      ASSERT_TRUE(testutil::waitUntil([&] { return server.heldCount() == 1; }));
    } else {
      await(controller->init());
      save = vorlenta::futures::makePromise<void>();
      editor.emplace(app::PendingSaves::add([&flushes, p = *save] {
        ++flushes;
        return p->future();
      }));
      started = controller->forceLogout();
      ASSERT_TRUE(testutil::waitUntil([&] { return flushes == 1; }));
    }
    // Meanwhile the login ends and another one is stored.
    await(tokens.clear());
    loginStored(kOther);
    if (save) vorlenta::futures::resolve(*save);
    server.releaseHeld();
    await(started);
    EXPECT_TRUE(tokensStored());
    EXPECT_EQ(tokens.userId(), server.user(kOther)->id);
    EXPECT_EQ(logoutHookRuns, 0);
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 0)
        << "nothing renewed for the login that ended";
    editor.reset();
  }
}

// The periodic sync's check: the login window is 30 days by the effective now.
TEST_F(AuthControllerTest, ExpiryCheckBeforeAPeriodicSync) {
  loginStored(kEmail);
  await(controller->init());
  ASSERT_TRUE(controller->state().loggedIn);
  clock.advanceMs(2'592'000'000);
  await(controller->checkAndForceLogoutIfExpired());
  EXPECT_TRUE(controller->state().loggedIn);
  clock.advanceMs(1'000);
  server.clearJournal();
  await(controller->checkAndForceLogoutIfExpired());
  EXPECT_FALSE(controller->state().loggedIn);
  EXPECT_FALSE(tokensStored());
  EXPECT_EQ(logoutHookRuns, 1);
  EXPECT_TRUE(server.journal().isEmpty());  // no request to the server
}

// A guest's statistics upload refused with 401 logs nobody out.
TEST_F(AuthControllerTest, GuestStatisticsTickNeverLogsOut) {
  await(controller->init());
  server.setStatsRequireAuth(true);
  usage->report(QStringLiteral("task_create"));
  await(usage->statsTick(nullptr));
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/stats/events")), 1);
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 0);
  EXPECT_FALSE(usage->events().empty());  // kept for the next flush
  EXPECT_EQ(logoutHookRuns, 0);
  EXPECT_FALSE(controller->state().hadLogin);
  EXPECT_FALSE(client->sessionInvalidLatched());
}

}  // namespace
}  // namespace accounttest
