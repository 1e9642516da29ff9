// The endpoint methods against the fake server: what goes out, and how answers read.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "api_test_env.h"
#include "app/core/api/db_key_source.h"
#include "common/futures.h"

namespace apitest {
namespace {

using app::api::ApiClient;
using app::api::ApiException;
using app::api::ApiFormatError;
using app::api::ApiStateError;
using app::api::ApiTransportError;
using app::api::AuthResult;

// The one account the fixture registers. A login in these tests must present this same password,
// since the fake server answers it from its own user list.
const QString kEmail = QStringLiteral("bo@example.com");
const QString kPassword = QStringLiteral("secret1");
// The file bound of the downloads here: far above the files they fetch.
constexpr qint64 kFileBound = 64 * 1024 * 1024;

// The tests work in two ways: against the fake server's own handling of the registered account, or
// against a canned answer set with answer(), which shows how the client reads one exact body. What
// the client sent is then read back from the server's journal.
class EndpointsTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server.addUser(kEmail, kPassword);
  }
  // Takes the newest matching request, so earlier calls to the same route do not matter. With no
  // such request it gives a JSON null, which fails a comparison with an expected object instead of
  // reading from an empty list. The body has to be JSON, as parse throws on anything else.
  Json lastBody(const QString& method, const QString& path) const {
    const auto list = server.requests(method, path);
    if (list.isEmpty()) return nullptr;
    return Json::parse(list.last().body.toStdString());
  }
  // Replaces the server's own handling of one route with a fixed status and body. Other routes
  // keep working, so a test can still log in normally. Tests that step through several answers
  // clear the faults before setting the next one.
  void answer(const QString& method, const QString& path, int status, const QByteArray& body) {
    fakeapi::Fault f;
    f.status = status;
    f.body = body;
    server.setFault(method, path, f);
  }
  // The fingerprint the client is expected to send: the SHA-256 of the test machine id in hex,
  // worked out here from the id rather than read back from the client.
  QString fp() const { return app::device::DeviceFingerprint::sha256Hex(kMachineId); }
};

