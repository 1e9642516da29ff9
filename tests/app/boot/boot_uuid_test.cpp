// The boot uuid through the real client and token store against the fake server: a
// server uuid that names no scope folder is neither stored nor used, a stored one
// is dropped and the start goes on as without one, and the time limit is logged only
// when it decided the start.
#include <QFile>
#include <QObject>
#include <memory>

#include "app/api/api_test_env.h"
#include "app/core/foundation/debug_log.h"
#include "app/main/boot_uuid.h"

namespace {

using apitest::await;
namespace keys = app::api::token_keys;

const QString kEmail = QStringLiteral("boot@example.com");

class BootUuidTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server.addUser(kEmail, QStringLiteral("secret1"));
    loginStored(kEmail);
    prefs.values.remove(keys::kUserUuid);  // a login of a version that kept no uuid
    logStart_ = log().size();
  }

  // The debug-log lines written since the test began.
  QString newLog() const { return log().mid(logStart_); }
  static QString log() {
    QFile f(app::debugLogPath().value_or(QString()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Runs the boot uuid to its answer, then keeps the event loop going for `settleMs`
  // so that whatever arrives late can show itself. Where the time limit is not what a
  // case is about it is kNoLimit: on a busy machine a large answer takes seconds.
  std::optional<QString> resolve(int timeoutMs, int settleMs = 0) {
    auto answers = std::make_shared<QStringList>();
    app::resolveBootUuid(tokens, *client, &context_, [answers](const QString& uuid) { answers->append(uuid); },
                         timeoutMs);
    testutil::waitUntil([&] { return !answers->isEmpty(); });
    if (settleMs > 0) testutil::waitUntil([] { return false; }, settleMs);
    EXPECT_LE(answers->size(), 1) << "answered once";
    if (answers->isEmpty()) return std::nullopt;
    return answers->first();
  }

  static constexpr int kNoLimit = 120000;

  QObject context_;
  qsizetype logStart_ = 0;
};

TEST_F(BootUuidTest, ServerUuidThatNamesNoFolderStartsAGuestAndIsNotStored) {
  const QString bads[] = {QStringLiteral("../../x y"), QStringLiteral("a/b"), QString(65, 'a'),
                          QString(2 << 20, 'x')};
  for (const QString& bad : bads) {
    SCOPED_TRACE(bad.left(20).toStdString());
    server.user(kEmail)->uuid = bad;
    const qsizetype from = log().size();
    EXPECT_EQ(resolve(kNoLimit), QString()) << "guest";
    EXPECT_FALSE(prefs.values.contains(keys::kUserUuid));
    const QString lines = log().mid(from);
    EXPECT_EQ(lines.count('\n'), 1) << lines.left(300).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: user_uuid 不是合法的目录名")));
  }
  // The next start asks again and takes a good answer.
  server.user(kEmail)->uuid = QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15");
  EXPECT_EQ(resolve(kNoLimit), QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15"));
  EXPECT_EQ(tokens.cachedUserUUID(), QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15"));
}

TEST_F(BootUuidTest, StoredUuidThatNamesNoFolderIsDroppedAndTheStartGoesOnWithoutIt) {
  const QString good = server.user(kEmail)->uuid;
  ASSERT_FALSE(good.isEmpty());
  struct Case {
    const char* name;
    bool loggedIn;
    QString expected;  // the server's uuid, or guest without a token
  };
  const Case cases[] = {{"with a token: the server is asked", true, good}, {"without a token: guest", false, QString()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.loggedIn) await(tokens.clear());
    prefs.values.insert(keys::kUserUuid, QStringLiteral("../../x y"));
    const qsizetype from = log().size();
    EXPECT_EQ(resolve(kNoLimit), c.expected);
    const QString lines = log().mid(from);
    EXPECT_EQ(lines.count(QStringLiteral("[token] 已存的 user_uuid 不是合法的目录名 → 丢弃")), 1) << lines.toStdString();
    EXPECT_EQ(prefs.values.value(keys::kUserUuid).toString(), c.expected);
  }
}

TEST_F(BootUuidTest, TimeLimitIsLoggedOnlyWhenItDecidesTheStart) {
  const QString good = server.user(kEmail)->uuid;
  const QString timeoutLine = QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: TimeoutException");

  // The profile answers in time: the limit passes later without a word.
  EXPECT_EQ(resolve(3000, 3500), good);
  EXPECT_FALSE(newLog().contains(timeoutLine)) << newLog().toStdString();
  EXPECT_EQ(newLog().count(QStringLiteral("[boot] 已从服务端补齐 user_uuid ✓")), 1);

  // The profile answers after the limit: one timeout line, a guest, and the late
  // answer is ignored (not stored, not logged).
  prefs.values.remove(keys::kUserUuid);
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 3000;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), slow);
  const qsizetype from = log().size();
  EXPECT_EQ(resolve(200, 4000), QString());
  const QString lines = log().mid(from);
  EXPECT_EQ(lines.count(timeoutLine), 1) << lines.toStdString();
  EXPECT_EQ(lines.count('\n'), 1) << lines.toStdString();
  EXPECT_FALSE(prefs.values.contains(keys::kUserUuid));
}

}  // namespace
