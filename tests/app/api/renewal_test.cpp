// Token renewal, the session-invalid latch and the membership server time.
#include "api_test_env.h"

namespace apitest {
namespace {

using app::api::ApiException;

const QString kRenewalEmail = QStringLiteral("ann@example.com");
const QString kProfile = QStringLiteral("/api/v1/user/profile");
const QString kRefresh = QStringLiteral("/api/v1/auth/refresh");

class RenewalTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server.addUser(kRenewalEmail, QStringLiteral("secret1"));
  }
  int refreshes() const { return server.count(QStringLiteral("POST"), kRefresh); }
};

TEST_F(RenewalTest, ThreeConcurrent401sShareOneRenewalAndEachRepeatsOnce) {
  loginStored(kRenewalEmail);
  server.expireAllAccessTokens();
  // Hold the renewal back so that all three 401s arrive while it runs.
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 300;
  server.setFault(QStringLiteral("POST"), kRefresh, slow);

  const QString oldAccess = *storedAccess();
  auto a = client->profile();
  auto b = client->devices();
  auto c = client->dbKey();

  EXPECT_EQ(await(a).value("email", ""), kRenewalEmail.toStdString());
  EXPECT_TRUE(await(b).is_array());
  EXPECT_EQ(await(c), server.user(kRenewalEmail)->dbKey);

  EXPECT_EQ(refreshes(), 1);
  const QString newAccess = *storedAccess();
  EXPECT_NE(newAccess, oldAccess);
  const QByteArray newBearer = "Bearer " + newAccess.toLatin1();
  int repeats = 0;
  for (const auto& e : server.journal()) {
    if (e.path == kRefresh) continue;
    if (e.status == 401) {
      EXPECT_EQ(e.header("Authorization"), "Bearer " + oldAccess.toLatin1());
    } else {
      EXPECT_EQ(e.header("Authorization"), newBearer) << e.path.toStdString();
      ++repeats;
    }
  }
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(sessionInvalidCalls, 0);
}