// Every endpoint: HTTP method, path, whether the bearer goes out, and the request body.
TEST_F(EndpointsTest, RouteTable) {
  // A token is stored before the table runs, so the rows with bearer false show that those
  // endpoints leave it out even when one is held.
  loginStored(kEmail);
  struct Case {
    const char* name;
    // The endpoints return futures of different types. Reducing them to QFuture<void> lets them
    // share one table, and taking the client as a parameter lets the rows run on the client built
    // further down.
    std::function<QFuture<void>(ApiClient&)> call;
    const char* method;
    QString path;  // with the query
    bool bearer;
    // A missing body and an empty object are different expectations: "updateProfile neither" must
    // still send {}, while "cancelDelete" is a POST that must send nothing.
    std::optional<Json> body;  // nullopt: no body
  };
  // Turns a call with some result type into one that returns QFuture<void>. The callback ignores
  // what it is handed, because the table judges the request and not the answer. The promise is
  // captured by value, as the callback runs after this function has returned.
  auto v = [](auto f) {
    return [f](ApiClient& c) -> QFuture<void> {
      auto p = vorlenta::futures::makePromise<void>();
      vorlenta::futures::whenDone(f(c), [p](auto) { vorlenta::futures::resolve(p); });
      return p->future();
    };
  };
  const std::string fps = fp().toStdString();
  // The rows also pin details that are easy to break: an optional field that is not given is left
  // out rather than sent as null, ids travel in the path and the pull cursor in the query, and the
  // fingerprint is called device_fp in most bodies but device_id in reportEvents.
  const Case cases[] = {
      {"sendCode", v([](ApiClient& c) { return c.sendCode(kEmail, QStringLiteral("reset")); }), "POST",
       "/api/v1/auth/code", false, Json{{"email", kEmail.toStdString()}, {"scene", "reset"}, {"device_fp", fps}}},
      {"resetPassword", v([](ApiClient& c) { return c.resetPassword(kEmail, "123", "newpass"); }), "POST",
       "/api/v1/auth/reset-password", false,
       Json{{"email", kEmail.toStdString()}, {"code", "123"}, {"new_password", "newpass"}}},
      {"changeEmail", v([](ApiClient& c) { return c.changeEmail("o@x.y", "1", "n@x.y", "2"); }), "POST",
       "/api/v1/auth/change-email", true,
       Json{{"old_email", "o@x.y"}, {"old_code", "1"}, {"new_email", "n@x.y"}, {"new_code", "2"}}},
      {"changePassword", v([](ApiClient& c) { return c.changePassword("a", "b"); }), "POST",
       "/api/v1/auth/change-password", true, Json{{"old_password", "a"}, {"new_password", "b"}}},
      {"removeDeviceUnauth", v([](ApiClient& c) { return c.removeDeviceUnauth(kEmail, kPassword, 7); }), "POST",
       "/api/v1/auth/remove-device", false,
       Json{{"account", kEmail.toStdString()}, {"password", kPassword.toStdString()}, {"device_id", 7}, {"device_fp", fps}}},
      {"profile", v([](ApiClient& c) { return c.profile(); }), "GET", "/api/v1/user/profile", true, std::nullopt},
      {"updateProfile nickname", v([](ApiClient& c) { return c.updateProfile(QStringLiteral("Bo"), std::nullopt); }),
       "PUT", "/api/v1/user/profile", true, Json{{"nickname", "Bo"}}},
      {"updateProfile neither", v([](ApiClient& c) { return c.updateProfile(std::nullopt, std::nullopt); }), "PUT",
       "/api/v1/user/profile", true, Json::object()},
      {"devices", v([](ApiClient& c) { return c.devices(); }), "GET", "/api/v1/user/devices", true, std::nullopt},
      {"removeDevice", v([](ApiClient& c) { return c.removeDevice(42); }), "DELETE", "/api/v1/user/devices/42", true,
       std::nullopt},
      {"dbKey", v([](ApiClient& c) { return c.dbKey(); }), "GET", "/api/v1/user/dbkey", true, std::nullopt},
      {"cancelDelete", v([](ApiClient& c) { return c.cancelDelete(); }), "POST", "/api/v1/user/delete/cancel", true,
       std::nullopt},
      {"publicConfig", v([](ApiClient& c) { return c.publicConfig(); }), "GET",
       "/api/v1/config/public?platform=linux", false, std::nullopt},
      {"attachmentTypes", v([](ApiClient& c) { return c.attachmentTypes(); }), "GET",
       "/api/v1/config/attachment-types", true, std::nullopt},
      {"reportEvents", v([](ApiClient& c) { return c.reportEvents(Json::array({Json{{"event_id", "e1"}}})); }), "POST",
       "/api/v1/stats/events", true, Json{{"device_id", fps}, {"events", {{{"event_id", "e1"}}}}}},
      {"sendFeedback", v([](ApiClient& c) { return c.sendFeedback(QStringLiteral("nice")); }), "POST",
       "/api/v1/feedback", true,
       Json{{"content", "nice"}, {"client_version", "9.8.7"}, {"platform", "linux"}, {"device_fp", fps}}},
      {"pull", v([](ApiClient& c) { return c.pull(1234); }), "GET", "/api/v1/sync/pull?since=1234", true, std::nullopt},
      {"pullAll", v([](ApiClient& c) { return c.pullAll(); }), "GET", "/api/v1/sync/pull-all", true, std::nullopt},
      {"push", v([](ApiClient& c) { return c.push(Json::array()); }), "POST", "/api/v1/sync/push", true,
       Json{{"entities", Json::array()}}},
      {"syncManifest", v([](ApiClient& c) { return c.syncManifest(Json::array()); }), "POST", "/api/v1/sync/manifest",
       true, Json{{"entities", Json::array()}}},
      {"confirmDelete", v([](ApiClient& c) { return c.confirmDelete(Json::array({"a"}), QStringLiteral("task")); }),
       "POST", "/api/v1/sync/confirm-delete", true, Json{{"entity_type", "task"}, {"entity_ids", {"a"}}}},
      {"uploadInit", v([](ApiClient& c) { return c.uploadInit(QString(64, QLatin1Char('a')), 10, "f.txt"); }), "POST",
       "/api/v1/attachments/upload/init", true,
       Json{{"sha256", std::string(64, 'a')}, {"size", 10}, {"filename", "f.txt"}}},
      {"uploadComplete", v([](ApiClient& c) { return c.uploadComplete(QStringLiteral("u1")); }), "POST",
       "/api/v1/attachments/upload/complete", true, Json{{"upload_id", "u1"}}},
      {"deleteAttachment", v([](ApiClient& c) { return c.deleteAttachment(QStringLiteral("abc-1")); }), "DELETE",
       "/api/v1/attachments/abc-1", true, std::nullopt},
  };
  // The client is rebuilt with a known version because the sendFeedback row expects exactly this
  // string as client_version.
  app::api::ApiClientOptions o;
  o.clientVersion = QStringLiteral("9.8.7");
  makeClient(o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, so that the count below covers this one call.
    server.clearJournal();
    await(c.call(*client));
    // Exactly one request means that no renewal, retry or extra call went along with it. The check
    // is fatal because first() below needs an entry.
    ASSERT_EQ(server.journal().size(), 1);
    const auto e = server.journal().first();
    EXPECT_EQ(e.method, QByteArray(c.method));
    // The target holds path and query together, as in "/api/v1/sync/pull?since=1234", so a lost or
    // added query parameter fails here.
    EXPECT_EQ(QString::fromLatin1(e.target), c.path);
    EXPECT_EQ(e.hasHeader("Authorization"), c.bearer);
    if (c.body) {
      // Both sides are compared as parsed JSON, so the order of keys is free, but an extra or
      // missing key fails.
      EXPECT_EQ(Json::parse(e.body.toStdString()), *c.body);
    } else {
      EXPECT_TRUE(e.body.isEmpty());
    }
  }
}

