/*
 * Checks how an account's database key is parsed, fetched and cached, and how an encrypted file is
 * recognised. The store tests share a fixture with a temporary data root, a log watch and a fake
 * server that counts its calls. A resolution looks in the store's memory, then in the protected
 * cache file, then asks the server, and the call count shows which of them answered. Building a
 * second store on the same fixture drops the memory but keeps the file, which stands for a
 * restart. The fake server replies through a timer, so resolutions need a running event loop.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "app/core/security/db_key_store.h"
#include "security_test_util.h"
#include "support/qt_test_util.h"

using app::DbKeyFetchResult;
using app::DbKeyStore;
using app::DekResult;
using app::DekStatus;

namespace {

// The bytes 00 to 1f as 64 hex digits, the same key that keyBytes() builds in binary.
const QString kHexLower = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QByteArray keyBytes() {
  QByteArray b;
  for (int i = 0; i < 32; ++i) b.append(static_cast<char>(i));
  return b;
}

TEST(ParseDek, AcceptsHexAndBase64OfExactly32Bytes) {
  const QByteArray want = keyBytes();
  const struct {
    const char* name;
    QString text;
  } good[] = {
      {"hex lower", kHexLower},
      {"hex upper", kHexLower.toUpper()},
      {"hex with blanks around", QStringLiteral("  ") + kHexLower + QStringLiteral("\n")},
      {"base64 (44 chars)", QString::fromLatin1(want.toBase64())},
  };
  for (const auto& c : good) EXPECT_EQ(DbKeyStore::parseDek(c.text), want) << c.name;
}

// The number in the message is the decoded length: 62 hex digits read as base64 give 62 * 6 / 8 =
// 46 whole bytes.
TEST(ParseDek, RejectsOtherLengthsAndForms) {
  const struct {
    const char* name;
    QString text;
    const char* message;
  } bad[] = {
      // 62 hex digits are read as base64, as every text that is not 64 hex digits.
      {"hex of 31 bytes", kHexLower.left(62), "DEK 长度应为 32 字节，实际 46"},
      {"hex of 33 bytes", kHexLower + QStringLiteral("20"), "DEK 长度应为 32 字节，实际 "},
      {"base64 of 31 bytes", QString::fromLatin1(keyBytes().left(31).toBase64()), "DEK 长度应为 32 字节，实际 31"},
      {"base64 of 33 bytes", QString::fromLatin1((keyBytes() + "x").toBase64()), "DEK 长度应为 32 字节，实际 33"},
      {"64 chars, one not hex", kHexLower.left(63) + QStringLiteral("g"), "DEK 长度应为 32 字节，实际 "},
      {"quote inside", kHexLower.left(63) + QStringLiteral("'"), "DEK 长度应为 32 字节，实际 "},
      {"empty", QString(), "DEK 长度应为 32 字节，实际 0"},
  };
  for (const auto& c : bad) {
    try {
      // Has to throw; the line after it is reached when the text was accepted, and fails the test.
      DbKeyStore::parseDek(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const app::DekFormatError& e) {
      // Compared as a prefix, so a case whose message stops before the number leaves the decoded
      // length open.
      EXPECT_TRUE(e.text().startsWith(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
    }
  }
}

TEST(IsEncryptedFile, LooksAtTheFirst16Bytes) {
  sectest::TempEnv env;
  // The explicit length keeps the closing zero byte, which belongs to the 16-byte header and would
  // be lost if the literal were read as a C string.
  QByteArray plainHeader("SQLite format 3\0", 16);
  const struct {
    const char* name;
    std::optional<QByteArray> content;
    bool encrypted;
  } cases[] = {
      {"missing", std::nullopt, false},
      {"15 bytes", QByteArray(15, '\x7f'), false},
      {"plain database header", plainHeader + QByteArray(100, '\0'), false},
      {"16 other bytes", QByteArray(16, '\x7f'), true},
  };
  int i = 0;
  for (const auto& c : cases) {
    const QString path = env.path(QStringLiteral("f%1").arg(i++));
    // The missing case writes no file. Like a file shorter than 16 bytes, it must count as not
    // encrypted.
    if (c.content) sectest::writeAll(path, *c.content);
    EXPECT_EQ(DbKeyStore::isEncryptedFile(path), c.encrypted) << c.name;
  }
}

// A server that answers what the test sets, later on the event loop.
class FakeServer : public app::DbKeyServerSource {
 public:
  // Copies the answer at call time, so a test that sets a new one cannot alter a reply already
  // under way. The zero timer makes done run after this method has returned, as a real request
  // would.
  void fetchDbKey(std::function<void(DbKeyFetchResult)> done) override {
    ++calls;
    DbKeyFetchResult r = answer;
    QTimer::singleShot(0, [done, r] { done(r); });
  }
  DbKeyFetchResult answer;
  int calls = 0;
};

// Waits for the future before reading it: result() blocks, and blocking this thread at once would
// keep the fake server's timer from firing.
DekResult resolveNow(DbKeyStore& store, const std::optional<QString>& uuid) {
  QFuture<DekResult> f = store.resolve(uuid);
  EXPECT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  return f.result();
}

class DbKeyStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<DbKeyStore> newStore() {  // a fresh process as far as the store knows
    return std::make_unique<DbKeyStore>([this] { return env.dataRoot(); }, app::ProtectedData::currentUser(),
                                        server);
  }
  QString cacheFile() const { return env.dataRoot() + "/accounts/u-1/.dbkey"; }

  sectest::TempEnv env;
  sectest::LogWatch log;
  // Shared with each store from newStore(), so a test can change the answer and read the count
  // across stores.
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
};

TEST_F(DbKeyStoreTest, GuestHasNoKeyAndAsksNobody) {
  auto store = newStore();
  // A missing id and an empty one must both count as guest.
  for (const auto& uuid : {std::optional<QString>(), std::optional<QString>(QString())}) {
    const DekResult r = resolveNow(*store, uuid);
    EXPECT_EQ(r.status, DekStatus::noAccount);
    EXPECT_FALSE(r.canOpenEncrypted());
  }
  EXPECT_EQ(server->calls, 0);
}

TEST_F(DbKeyStoreTest, ResolvesFromMemoryThenFileThenServer) {
  // Upper case on purpose, so the lower-case result below proves the key is normalised and not
  // passed through.
  server->answer.key = kHexLower.toUpper();
  auto store = newStore();

  DekResult r = resolveNow(*store, QStringLiteral("u-1"));
  ASSERT_TRUE(r.canOpenEncrypted());
  EXPECT_EQ(*r.dek, kHexLower);  // canonical form
  EXPECT_EQ(server->calls, 1);
  // Kept in a variable because the file is deleted next and put back later for the second store.
  const QByteArray blob = sectest::readAll(cacheFile());
  EXPECT_TRUE(app::ProtectedData::hasBlobMark(blob));
  EXPECT_FALSE(blob.toLower().contains(kHexLower.toLatin1()));

  // Same process: the memory answers, even with the file gone.
  ASSERT_TRUE(QFile::remove(cacheFile()));
  r = resolveNow(*store, QStringLiteral("u-1"));
  EXPECT_EQ(*r.dek, kHexLower);
  EXPECT_EQ(server->calls, 1);

  // Next process: the protected file answers.
  sectest::writeAll(cacheFile(), blob);
  auto next = newStore();
  r = resolveNow(*next, QStringLiteral("u-1"));
  EXPECT_EQ(*r.dek, kHexLower);
  EXPECT_EQ(server->calls, 1);

  // The key must not reach the log in either letter case.
  for (const QString& line : log.lines()) EXPECT_FALSE(line.toLower().contains(kHexLower)) << line.toStdString();
}

TEST_F(DbKeyStoreTest, UnusableCacheFileGoesToTheServerAndIsRewritten) {
  server->answer.key = QString::fromLatin1(keyBytes().toBase64());
  const QByteArray sevenBytes("\x01\x00\x00\x00\xaa\xbb\xcc", 7);

  // A blob of another user's master key.
  env.useConfigHome("other-user");
  // Protected while the other configuration home is active. Switching back before the stores are
  // built makes this blob one that the current user cannot open.
  const QByteArray foreign = *app::ProtectedData::currentUser().protect(kHexLower.toUtf8());
  env.useConfigHome("config");

  for (const QByteArray& content : {sevenBytes, foreign, QByteArray("garbage that is long enough")}) {
    sectest::writeAll(cacheFile(), content);
    auto store = newStore();
    // The count runs on through the loop, so each round compares with its own starting value.
    const int before = server->calls;
    const DekResult r = resolveNow(*store, QStringLiteral("u-1"));
    EXPECT_EQ(server->calls, before + 1);
    ASSERT_TRUE(r.canOpenEncrypted());
    EXPECT_EQ(*r.dek, kHexLower);
    // The server answered in base64, yet the rewritten file must open for the current user and
    // hold the lower-case hex form.
    const auto reread = app::ProtectedData::currentUser().unprotect(sectest::readAll(cacheFile()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, kHexLower.toUtf8());
  }
}

TEST_F(DbKeyStoreTest, ServerWithoutUsableKeyIsUnavailableAndNothingIsCached) {
  const QString badKey = QString::fromLatin1(keyBytes().left(31).toBase64());
  const struct {
    const char* name;
    DbKeyFetchResult answer;
    QString message;
    QString logged;
  } cases[] = {
      {"no key", {std::nullopt, std::nullopt}, QStringLiteral("服务端未配置密钥"), QString()},
      {"empty key", {QString(), std::nullopt}, QStringLiteral("服务端未配置密钥"), QString()},
      {"request failed", {std::nullopt, QStringLiteral("HTTP 503")}, QStringLiteral("取密钥失败（HTTP 503）"),
       QStringLiteral("[dbkey] 拉取失败: HTTP 503")},
      {"key of 31 bytes", {badKey, std::nullopt}, QStringLiteral("取密钥失败（DEK 长度应为 32 字节，实际 31）"),
       QStringLiteral("[dbkey] 拉取失败: DEK 长度应为 32 字节，实际 31")},
  };
  for (const auto& c : cases) {
    server->answer = c.answer;
    // A new store for each case, so nothing kept in memory by the previous one can affect the
    // result.
    auto store = newStore();
    const DekResult r = resolveNow(*store, QStringLiteral("u-1"));
    EXPECT_EQ(r.status, DekStatus::unavailable) << c.name;
    EXPECT_FALSE(r.canOpenEncrypted()) << c.name;
    EXPECT_EQ(r.message.value_or(QString()), c.message) << c.name;
    if (!c.logged.isEmpty()) EXPECT_TRUE(log.lines().contains(c.logged)) << c.name;
    EXPECT_FALSE(QFileInfo::exists(cacheFile())) << c.name;
    // Not remembered either: the next resolution asks again.
    const int before = server->calls;
    // Asks the same store again; a remembered failure would leave the count unchanged.
    resolveNow(*store, QStringLiteral("u-1"));
    EXPECT_EQ(server->calls, before + 1) << c.name;
  }
  // The rejected key text must stay out of the log too; the logged message gives just its length.
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(badKey)) << line.toStdString();
}

TEST_F(DbKeyStoreTest, CacheFileThatCannotBeWrittenStillGivesTheKey) {
  server->answer.key = kHexLower;
  // A plain file at the account folder's path keeps .dbkey from being created, which forces the
  // write to fail.
  sectest::writeAll(env.dataRoot() + "/accounts/u-1", "a file where the folder should be");
  auto store = newStore();
  const DekResult r = resolveNow(*store, QStringLiteral("u-1"));
  ASSERT_TRUE(r.canOpenEncrypted());
  EXPECT_TRUE(log.contains(QStringLiteral("[dbkey] 写缓存失败（不影响本次使用）: ")));
}

}  // namespace