TEST_F(RenewalTest, TheRenewalRequestCarriesOnlyTheContentType) {
  const auto t = loginStored(kRenewalEmail);
  server.expireAllAccessTokens();
  await(client->profile());
  const auto refresh = server.requests(QStringLiteral("POST"), kRefresh);
  ASSERT_EQ(refresh.size(), 1);
  EXPECT_EQ(refresh[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(refresh[0].hasHeader("Authorization"));
  EXPECT_FALSE(refresh[0].hasHeader("X-Device-Id"));
  EXPECT_EQ(Json::parse(refresh[0].body.toStdString()), (Json{{"refresh_token", t.refresh.toStdString()}}));
  // The rotated refresh token was stored; the old one is refused by the server now.
  EXPECT_NE(*storedRefresh(), t.refresh);
  EXPECT_FALSE(server.isRefreshTokenValid(t.refresh));
}

TEST_F(RenewalTest, RenewalOutcomeTable) {
  struct Case {
    const char* name;
    std::optional<fakeapi::Fault> refreshFault;  // none: the server's real answer
    bool storeRefreshToken;
    bool callerSucceeds;
    int handlerCalls;
    int refreshRequests;
  };
  auto answer = [](int status, const char* body) {
    fakeapi::Fault f;
    f.status = status;
    f.body = QByteArray(body);
    return f;
  };
  // The renewal's answer never comes within the time limit of that case.
  fakeapi::Fault stall;
  stall.delayBeforeHeadersMs = 120'000;
  const Case cases[] = {
      {"200 with new tokens", std::nullopt, true, true, 0, 1},
      {"401", answer(401, R"({"error":"invalid refresh token"})"), true, false, 1, 1},
      {"403", answer(403, R"({"error":"account banned"})"), true, false, 1, 1},
      {"500", answer(500, R"({"error":"oops"})"), true, false, 0, 1},
      {"timeout", stall, true, false, 0, 1},
      {"200 not JSON", answer(200, "<html>ok</html>"), true, false, 0, 1},
      {"200 without refresh_token", answer(200, R"({"access_token":"a2"})"), true, false, 0, 1},
      {"200 with a non-text token", answer(200, R"({"access_token":"a2","refresh_token":5})"), true, false, 0, 1},
      {"no refresh token stored", std::nullopt, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A short limit only where the renewal is meant to time out: the other requests
    // may take seconds on a loaded machine.
    const bool stalled = c.refreshFault && c.refreshFault->delayBeforeHeadersMs > 0;
    app::api::ApiClientOptions o;
    o.requestTimeoutMs = stalled ? 3'000 : 60'000;
    makeClient(o);
    sessionInvalidCalls = 0;
    server.clearFaults();
    server.clearJournal();
    secrets.values.clear();
    loginStored(kRenewalEmail);
    if (!c.storeRefreshToken) secrets.values.remove(QStringLiteral("refresh_token"));
    server.expireAllAccessTokens();
    if (c.refreshFault) server.setFault(QStringLiteral("POST"), kRefresh, *c.refreshFault);
    const auto before = secrets.values;

    auto call = client->profile();
    if (c.callerSucceeds) {
      EXPECT_EQ(await(call).value("email", ""), kRenewalEmail.toStdString());
      EXPECT_NE(secrets.values, before);
    } else {
      EXPECT_EQ(awaitError<ApiException>(call).status, 401);
      EXPECT_EQ(secrets.values, before);  // tokens untouched
    }
    EXPECT_EQ(sessionInvalidCalls, c.handlerCalls);
    EXPECT_EQ(refreshes(), c.refreshRequests);
    EXPECT_EQ(server.count(QStringLiteral("GET"), kProfile), c.callerSucceeds ? 2 : 1);
  }
}

TEST_F(RenewalTest, A401OnTheRepeatIsFinal) {
  loginStored(kRenewalEmail);
  fakeapi::Fault refuse;
  refuse.status = 401;
  server.setFault(QStringLiteral("GET"), kProfile, refuse);
  EXPECT_EQ(awaitError<ApiException>(client->profile()).status, 401);
  EXPECT_EQ(refreshes(), 1);
  EXPECT_EQ(server.count(QStringLiteral("GET"), kProfile), 2);
  EXPECT_EQ(sessionInvalidCalls, 0);
}

TEST_F(RenewalTest, SessionInvalidFiresOnceUntilReArmed) {
  loginStored(kRenewalEmail);
  server.revokeAllTokens(kRenewalEmail);  // access and refresh both refused

  EXPECT_EQ(awaitError<ApiException>(client->profile()).status, 401);
  EXPECT_EQ(sessionInvalidCalls, 1);
  EXPECT_EQ(awaitError<ApiException>(client->devices()).status, 401);
  EXPECT_EQ(sessionInvalidCalls, 1);

  // "account banned" while latched reaches the caller but not the handler.
  loginStored(kRenewalEmail);
  server.user(kRenewalEmail)->banned = true;
  EXPECT_EQ(awaitError<ApiException>(client->devices()).error, QStringLiteral("account banned"));
  EXPECT_EQ(sessionInvalidCalls, 1);

  client->resetSessionInvalid();
  EXPECT_EQ(awaitError<ApiException>(client->devices()).error, QStringLiteral("account banned"));
  EXPECT_EQ(sessionInvalidCalls, 2);
}

TEST_F(RenewalTest, AnonymousCallsNeverLogAnyoneOut) {
  // A guest: no access token, but a leftover refresh token must not be used either.
  secrets.values.insert(QStringLiteral("refresh_token"), QStringLiteral("stale"));
  server.setStatsRequireAuth(true);

  const auto e = awaitError<ApiException>(client->reportEvents(Json::array()));
  EXPECT_EQ(e.status, 401);
  EXPECT_FALSE(server.journal().first().hasHeader("Authorization"));

  fakeapi::Fault banned;
  banned.status = 403;
  banned.body = R"({"error":"account pending deletion"})";
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/feedback"), banned);
  EXPECT_EQ(awaitError<ApiException>(client->sendFeedback(QStringLiteral("hi"))).status, 403);

  // An unauthenticated call answered 401 is final as well.
  EXPECT_EQ(awaitError<ApiException>(client->login(kRenewalEmail, QStringLiteral("wrong-pw"))).status, 401);

  EXPECT_EQ(refreshes(), 0);
  EXPECT_EQ(sessionInvalidCalls, 0);
  EXPECT_FALSE(client->sessionInvalidLatched());
}

TEST_F(RenewalTest, MembershipServerTimeKeepsTheLargestPositiveInteger) {
  loginStored(kRenewalEmail);
  struct Case {
    Json membership;
    std::optional<qint64> stored;  // after applying
  };
  const Case cases[] = {
      {Json{{"server_time", 1'700'000'100}}, 1'700'000'100},
      {Json{{"server_time", 1'700'000'050}}, 1'700'000'100},  // never goes back
      {Json{{"server_time", 1'700'000'200.5}}, 1'700'000'100},  // not an integer
      {Json{{"server_time", "1700000300"}}, 1'700'000'100},
      {Json{{"server_time", -5}}, 1'700'000'100},
      {Json::array(), 1'700'000'100},
      {Json{{"server_time", 1'700'000'300}}, 1'700'000'300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.membership.dump());
    client->applyMembership(c.membership);
    testutil::drainEvents();
    EXPECT_EQ(tokens.lastServerTime(), c.stored);
  }

  // Pull and push answers carry it; the login answer does not count.
  clock.setMs(0);
  const qint64 serverNow = server.serverTime();
  await(client->pull(0));
  testutil::drainEvents();
  EXPECT_GE(*tokens.lastServerTime(), serverNow);
  EXPECT_GE(tokens.effNow(), serverNow - 600);
}

// A renewal whose answer comes after its login ended (the user logged out, and maybe
// another account logged in meanwhile): the answer is dropped, whatever it says. The
// login that follows keeps its own tokens and user id, and is not logged out by a
// refusal meant for the one before; the caller that met the 401 gets it.
TEST_F(RenewalTest, AnAnswerAfterItsLoginEndedIsDropped) {
  const QString kOther = QStringLiteral("bob@example.com");
  server.addUser(kOther, QStringLiteral("secret2"));
  struct Case {
    const char* name;
    bool anotherLogin;            // after the logout, before the answer
    std::optional<int> answered;  // none: the server's real renewal (new tokens)
  };
  const Case cases[] = {
      {"renewed tokens after a logout", false, std::nullopt},
      {"renewed tokens after a logout and another login", true, std::nullopt},
      {"refused renewal after a logout and another login", true, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearFaults();
    sessionInvalidCalls = 0;
    loginStored(kRenewalEmail);
    server.expireAllAccessTokens();
    fakeapi::Fault held;
    held.hold = true;
    held.status = c.answered;
    held.times = 1;
    server.setFault(QStringLiteral("POST"), kRefresh, held);

    auto call = client->profile();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.heldCount() == 1; }));
    await(client->logout());
    std::optional<fakeapi::FakeApiServer::Tokens> next;
    if (c.anotherLogin) next = loginStored(kOther);
    server.releaseHeld();

    EXPECT_EQ(awaitError<ApiException>(call).status, 401);
    EXPECT_EQ(sessionInvalidCalls, 0);
    if (!next) {
      EXPECT_FALSE(storedAccess().has_value());
      EXPECT_FALSE(storedRefresh().has_value());
      EXPECT_FALSE(await(tokens.isLoggedIn()));
      continue;
    }
    EXPECT_EQ(storedAccess(), next->access);
    EXPECT_EQ(storedRefresh(), next->refresh);
    EXPECT_EQ(tokens.userId(), server.user(kOther)->id);
    EXPECT_EQ(await(client->profile()).value("email", ""), kOther.toStdString());
    await(client->logout());
  }
}

// Within one login a renewal still serves the calls that wait for it, also when the
// renewal was started before a save of the same tokens' facts (the login number only
// moves on a new login or a logout).
TEST_F(RenewalTest, RenewalForTheCurrentLoginStillStoresAndRepeats) {
  loginStored(kRenewalEmail);
  server.expireAllAccessTokens();
  fakeapi::Fault held;
  held.hold = true;
  held.times = 1;
  server.setFault(QStringLiteral("POST"), kRefresh, held);
  const QString before = *storedRefresh();
  const quint64 login = tokens.login();
  auto call = client->profile();
  ASSERT_TRUE(testutil::waitUntil([&] { return server.heldCount() == 1; }));
  await(tokens.saveLoginAt(1'700'000'000));
  await(tokens.saveServerTime(1'700'000'000));
  server.releaseHeld();
  EXPECT_EQ(await(call).value("email", ""), kRenewalEmail.toStdString());
  EXPECT_EQ(tokens.login(), login);
  EXPECT_NE(*storedRefresh(), before);
  EXPECT_TRUE(server.isRefreshTokenValid(*storedRefresh()));
}

}  // namespace
}  // namespace apitest