TEST_F(EndpointsTest, LoginSendsTheDeviceAndReadsTheResult) {
  // This login runs through the fake server's own handling, so ids and tokens in the result come
  // from its user record and not from a canned body.
  const AuthResult r = await(client->login(kEmail, kPassword));
  EXPECT_FALSE(r.accessToken.isEmpty());
  EXPECT_FALSE(r.refreshToken.isEmpty());
  EXPECT_EQ(r.userId, server.user(kEmail)->id);
  EXPECT_EQ(r.userUuid, server.user(kEmail)->uuid);
  EXPECT_FALSE(r.pendingDeletion);
  const Json body = lastBody(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"));
  // The whole body is compared, so a new field in the login request has to be added here too. The
  // fingerprint goes out as device_id in this call.
  EXPECT_EQ(body, (Json{{"account", kEmail.toStdString()},
                        {"password", kPassword.toStdString()},
                        {"device_id", fp().toStdString()},
                        {"platform", "linux"},
                        {"device_model", "test-pc"},
                        {"device_name", "test-pc"}}));
  EXPECT_FALSE(server.journal().last().hasHeader("Authorization"));
  // The server registers the device under the fingerprint it was sent, which ties the body checked
  // above to what the device limit later counts.
  ASSERT_EQ(server.devices(kEmail).size(), 1);
  EXPECT_EQ(server.devices(kEmail).first().fingerprint, fp());

  // Nothing is stored by the login itself; persistAuth does that.
  EXPECT_FALSE(await(tokens.isLoggedIn()));
  // Storing is a separate step, so a caller can look at the result, for example at
  // pendingDeletion, before the session takes effect.
  await(client->persistAuth(r));
  EXPECT_EQ(storedAccess(), r.accessToken);
  EXPECT_EQ(tokens.cachedUserUUID(), r.userUuid);
}

TEST_F(EndpointsTest, LoginWithoutFingerprintLeavesTheDeviceOut) {
  // With no fingerprint the login still goes out. Both places that would carry it, the X-Device-Id
  // header and the device_id field, are left out rather than sent empty.
  setFingerprint(std::nullopt);
  await(client->login(kEmail, kPassword));
  const auto e = server.journal().last();
  EXPECT_FALSE(e.hasHeader("X-Device-Id"));
  const Json body = Json::parse(e.body.toStdString());
  EXPECT_FALSE(body.contains("device_id"));
  // The default "" makes a missing platform fail the comparison instead of throwing.
  EXPECT_EQ(body.value("platform", ""), "linux");
}

TEST_F(EndpointsTest, LoginAnswerTable) {
  struct Case {
    const char* body;
    bool fails;
    qint64 userId;
    QString uuid;
    bool pending;
    bool initialized;
  };
  // The rows separate lenient from strict fields. A user_id of 42.0 reads as 42 and null or absent
  // reads as 0; a flag counts only as the JSON value true, so "true" and 1 both give false. A
  // missing access_token, one of the wrong type, or an answer that is not an object is a format
  // error.
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","user_id":42.0})", false, 42, "", false, false},
      {R"({"access_token":"a","refresh_token":"r","user_id":null,"user_uuid":"u-1","pending_deletion":true,"initialized":true})",
       false, 0, "u-1", true, true},
      {R"({"access_token":"a","refresh_token":"r","pending_deletion":"true","initialized":1})", false, 0, "", false,
       false},
      {R"({"refresh_token":"r","user_id":1})", true, 0, "", false, false},
      {R"({"access_token":5,"refresh_token":"r"})", true, 0, "", false, false},
      {R"([])", true, 0, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.clearFaults();
    answer(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"), 200, c.body);
    // The call is started once and its future kept, so the same request serves both the failing
    // and the succeeding branch.
    auto f = client->login(kEmail, kPassword);
    if (c.fails) {
      awaitError<ApiFormatError>(f);
      continue;
    }
    const AuthResult r = await(f);
    EXPECT_EQ(r.userId, c.userId);
    EXPECT_EQ(r.userUuid, c.uuid);
    EXPECT_EQ(r.pendingDeletion, c.pending);
    EXPECT_EQ(r.initialized, c.initialized);
  }
}

TEST_F(EndpointsTest, DeviceLimitRefusalCarriesTheDevices) {
  // With room for one device, the login from the other machine below takes the only place, and the
  // fixture's own client becomes the second device.
  server.user(kEmail)->deviceLimit = 1;
  // The first device registers by logging in from it.
  {
    // A different machine id gives a different fingerprint, which makes the server see another
    // device. It is declared before the client that refers to it, so it is destroyed after that
    // client.
    auto other = std::make_unique<app::device::DeviceFingerprint>(fixedSources(QStringLiteral("other-machine-id")));
    // This client shares the token store with the fixture's client. That leaves no session behind,
    // because login by itself stores nothing.
    ApiClient c(tokens, *other, {server.baseUrl(), 5000, 5000, {}, {}});
    await(c.login(kEmail, kPassword));
  }
  const auto e = awaitError<ApiException>(client->login(kEmail, kPassword));
  EXPECT_EQ(e.status, 403);
  EXPECT_EQ(e.code, QStringLiteral("device_limit"));
  EXPECT_EQ(e.deviceLimit, 1);
  // The device list is optional in the exception, so its presence is a fatal check before it is
  // dereferenced. It lets a caller offer a device to remove without a further request.
  ASSERT_TRUE(e.devices);
  EXPECT_EQ(e.devices->size(), 1u);
}

TEST_F(EndpointsTest, RegisterThenLogsIn) {
  const QString email = QStringLiteral("new@example.com");
  EXPECT_TRUE(await(client->sendCode(email, QStringLiteral("register"))));
  // registerAccount makes two requests, the registration and then a login with the same
  // credentials, and its result is that of the login. The code is taken from the server, where
  // sendCode above left it.
  const AuthResult r = await(client->registerAccount(email, QStringLiteral("pw1234"), server.emailCode(email, "register")));
  EXPECT_EQ(r.userId, server.user(email)->id);
  const auto j = server.journal();
  // Three entries: the code request, the registration and the login, in that order.
  ASSERT_EQ(j.size(), 3);
  EXPECT_EQ(j[1].path, QStringLiteral("/api/v1/auth/register"));
  EXPECT_EQ(j[2].path, QStringLiteral("/api/v1/auth/login"));

  // A failed registration sends no login.
  server.clearJournal();
  // The address is taken by now, so the server refuses the registration. The single journal entry
  // below shows that the chain stopped there.
  EXPECT_EQ(awaitError<ApiException>(client->registerAccount(email, QStringLiteral("pw1234"), "000000")).error,
            QStringLiteral("username or email exists"));
  EXPECT_EQ(server.journal().size(), 1);
}

// In the lists below the first element is spelled as a std::pair so that the element type can be
// deduced; the other rows convert to it. A canned answer replaces the server's handling, so the
// accounts and codes behind these calls do not matter.
TEST_F(EndpointsTest, AnswerReadingTable) {
  loginStored(kEmail);
  // sendCode: only the JSON value true counts.
  for (auto [body, expected] : {std::pair{R"({"ok":true})", true}, {R"({"ok":1})", false}, {"", false},
                                {R"({"ok":"true"})", false}}) {
    SCOPED_TRACE(body);
    server.clearFaults();
    // An empty body is read as false here and not as a format error, unlike the profile answer at
    // the end of this test.
    answer(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/code"), 200, body);
    EXPECT_EQ(await(client->sendCode(kEmail, QStringLiteral("reset"))), expected);
  }
  // dbKey: empty, null or absent give none.
  for (auto [body, expected] : {std::pair{R"({"db_key":""})", std::optional<QString>()},
                                {R"({"db_key":null})", std::optional<QString>()},
                                {R"({})", std::optional<QString>()},
                                {R"({"db_key":"abc"})", std::optional<QString>("abc")}}) {
    SCOPED_TRACE(body);
    server.clearFaults();
    answer(QStringLiteral("GET"), QStringLiteral("/api/v1/user/dbkey"), 200, body);
    EXPECT_EQ(await(client->dbKey()), expected);
  }
  // publicConfig: "data" only when it is an object.
  for (auto [body, expected] : {std::pair{R"({"data":[1]})", Json{{"data", {1}}}},
                                {R"({"data":{"a":1}})", Json{{"a", 1}}},
                                {R"({"a":2})", Json{{"a", 2}}}}) {
    // An array under "data" is not unwrapped: {"data":[1]} comes back as the whole object, while
    // {"data":{"a":1}} comes back as {"a":1}.
    SCOPED_TRACE(body);
    server.clearFaults();
    // The route is given without its query, although the request goes out with ?platform=linux:
    // faults are matched on the path.
    answer(QStringLiteral("GET"), QStringLiteral("/api/v1/config/public"), 200, body);
    EXPECT_EQ(await(client->publicConfig()), expected);
  }
  // Lists: absent or null give [], another kind is a format error.
  for (auto [body, expected] : {std::pair{R"({})", std::optional<Json>(Json::array())},
                                {R"({"devices":null})", std::optional<Json>(Json::array())},
                                {R"({"devices":[{"id":1}]})", std::optional<Json>(Json::array({{{"id", 1}}}))},
                                {R"({"devices":{"id":1}})", std::optional<Json>()}}) {
    SCOPED_TRACE(body);
    server.clearFaults();
    answer(QStringLiteral("GET"), QStringLiteral("/api/v1/user/devices"), 200, body);
    // A row without an expected value stands for the format error; an empty list is a real
    // expected value and not the same thing.
    if (expected) {
      EXPECT_EQ(await(client->devices()), *expected);
    } else {
      awaitError<ApiFormatError>(client->devices());
    }
  }
  // Answers that must be objects.
  server.clearFaults();
  // "[]" is valid JSON of the wrong kind, and the empty body for the profile below is no JSON at
  // all. Both must end as the same error type, so callers need one handler.
  answer(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"), 200, "[]");
  awaitError<ApiFormatError>(client->pullAll());
  answer(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), 200, "");
  awaitError<ApiFormatError>(client->profile());
}

TEST_F(EndpointsTest, ReportEventsWithoutFingerprintSendsNothing) {
  setFingerprint(std::nullopt);
  // The fingerprint is part of the request body, so the call fails before a request is made. The
  // text is checked too, because ApiStateError also reports other refusals, such as unusable
  // attachment references.
  const auto e = awaitError<ApiStateError>(client->reportEvents(Json::array()));
  EXPECT_STREQ(e.what(), "device fingerprint unavailable");
  EXPECT_TRUE(server.journal().isEmpty());
}

TEST_F(EndpointsTest, LogoutTellsTheServerAndAlwaysClears) {
  // The first round lets the server handle the logout, the second makes it answer 500 with a body
  // that is not JSON. The local session must be gone after both.
  for (bool serverDown : {false, true}) {
    SCOPED_TRACE(serverDown);
    server.clearFaults();
    server.clearJournal();
    // Logged in again in each round, as the logout of the round before cleared the store. The
    // returned tokens are kept because the stored ones are gone by the time they are compared.
    const auto t = loginStored(kEmail);
    if (serverDown) answer(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout"), 500, "<html>");
    await(client->logout());
    EXPECT_EQ(lastBody(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout")),
              (Json{{"refresh_token", t.refresh.toStdString()}}));
    EXPECT_FALSE(await(tokens.isLoggedIn()));
    EXPECT_FALSE(storedRefresh());
    // Reads as two cases: in the normal round the server has dropped the token, so false is
    // expected; in the failing round the canned 500 took the place of its logout, so the token is
    // still valid there and true is expected.
    EXPECT_EQ(server.isRefreshTokenValid(t.refresh), serverDown);
  }
  // Without a refresh token nothing is sent.
  server.clearJournal();
  await(client->logout());
  EXPECT_TRUE(server.journal().isEmpty());
}

// ---- raw transfers ----

TEST_F(EndpointsTest, ChunkUploadIsMultipartAsTheServerParsesIt) {
  loginStored(kEmail);
  // 12 + 1000 + 9 = 1021 bytes chosen to upset a multipart body: zero bytes, a byte that is not
  // valid UTF-8, and a line break followed by dashes, which looks like the start of a boundary.
  const QByteArray data = QByteArray("hello, chunk") + QByteArray(1000, '\0') + "\xff\r\n--tail";
  // The server compares this hash with the assembled bytes on uploadComplete, so it has to be that
  // of the exact data.
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
  const Json init = await(client->uploadInit(sha, data.size(), QStringLiteral("note.txt")));
  const QString uploadId = QString::fromStdString(init.at("upload_id").get<std::string>());

  await(client->uploadChunk(data, 0, uploadId));
  // The entry is copied, as the list it comes from is a temporary that ends with this statement.
  const auto e = server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk")).first();
  EXPECT_TRUE(e.header("Content-Type").startsWith("multipart/form-data; boundary="));
  EXPECT_TRUE(e.header("Authorization").startsWith("Bearer "));
  EXPECT_EQ(e.header("X-Device-Id"), fp().toLatin1());
  // Fatal, because the parts are dereferenced by name below.
  ASSERT_EQ(e.parts.size(), 3);
  EXPECT_EQ(e.part("upload_id")->data, uploadId.toUtf8());
  EXPECT_EQ(e.part("index")->data, "0");
  EXPECT_EQ(e.part("file")->filename, "chunk-0");
  EXPECT_EQ(e.part("file")->contentType, "application/octet-stream");
  EXPECT_EQ(e.part("file")->data, data);

  // The server assembles it into the same bytes.
  const Json done = await(client->uploadComplete(uploadId));
  EXPECT_EQ(done.at("sha256"), sha.toStdString());
  EXPECT_EQ(server.blob(kEmail, QString::fromStdString(done.at("uuid").get<std::string>())), data);

  // The index travels in decimal in the field and in the file name.
  await(client->uploadChunk("x", 3, uploadId) | vorlenta::futures::then([] {}) | vorlenta::futures::onFailed([] {}));
  const auto third = server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk")).last();
  EXPECT_EQ(third.part("index")->data, "3");
  EXPECT_EQ(third.part("file")->filename, "chunk-3");
}

TEST_F(EndpointsTest, ChunkUploadErrorTable) {
  loginStored(kEmail);
  struct Case {
    int status;
    const char* body;
    bool decodeError;
    QString error;
    std::optional<QString> code;
  };
  // A body that is JSON but gives no usable error text (none at all, an empty string, an array)
  // falls back to the fixed message. The totally empty body counts as this case too, but HTML does
  // not: it is a format error, even with status 502.
  const Case cases[] = {
      {413, "", false, "分片上传失败", std::nullopt},
      {400, R"({"error":"upload not found","code":"no_upload"})", false, "upload not found", "no_upload"},
      {400, R"({"error":""})", false, "分片上传失败", std::nullopt},
      {500, "[1]", false, "分片上传失败", std::nullopt},
      {502, "<html>bad gateway</html>", true, "", std::nullopt},
      // A 401 is not renewed: it is final.
      {401, R"({"error":"unauthorized"})", false, "unauthorized", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.clearFaults();
    answer(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk"), c.status, c.body);
    // The upload "u" does not exist on the server; the canned answer stands in for the route, so
    // that makes no difference.
    auto f = client->uploadChunk("data", 1, QStringLiteral("u"));
    if (c.decodeError) {
      awaitError<ApiFormatError>(f);
      continue;
    }
    const auto e = awaitError<ApiException>(f);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error, c.error);
    EXPECT_EQ(e.code, c.code);
  }
  // The journal is not cleared in the loop, so this covers all rows. After the 401 the client
  // neither asked for new tokens nor reported the session as lost.
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 0);
  EXPECT_EQ(sessionInvalidCalls, 0);
}

// Adds a stored login, a 5000-byte file on the server and the path of a local part file. The tests
// compare the part file with the served content after each transfer, since that file is what a
// later attempt resumes from.
class DownloadTest : public EndpointsTest {
 protected:
  void SetUp() override {
    EndpointsTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running without a directory to write to.
    ASSERT_TRUE(dir.isValid());
    loginStored(kEmail);
    // The pattern repeats every 251 bytes, so bytes at round offsets differ: offset 0 holds 0 and
    // offset 1000 holds 7000 % 251 = 223. A tail written at the wrong place therefore shows up in
    // the comparison.
    for (int i = 0; i < 5000; ++i) content.append(static_cast<char>(i * 7 % 251));
    uuid = server.putBlob(kEmail, content, QStringLiteral("a.bin"));
    // Only the path is set here; the file comes into being with writePart.
    part = dir.filePath(QStringLiteral("x.part"));
  }
  // Sets the part file to exactly these bytes. The file is closed on return, so the content is on
  // disk before a download opens it. A failed ASSERT leaves this helper and not the calling test.
  void writePart(const QByteArray& bytes) {
    QFile f(part);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A file that cannot be opened reads as empty, so this cannot tell a removed part from an empty
  // one. Where that matters, the test asks QFileInfo::exists.
  QByteArray readPart() {
    QFile f(part);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
  QByteArray content;
  QString uuid;
  QString part;
};

TEST_F(DownloadTest, RangeTable) {
  struct Case {
    const char* name;
    QByteArray partBefore;
    qint64 offset;
    bool ignoreRange;
    int status;
    qint64 written;
    qint64 start;
    QByteArray partAfter;
  };
  const QByteArray head = content.left(1000);
  // From offset 1000 a 206 brings 5000 - 1000 = 4000 bytes and keeps the head. If the server
  // ignores the range and sends 200, the file starts over at 0 with 5000 bytes; appending would
  // have given 6000. At offset 5000 nothing is left, and the 416 reports 0 bytes written with the
  // part intact.
  const Case cases[] = {
      {"whole file rewrites the part", "stale junk", 0, false, 200, 5000, 0, content},
      {"206 writes the tail at the offset", head, 1000, false, 206, 4000, 1000, content},
      {"200 to a ranged request rewrites from the start", head, 1000, true, 200, 5000, 0, content},
      {"416 at the end leaves the part alone", content, 5000, false, 416, 0, 5000, content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each round, since the row after the ignoring one needs ranges again.
    server.setIgnoreRange(c.ignoreRange);
    server.clearJournal();
    writePart(c.partBefore);
    const auto r = await(client->downloadAttachmentRange(uuid, c.offset, part, kFileBound));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytesWritten, c.written);
    EXPECT_EQ(r.startOffset, c.start);
    EXPECT_EQ(readPart(), c.partAfter);
    // The full size is checked for 206 and 416, where the number of bytes written does not tell
    // it.
    if (c.status != 200) {
      EXPECT_EQ(r.totalSize, 5000);
    }
    const auto e = server.journal().first();
    // Offset 0 asks for the whole file and sends no Range header at all.
    EXPECT_EQ(e.hasHeader("Range"), c.offset > 0);
    if (c.offset > 0) {
      EXPECT_EQ(e.header("Range"), "bytes=" + QByteArray::number(c.offset) + "-");
    }
    // Offsets and lengths count the bytes as transferred. A compressed answer would not line up
    // with the plain bytes already in the part file.
    EXPECT_EQ(e.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(e.header("Authorization").startsWith("Bearer "));
  }
}

// A download the server redirects (same origin) lands in the part file from the final
// answer; the redirect's own headers must not decide what is written.
TEST_F(DownloadTest, SameOriginRedirectWritesTheFinalAnswer) {
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/moved"), [this](const fakeapi::HttpRequest&) {
    fakeapi::HttpResponse r;
    r.status = 302;
    r.setHeader("Location", QStringLiteral("/api/v1/attachments/%1").arg(uuid).toLatin1());
    // These 8 bytes belong to the redirect. If they reached the part file, the content comparison
    // below would fail.
    r.body = "redirect";
    return r;
  });
  struct Case {
    qint64 offset;
    int status;
    qint64 written;
  };
  // The second case needs the Range header to survive the redirect: without it the final answer
  // would be 200 with 5000 bytes instead of 206 with 4000.
  for (const Case& c : {Case{0, 200, 5000}, Case{1000, 206, 4000}}) {
    SCOPED_TRACE(c.offset);
    writePart(c.offset > 0 ? content.left(c.offset) : QByteArray("stale junk"));
    const auto r = await(client->downloadAttachmentRange(QStringLiteral("moved"), c.offset, part, kFileBound));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytesWritten, c.written);
    EXPECT_EQ(r.startOffset, c.offset);
    EXPECT_EQ(readPart(), content);
  }
}

TEST_F(DownloadTest, OtherStatusesFailWithoutRenewal) {
  struct Case {
    const char* name;
    // Run inside the loop, after the login, and not when the table is built. The first row depends
    // on this, because it expires the tokens that login has just stored.
    std::function<void()> arrange;
    int status;
  };
  const Case cases[] = {
      {"expired token", [&] { server.expireAllAccessTokens(); }, 401},
      {"unknown file", [&] { uuid = QStringLiteral("no-such-file"); }, 404},
      {"server error",
       [&] {
         fakeapi::Fault f;
         f.status = 500;
         server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/*"), f);
       },
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh tokens for each row, so the expiry of the first row does not turn the later ones into
    // 401 as well.
    loginStored(kEmail);
    writePart("keep");
    c.arrange();
    const auto e = awaitError<ApiException>(client->downloadAttachmentRange(uuid, 0, part, kFileBound));
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error, QStringLiteral("下载失败"));
    // An error answer must not touch the part, even at offset 0, where a 200 would have rewritten
    // it. What was fetched earlier stays usable.
    EXPECT_EQ(readPart(), "keep");
  }
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 0);
  EXPECT_EQ(sessionInvalidCalls, 0);
}

TEST_F(DownloadTest, ABrokenTransferKeepsWhatArrivedAndResumes) {
  fakeapi::Fault cut;
  cut.cutAfterBytes = 3000;
  // The fault applies once, so the second download below is served in full.
  cut.times = 1;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/*"), cut);
  writePart({});
  // Bytes that arrived before the break stay in the file, while the caller gets an error of kind
  // network, which sets a broken connection apart from a refusal by the server.
  const auto e = awaitError<ApiTransportError>(client->downloadAttachmentRange(uuid, 0, part, kFileBound));
  EXPECT_EQ(e.kind(), ApiTransportError::Kind::network);
  const QByteArray got = readPart();
  EXPECT_EQ(got.size(), 3000);
  EXPECT_EQ(got, content.left(3000));

  // The size of the part file is the next offset: from 3000 the server sends the remaining 2000
  // bytes. Equal content at the end shows neither a gap nor an overlap at the joint.
  const auto r = await(client->downloadAttachmentRange(uuid, got.size(), part, kFileBound));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(readPart(), content);
}

// A body that runs past the length its answer declares (an endless chunked body) is
// broken off there instead of filling the disk until the time limit.
TEST_F(DownloadTest, BodyPastItsDeclaredLengthIsBrokenOff) {
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/declared"),
                    [this](const fakeapi::HttpRequest&) {
                      fakeapi::HttpResponse r;
                      // The declared length stands beside a body that the fault below sends
                      // chunked and without end, so the client has to hold it to the 5000 bytes
                      // itself.
                      r.setHeader("Content-Length", "5000");
                      r.body = content;
                      return r;
                    });
  // The same length, sent again and again as chunks of one byte.
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/declared-bytewise"),
                    [](const fakeapi::HttpRequest&) {
                      fakeapi::HttpResponse r;
                      r.setHeader("Content-Length", "5000");
                      r.body = "x";
                      return r;
                    });
  struct Case {
    const char* name;
    QString ref;
    qint64 offset;
  };
  // In the first row the declared span is what remains from offset 1000, that is 4000 bytes, so
  // the file again ends at 5000. One-byte chunks in the last row reach the limit in the smallest
  // steps.
  const Case cases[] = {
      {"206: the span of its Content-Range", uuid, 1000},
      {"200: its Content-Length", QStringLiteral("declared"), 0},
      {"200: its Content-Length, one-byte chunks", QStringLiteral("declared-bytewise"), 0},
  };
  fakeapi::Fault endless;
  endless.endlessChunked = true;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/*"), endless);
  app::api::ApiClientOptions o;
  // Long enough that the length check ends the transfer and not the time limit; the message
  // checked below tells the two apart.
  o.transferTimeoutMs = 60'000;
  makeClient(o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePart(content.left(c.offset));
    const auto e =
        awaitError<ApiTransportError>(client->downloadAttachmentRange(c.ref, c.offset, part, kFileBound));
    EXPECT_EQ(e.kind(), ApiTransportError::Kind::network);
    EXPECT_NE(std::string(e.what()).find("ran past its declared length"), std::string::npos) << e.what();
    // Whatever was kept may not reach past the declared end. It can be shorter, as the exact point
    // of the break is not fixed.
    EXPECT_LE(readPart().size(), 5000);
    // The bytewise row is left out, because its body is a run of "x" and not the fixture's
    // content.
    if (c.offset > 0 || c.ref == QLatin1String("declared")) EXPECT_TRUE(content.startsWith(readPart()));
  }
}

// A file may not pass the bound it is given: an answer declaring more is refused before
// anything is written, one whose bytes run on (a chunked body declares no length) is
// broken off there. Either way the part goes, so no later attempt resumes it.
TEST_F(DownloadTest, FileBoundEndsTheTransferAndRemovesThePart) {
  struct Case {
    const char* name;
    bool endless;
    qint64 offset;
    qint64 bound;
  };
  // The bound is on the finished file and not on the bytes of one answer: in the last row the tail
  // of 4000 bytes would fit into 4500, but it ends at 1000 + 4000 = 5000. The endless row declares
  // no length, so it is stopped by counting.
  const Case cases[] = {
      {"endless chunked body", true, 0, 64 * 1024},
      {"200 declaring more than the bound", false, 0, 4096},
      {"206 whose span ends past the bound", false, 1000, 4500},
  };
  app::api::ApiClientOptions o;
  o.transferTimeoutMs = 60'000;  // only ends a hung test
  makeClient(o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearFaults();
    if (c.endless) {
      fakeapi::Fault endless;
      endless.endlessChunked = true;
      server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/*"), endless);
    }
    writePart(content.left(c.offset));
    // A format error and not a network one, unlike a body that passes its declared length. That
    // difference goes with the part file: here it is removed, there it is kept.
    const auto e = awaitError<ApiFormatError>(client->downloadAttachmentRange(uuid, c.offset, part, c.bound));
    EXPECT_NE(std::string(e.what()).find("bound of " + std::to_string(c.bound) + " bytes"), std::string::npos)
        << e.what();
    EXPECT_FALSE(QFileInfo::exists(part));
  }
  // Within its bound the same file comes whole.
  server.clearFaults();
  // A bound equal to the file size is still enough, so the limit is inclusive. The part was
  // removed above, and the download creates it again.
  const auto r = await(client->downloadAttachmentRange(uuid, 0, part, content.size()));
  EXPECT_EQ(r.bytesWritten, content.size());
  EXPECT_EQ(readPart(), content);
}

TEST_F(DownloadTest, UnsafeReferencesNeverReachTheNetwork) {
  // The reference becomes a segment of the URL path, so separators, a query mark, an empty string
  // and a 65-character string are refused. Both the download and the delete have to check it.
  for (const QString& ref : {QStringLiteral("../../etc/passwd"), QStringLiteral("a/b"), QStringLiteral("x?y=1"),
                             QString(), QString(65, QLatin1Char('a'))}) {
    SCOPED_TRACE(ref.toStdString());
    awaitError<ApiStateError>(client->downloadAttachmentRange(ref, 0, part, kFileBound));
    awaitError<ApiStateError>(client->deleteAttachment(ref));
  }
  // The journal was not cleared in this test, so this also relies on the fixture's setup sending
  // no request.
  EXPECT_TRUE(server.journal().isEmpty());
}

}  // namespace
}  // namespace apitest

namespace apitest {
namespace {

TEST_F(EndpointsTest, DatabaseKeySourceReportsKeyOrFailure) {
  app::api::ApiDbKeySource source(*client);
  // Turns the callback interface into a plain return value by waiting until the callback has
  // delivered. If it does not come in time, the expectation fails and an empty result is returned,
  // so the checks below can still run.
  auto fetch = [&] {
    std::optional<app::DbKeyFetchResult> got;
    source.fetchDbKey([&](app::DbKeyFetchResult r) { got = r; });
    EXPECT_TRUE(testutil::waitUntil([&] { return got.has_value(); }));
    return got.value_or(app::DbKeyFetchResult{});
  };
  loginStored(kEmail);
  const auto ok = fetch();
  EXPECT_EQ(ok.key, server.user(kEmail)->dbKey);
  EXPECT_FALSE(ok.error);

  // With its tokens revoked the client ends in a 401. The source passes that on as text in error
  // and leaves the key empty, so a caller sees either a key or a reason.
  server.revokeAllTokens(kEmail);
  const auto refused = fetch();
  EXPECT_FALSE(refused.key);
  EXPECT_EQ(refused.error, QStringLiteral("ApiException(401): unauthorized"));
}

}  // namespace
}  // namespace apitest
