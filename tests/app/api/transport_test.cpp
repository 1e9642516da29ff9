// The transport core: headers, answers, error mapping, time limits and TLS.
#include <QTcpServer>
#include <QTemporaryDir>

#include "api_test_env.h"
#include "app/core/api/api_settings.h"
#include "test_pki.h"

namespace apitest {
namespace {

using app::api::ApiException;
using app::api::ApiFormatError;

// Adds two routes to the shared fixture. The echo route answers every request with an empty JSON
// object, so tests read what the client sent from the server's journal. The answer route is driven
// through faults, so tests choose what the client receives and look at the decoded value or the
// exception.
class TransportTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server.setHandler(QString(), QStringLiteral("/api/v1/echo"), [](const fakeapi::HttpRequest&) {
      fakeapi::HttpResponse r;
      r.setHeader("Content-Type", "application/json");
      r.body = "{}";
      return r;
    });
  }

  // Answers /api/v1/answer with this status, content type and body.
  void answerWith(int status, const QByteArray& body, const QByteArray& contentType = "application/json") {
    fakeapi::Fault f;
    f.status = status;
    f.body = body;
    f.contentType = contentType;
    // Whatever an earlier table row arranged is cleared first, so a loop can call this once per
    // row and each call starts from a clean slate.
    server.clearFaults();
    server.setFault(QString(), QStringLiteral("/api/v1/answer"), f);
  }
};

// Checks which headers go out for combinations of login use, stored token and known device.
// Authorization needs both the auth flag and a stored token; X-Device-Id follows the fingerprint
// alone, so it is sent even when auth is false.
TEST_F(TransportTest, HeaderMatrix) {
  struct Case {
    const char* method;
    bool auth;
    bool token;
    bool fingerprint;
  };
  const Case cases[] = {
      {"GET", true, true, true},     {"GET", true, false, true},    {"GET", false, true, true},
      {"POST", true, true, false},   {"DELETE", true, true, true},  {"PUT", false, false, false},
      {"PATCH", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " auth=" << c.auth << " token=" << c.token << " fp=" << c.fingerprint);
    // The rows share one fixture. Without this, the token stored for the first row would still be
    // there in the second, which expects no Authorization header.
    secrets.values.clear();
    setFingerprint(c.fingerprint ? std::optional<QString>(kMachineId) : std::nullopt);
    if (c.token) secrets.values.insert(QStringLiteral("access_token"), QStringLiteral("tok-123"));
    // Restarts the count, so the size check below sees this row's request alone.
    server.clearJournal();

    await(client->request(QString::fromLatin1(c.method), QStringLiteral("/api/v1/echo"), Json{{"a", 1}}, c.auth));

    // Fatal on purpose: first() must not be called on an empty list.
    ASSERT_EQ(server.journal().size(), 1);
    const fakeapi::JournalEntry e = server.journal().first();
    EXPECT_EQ(e.method, QByteArray(c.method));
    EXPECT_EQ(e.header("Content-Type"), "application/json");
    EXPECT_EQ(e.hasHeader("Authorization"), c.auth && c.token);
    if (c.auth && c.token) {
      EXPECT_EQ(e.header("Authorization"), "Bearer tok-123");
    }
    EXPECT_EQ(e.hasHeader("X-Device-Id"), c.fingerprint);
    if (c.fingerprint) {
      // The device header carries the hex digest of the machine id, not the id itself.
      EXPECT_EQ(e.header("X-Device-Id"), app::device::DeviceFingerprint::sha256Hex(kMachineId).toLatin1());
    }
    // GET drops the body it was given, while DELETE, like POST, PUT and PATCH, sends it as compact
    // JSON. The string_view makes this a comparison of text; a bare == on two char pointers would
    // compare addresses.
    EXPECT_EQ(e.body, QByteArray(std::string_view(c.method) == "GET" ? "" : R"({"a":1})"));
  }
}

