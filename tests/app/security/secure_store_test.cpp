#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/core/security/file_io.h"
#include "app/core/security/secure_store.h"
#include "security_test_util.h"

using app::SecureStore;

namespace {

class SecureStoreTest : public ::testing::Test {
 protected:
  // A fresh store is a fresh process as far as the cache goes.
  std::unique_ptr<SecureStore> newStore() {
    auto s = std::make_unique<SecureStore>([this] { return env.dataRoot(); }, app::ProtectedData::currentUser());
    s->setRetryDelay(std::chrono::milliseconds(5));
    return s;
  }
  static std::optional<QString> read(SecureStore& s, const QString& key) { return s.read(key).result(); }
  QString fileOf(const QString& key) const { return env.dataRoot() + "/secure/" + key + ".bin"; }

  sectest::TempEnv env;
  sectest::LogWatch log;
};

TEST_F(SecureStoreTest, WrittenValueIsProtectedOnDiskAndReadByTheNextProcess) {
  const QString token = QStringLiteral("eyJhbGciOi.access-令牌");
  {
    auto s = newStore();
    s->write("access_token", token).waitForFinished();
    EXPECT_EQ(read(*s, "access_token"), token);
  }
  const QByteArray onDisk = sectest::readAll(fileOf("access_token"));
  EXPECT_TRUE(app::ProtectedData::hasBlobMark(onDisk));
  EXPECT_FALSE(onDisk.contains(token.toUtf8()));
  auto next = newStore();
  EXPECT_EQ(read(*next, "access_token"), token);

  // Another user's master key cannot read it.
  env.useConfigHome("other-user");
  auto stranger = newStore();
  EXPECT_EQ(read(*stranger, "access_token"), std::nullopt);
}

TEST_F(SecureStoreTest, AbsenceIsCachedSoTheSecondReadDoesNotTouchTheDisk) {
  auto s = newStore();
  EXPECT_EQ(read(*s, "refresh_token"), std::nullopt);
  // A value appearing behind the store's back is not seen by this process.
  {
    auto other = newStore();
    other->write("refresh_token", "r1").waitForFinished();
  }
  EXPECT_EQ(read(*s, "refresh_token"), std::nullopt);
}

TEST_F(SecureStoreTest, DeleteRetriesATransientFailure) {
  auto s = newStore();
  s->write("access_token", "a1").waitForFinished();
  std::atomic<int> attempts{0};
  s->setRemoveFunction([&](const QString& path, QString* error) {
    if (++attempts < 3) {
      *error = "busy";
      return false;
    }
    return app::fileio::removeFile(path, error);
  });
  s->remove("access_token").waitForFinished();
  EXPECT_EQ(attempts.load(), 3);
  EXPECT_FALSE(QFileInfo::exists(fileOf("access_token")));
  EXPECT_EQ(read(*s, "access_token"), std::nullopt);
}

TEST_F(SecureStoreTest, DeleteThatKeepsFailingDoesNotBringTheTokenBackAfterRestart) {
  {
    auto s = newStore();
    s->write("refresh_token", "r-secret").waitForFinished();
    std::atomic<int> attempts{0};
    s->setRemoveFunction([&](const QString&, QString* error) {
      ++attempts;
      *error = "locked";
      return false;
    });
    s->remove("refresh_token").waitForFinished();
    EXPECT_EQ(attempts.load(), 3);
    EXPECT_EQ(read(*s, "refresh_token"), std::nullopt);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[secure] 删失败（已重试 2 次，本进程不再提供该值）: locked")));
  }
  auto restarted = newStore();
  EXPECT_EQ(read(*restarted, "refresh_token"), std::nullopt);
}

TEST_F(SecureStoreTest, WriteTheDiskRefusesStillServesThisProcessOnly) {
  sectest::writeAll(env.dataRoot() + "/secure", "a file where the folder should be");
  {
    auto s = newStore();
    s->write("access_token", "tok-a2-value").waitForFinished();
    EXPECT_EQ(read(*s, "access_token"), QStringLiteral("tok-a2-value"));
    EXPECT_TRUE(log.contains(QStringLiteral("[secure] 写失败（不阻断）: ")));
  }
  auto restarted = newStore();
  EXPECT_EQ(read(*restarted, "access_token"), std::nullopt);
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("tok-a2-value")) << line.toStdString();
}

}  // namespace
