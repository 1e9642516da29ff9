// No header, body, password or token ever reaches a log: neither Qt's message output,
// the console nor the app's debug log.
#include <QFile>

#include "api_test_env.h"
#include "app/core/foundation/debug_log.h"

namespace apitest {
namespace {

TEST_F(ApiTest, SecretsNeverReachALog) {
  const QString password = QStringLiteral("pw-SECRET-4711");
  const QString email = QStringLiteral("carl@example.com");
  server.addUser(email, password);
  ConsoleCapture console;
  QStringList secrets{password};

  // Legacy plain tokens are migrated (which writes a log line).
  prefs.values.insert(QString::fromLatin1(app::api::token_keys::kLegacyAccess), QStringLiteral("legacy-TOKEN-1"));
  secrets << QStringLiteral("legacy-TOKEN-1");
  await(tokens.migrateLegacyTokens());

  // A wrong password, then a login, a renewal and its repeat.
  awaitError<app::api::ApiException>(client->login(email, QStringLiteral("pw-WRONG-0815")));
  secrets << QStringLiteral("pw-WRONG-0815");
  const auto r = await(client->login(email, password));
  await(client->persistAuth(r));
  secrets << r.accessToken << r.refreshToken;
  server.expireAllAccessTokens();
  await(client->profile());
  secrets << *storedAccess() << *storedRefresh();

  // Failing calls of every kind.
  fakeapi::Fault html;
  html.status = 200;
  html.body = "<html>BODY-MARKER-200</html>";
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/devices"), html);
  awaitError<app::api::ApiFormatError>(client->devices());
  fakeapi::Fault cut;
  cut.status = 200;
  cut.body = R"({"db_key":"BODY-MARKER-CUT"})";
  cut.cutAfterBytes = 20;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/dbkey"), cut);
  awaitError<app::api::ApiException>(client->dbKey());
  fakeapi::Fault chunk;
  chunk.status = 502;
  chunk.body = "<html>BODY-MARKER-502</html>";
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk"), chunk);
  awaitError<app::api::ApiFormatError>(client->uploadChunk("x", 0, QStringLiteral("u")));
  secrets << QStringLiteral("BODY-MARKER");
  await(client->logout());

  console.stop();
  QString logText = console.qtMessages() + QLatin1Char('\n') + console.stderrText();
  if (const auto path = app::debugLogPath()) {
    QFile f(*path);
    if (f.open(QIODevice::ReadOnly)) logText += QString::fromUtf8(f.readAll());
  }
  EXPECT_TRUE(logText.contains(QStringLiteral("API network error: ")));  // the logs were captured
  for (const QString& s : secrets) {
    EXPECT_FALSE(logText.contains(s)) << s.toStdString();
  }
}

}  // namespace
}  // namespace apitest