// A method name the client does not know falls back to GET instead of failing, and the JSON
// argument is then dropped as for any GET.
TEST_F(TransportTest, UnknownMethodIsSentAsGetWithoutBody) {
  await(client->request(QStringLiteral("OPTIONS"), QStringLiteral("/api/v1/echo"), Json{{"a", 1}}, false));
  ASSERT_EQ(server.journal().size(), 1);
  EXPECT_EQ(server.journal().first().method, "GET");
  EXPECT_TRUE(server.journal().first().body.isEmpty());
}

TEST_F(TransportTest, SuccessfulAnswersDecodeWhateverTheirKind) {
  struct Case {
    const char* body;
    QByteArray contentType;
    // No value stands for an empty answer, which is a success without content and differs from a
    // decoded JSON null.
    std::optional<Json> expected;
  };
  const Case cases[] = {
      {"", "application/json", std::nullopt},
      {"[]", "application/json", Json::array()},
      {"true", "application/json", Json(true)},
      {"\"text\"", "application/json", Json("text")},
      {R"({"n":1.5,"k":[1]})", "application/json", Json{{"n", 1.5}, {"k", {1}}}},
      // Latin-1 "é" decodes by the declared charset.
      {"\"\xe9\"", "application/json; charset=iso-8859-1", Json("\xc3\xa9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answerWith(200, QByteArray(c.body), c.contentType);
    EXPECT_EQ(await(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/answer"))), c.expected);
  }
}

TEST_F(TransportTest, SuccessWithNonJsonBodyIsADecodeErrorNotAnApiException) {
  // Valid JSON, about 280 KB, nested deeper than anything the client will copy or dump.
  const QByteArray deep = QByteArray(140000, '[') + QByteArray(140000, ']');
  // The three blanks matter: an empty body counts as a success without a value, but one of
  // whitespace alone is a decode error.
  for (const QByteArray& body : {QByteArray("<html><body>maintenance</body></html>"), QByteArray("{truncated"),
                                 QByteArray("   "), deep}) {
    // Keeps the trace short; the nested body alone would add 280,000 characters to a failure
    // message.
    SCOPED_TRACE(body.left(40).toStdString());
    // Just the nested body starts with a bracket, so it is declared as JSON and its refusal cannot
    // be put down to the content type.
    answerWith(200, body, body.startsWith('[') ? "application/json" : "text/html");
    const auto e = awaitError<ApiFormatError>(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/answer")));
    // The body never ends up in the error text.
    EXPECT_EQ(std::string(e.what()).find("maintenance"), std::string::npos);
  }
  // An error answer nested that deep reads as one without details.
  answerWith(400, deep);
  // The same body under a 400 gives the other exception type: the status is reported, and the
  // unreadable details give way to the fallback text.
  const auto e = awaitError<ApiException>(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/answer")));
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.error, QStringLiteral("request failed"));
}

// An answer longer than the cap — status line and headers count with the body — is
// broken off as soon as that shows, whatever its framing; one within it is read. The
// default time limit (60 s) stays in force, so an answer that is not broken off fails
// the test by running out of time.
TEST_F(TransportTest, AnswerLongerThanTheCapIsRefused) {
  // 65536 bytes, the number expected in the error text at the end of this test.
  constexpr qint64 kCap = 64 * 1024;
  constexpr qint64 kWithin = kCap - 1024;  // leaves room for the status line and headers
  // Builds a JSON string whose total length is n, quotes included, so n must be at least 2. For
  // kWithin, 64512, that is 64510 letters between two quotes.
  auto stringOfLength = [](qint64 n) { return '"' + QByteArray(n - 2, 'x') + '"'; };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool refused;
  };
  // The arrange functions run later, in the loop, once that row's client exists. The third row's
  // body is 65526 bytes, which leaves 10 bytes under the cap, fewer than a status line such as
  // "HTTP/1.1 200 OK" takes, so it passes the cap although the body alone would fit.
  const Case cases[] = {
      {"answer within the cap", [&] { answerWith(200, stringOfLength(kWithin)); }, false},
      {"body one byte past it", [&] { answerWith(200, stringOfLength(kCap + 1)); }, true},
      {"body within it, with the headers past it", [&] { answerWith(200, stringOfLength(kCap - 10)); }, true},
      {"error answer past it", [&] { answerWith(500, stringOfLength(kCap + 1)); }, true},
      {"declared length past it, the rest never comes",
       [&] {
         server.clearFaults();
         server.setHandler(QString(), QStringLiteral("/api/v1/answer"), [](const fakeapi::HttpRequest&) {
           fakeapi::HttpResponse r;
           r.setHeader("Content-Type", "application/json");
           // Ten billion bytes are announced but a single one is sent. Counting received bytes
           // would never reach the cap, so the refusal has to come from the declared length.
           r.setHeader("Content-Length", "10000000000");
           r.body = "[";
           return r;
         });
       },
       true},
      {"endless chunked body",
       [&] {
         fakeapi::Fault f;
         f.status = 200;
         f.endlessChunked = true;
         server.clearFaults();
         server.setFault(QString(), QStringLiteral("/api/v1/answer"), f);
       },
       true},
      {"endless chunked body of one-byte chunks",
       [&] {
         fakeapi::Fault f;
         f.status = 200;
         f.body = QByteArray("x");
         f.endlessChunked = true;
         server.clearFaults();
         server.setFault(QString(), QStringLiteral("/api/v1/answer"), f);
       },
       true},
      {"endless header lines",
       [&] {
         fakeapi::Fault f;
         f.status = 200;
         // The headers never end, so the cap has to act before there is any body to count.
         f.endlessHeaders = true;
         server.clearFaults();
         server.setFault(QString(), QStringLiteral("/api/v1/answer"), f);
       },
       true},
  };
  app::api::ApiClientOptions o;
  o.requestTimeoutMs = 60'000;
  o.maxAnswerBytes = kCap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeClient(o);
    c.arrange();
    auto f = client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/answer"));
    if (!c.refused) {
      // The decoded value has lost its two quotes, hence kWithin - 2 letters.
      EXPECT_EQ(await(f), Json(std::string(kWithin - 2, 'x')));
      continue;
    }
    // This type is expected for the 500 row too: going past the cap takes precedence over turning
    // an error status into an ApiException.
    const auto e = awaitError<ApiFormatError>(f);
    EXPECT_EQ(std::string(e.what()), "answer larger than 65536 bytes");
  }
}

// Shows how an error body becomes exception fields. Whatever the body holds, the HTTP status is
// kept and a usable error text is present.
TEST_F(TransportTest, ErrorBodyTable) {
  struct Case {
    int status;
    const char* body;
    QString error;
    std::optional<QString> code;
    std::optional<size_t> deviceCount;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> retryAfter;
  };
  // Details are optional and loosely typed. A retry_after of 2.9 is cut to 2, not rounded to 3; a
  // numeric code 7 becomes the text "7"; a null error gives the fallback text, while an object is
  // kept as its compact JSON. One bad member can cost the later ones: with device_limit as the
  // string "3", the retry_after of 5 is not reported either.
  const Case cases[] = {
      {403, R"({"error":"device limit reached","code":"device_limit","devices":[{"id":1},{"id":2}],"device_limit":2})",
       "device limit reached", "device_limit", 2, 2, std::nullopt},
      // A devices member that is an object stops the reading after code.
      {400, R"({"error":"x","code":"c","devices":{"id":1},"device_limit":2,"retry_after":3})", "x", "c",
       std::nullopt, std::nullopt, std::nullopt},
      {429, R"({"error":"too many attempts, retry later","retry_after":2.9})", "too many attempts, retry later",
       std::nullopt, std::nullopt, std::nullopt, 2},
      {400, R"({"error":"e","devices":null,"device_limit":"3","retry_after":5})", "e", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {400, R"({"error":null,"code":7})", "request failed", "7", std::nullopt, std::nullopt, std::nullopt},
      {500, "<html><body>Bad gateway</body></html>", "request failed", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {404, "", "request failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {500, "[]", "request failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {400, "true", "request failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {416, R"({"error":{"nested":1}})", R"({"nested":1})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answerWith(c.status, QByteArray(c.body));
    const auto e = awaitError<ApiException>(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/answer")));
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error, c.error);
    EXPECT_EQ(e.code, c.code);
    // Compares the number of devices, with no value when the list itself is absent, so a missing
    // list is not mistaken for an empty one.
    EXPECT_EQ(e.devices ? std::optional<size_t>(e.devices->size()) : std::nullopt, c.deviceCount);
    EXPECT_EQ(e.deviceLimit, c.deviceLimit);
    EXPECT_EQ(e.retryAfter, c.retryAfter);
  }
}

// The text holds the status in parentheses, then the error, then the code in square brackets;
// without a code the brackets are left out, as the second check shows.
TEST_F(TransportTest, ExceptionTextForm) {
  ApiException e(429, QStringLiteral("too many attempts, retry later"));
  e.code = QStringLiteral("rate");
  EXPECT_EQ(e.toString(), QStringLiteral("ApiException(429): too many attempts, retry later [rate]"));
  EXPECT_EQ(ApiException::noAnswer().toString(), QStringLiteral("ApiException(0): 连接服务器失败"));
}

// Four ways of failing to get a complete answer must look alike to the caller: status 0 with one
// fixed text, no attempt to refresh the tokens and no ended session.
TEST_F(TransportTest, NoAnswerIsStatusZero) {
  // Nothing listens on this port.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // The system picked this free port for the probe. It has to be read before close(), because a
  // server that is not listening reports port 0.
  const quint16 closedPort = probe.serverPort();
  probe.close();

  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"connection refused",
       [&] {
         // Replaces the client the loop has just made, so the 500 ms limit does not apply to this
         // row; a refused connection fails without waiting for it.
         app::api::ApiClientOptions o;
         o.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
         makeClient(o);
       }},
      {"no headers within the limit",
       [&] {
         fakeapi::Fault f;
         // Three times the client's 500 ms limit, so the limit expires first.
         f.delayBeforeHeadersMs = 1500;
         server.setFault(QString(), QStringLiteral("/api/v1/echo"), f);
       }},
      {"body stalls past the limit",
       [&] {
         fakeapi::Fault f;
         f.status = 200;
         f.body = R"({"padding":"0123456789"})";
         f.pauseAfterBytes = 5;
         // The time limit must also cover the body: an answer that has begun with status 200 but
         // then pauses for 1500 ms still counts as no answer.
         f.pauseMs = 1500;
         server.setFault(QString(), QStringLiteral("/api/v1/echo"), f);
       }},
      {"connection cut mid-body",
       [&] {
         fakeapi::Fault f;
         f.status = 200;
         f.body = R"({"padding":"0123456789"})";
         // The status 200 is not passed on when the body breaks off early; the caller sees 0.
         f.cutAfterBytes = 5;
         server.setFault(QString(), QStringLiteral("/api/v1/echo"), f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::api::ApiClientOptions o;
    o.requestTimeoutMs = 500;
    // This comes before arrange(), since the first row swaps in a client of its own that would
    // otherwise be overwritten. Clearing the faults comes before it as well, or the row's own
    // fault would be lost.
    makeClient(o);
    server.clearFaults();
    c.arrange();
    // With a refresh token stored, a refresh would be possible, which gives meaning to the check
    // below that none was sent.
    secrets.values.insert(QStringLiteral("refresh_token"), QStringLiteral("r"));
    ConsoleCapture console;
    const auto e = awaitError<ApiException>(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/echo")));
    console.stop();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.error, QStringLiteral("连接服务器失败"));
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 0);
    // A console line, never a Qt message (which the error hooks would put in the debug log).
    EXPECT_TRUE(console.stderrText().contains(QStringLiteral("API network error: "))) << console.stderrText().toStdString();
    EXPECT_FALSE(console.qtMessages().contains(QStringLiteral("API network error"))) << console.qtMessages().toStdString();
  }
  // Checked after the loop, so it covers all four rows: losing the connection must not log the
  // user out.
  EXPECT_EQ(sessionInvalidCalls, 0);
}

// Plain http carries passwords and tokens in clear: only a server on this computer (a
// test run's) is reached that way, whether the address comes from the environment or
// from the client's options.
TEST_F(TransportTest, PlainHttpOnlyToThisComputer) {
  // Removes any value inherited from the shell, so that builtIn is the address used without an
  // override.
  qunsetenv("VRLNT_API_BASE_URL");
  const QString builtIn = app::api::defaultApiBaseUrl();
  // An accepted address loses its trailing slash. A refused one is replaced by the built-in
  // address, and that includes a machine on the local network such as 192.168.1.20.
  const std::pair<const char*, QString> overrides[] = {
      {"http://127.0.0.1:9/", QStringLiteral("http://127.0.0.1:9")},
      {"http://localhost:9", QStringLiteral("http://localhost:9")},
      {"https://api.example.com/", QStringLiteral("https://api.example.com")},
      {"http://api.example.com", builtIn},
      {"http://192.168.1.20:8080", builtIn},
  };
  for (const auto& [value, expected] : overrides) {
    qputenv("VRLNT_API_BASE_URL", value);
    EXPECT_EQ(app::api::defaultApiBaseUrl(), expected) << value;
  }
  // The environment belongs to the whole process, so a value left here would reach the tests that
  // run after this one.
  qunsetenv("VRLNT_API_BASE_URL");

  app::api::ApiClientOptions o;
  // An address given in the options does not pass through the environment check, so the client has
  // to refuse it itself.
  o.baseUrl = QStringLiteral("http://api.example.invalid");
  makeClient(o);
  ConsoleCapture console;
  const auto e = awaitError<ApiException>(client->request(QStringLiteral("GET"), QStringLiteral("/api/v1/echo")));
  console.stop();
  EXPECT_EQ(e.status, 0);
  // Names under .invalid never resolve, so status 0 alone could also mean a failed lookup. This
  // text shows that the address itself was turned down.
  EXPECT_TRUE(console.stderrText().contains(QStringLiteral("API network error: unsupported address")))
      << console.stderrText().toStdString();
}

// Runs the fake server over TLS with a certificate authority generated for each test, which the
// client does not trust unless told to.
class HttpsTest : public ApiTest {
 protected:
  // Does not call ApiTest::SetUp, unlike TransportTest: it starts the server with TLS and makes
  // the client itself.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QString error;
    auto made = fakeapi::makeTestPki(dir.path(), &error);
    // Has to be fatal, because the next line dereferences the result. A fatal failure in SetUp
    // also keeps the test body from running.
    ASSERT_TRUE(made) << error.toStdString();
    pki = *made;
    ASSERT_TRUE(server.listenTls(pki.serverCertificate, pki.serverKey));
    ASSERT_TRUE(server.baseUrl().startsWith(QLatin1String("https://")));
    makeClient();
  }
  // Holds the generated key material and is deleted together with the fixture.
  QTemporaryDir dir;
  fakeapi::TestPki pki;
};

// A failed certificate check is reported like any other missing answer, with status 0.
TEST_F(HttpsTest, ServerFromAnUnknownCaIsRefused) {
  const auto e = awaitError<ApiException>(client->publicConfig());
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(server.journal().size(), 0);  // no request got through
}

TEST_F(HttpsTest, TestCaTrustedThroughTheHookOnly) {
  // Has to come before the request, whose TLS handshake needs the authority to be trusted already.
  client->addTrustedCaForTests({pki.caCertificate});
  const Json config = await(client->publicConfig());
  // The default of 0 differs from the expected 1200, so the check passes only if the value came
  // from the server's answer.
  EXPECT_EQ(config.value("stats_interval_seconds", 0), 1200);
  ASSERT_EQ(server.journal().size(), 1);

  // A second client without the hook still refuses the same server.
  app::api::ApiClient other(tokens, *fingerprint, {server.baseUrl(), 5000, 5000, {}, {}});
  // Trust added through the hook belongs to one client and does not spread through the process.
  EXPECT_EQ(awaitError<ApiException>(other.publicConfig()).status, 0);
}

}  // namespace
}  // namespace apitest
