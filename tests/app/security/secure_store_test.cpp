/*
 * Drives SecureStore against real files below a temporary data root, with a new store object
 * standing for a restarted process. A store answers from its cache, so what reached the disk is
 * checked in the file itself or through a second store. Writes and deletes return futures, and the
 * tests wait for them before they look at files, attempts or log lines. Failures come from an
 * injected remove function or from files and folders swapped under the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "app/core/security/secure_store.h"
#include "common/atomic_file.h"
#include "security_test_util.h"

using app::SecureStore;

namespace {

class SecureStoreTest : public ::testing::Test {
 protected:
  // A fresh store is a fresh process as far as the cache goes.
  std::unique_ptr<SecureStore> newStore() {
    // The root is fetched through the fixture, so a store must not outlive it; stores local to a
    // test body are gone before the fixture is.
    auto s = std::make_unique<SecureStore>([this] { return env.dataRoot(); }, app::ProtectedData::currentUser());
    // A short delay keeps the tests that go through all attempts quick.
    s->setRetryDelay(std::chrono::milliseconds(5));
    return s;
  }
  static std::optional<QString> read(SecureStore& s, const QString& key) { return s.read(key).result(); }
  QString fileOf(const QString& key) const { return env.dataRoot() + "/secure/" + key + ".bin"; }

  sectest::TempEnv env;
  // Watches from before the test body until after its stores are destroyed.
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
  // This read puts the absence into the cache, from which the last read below is answered.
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
  // Atomic, so the test does not depend on the thread on which the store removes files.
  std::atomic<int> attempts{0};
  s->setRemoveFunction([&](const QString& path, QString* error) {
    // Attempts 1 and 2 fail as busy; attempt 3 really deletes the file.
    if (++attempts < 3) {
      *error = "busy";
      return false;
    }
    return vorlenta::fileio::removeFile(path, error);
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
    // The first try plus the 2 retries that the log line names.
    EXPECT_EQ(attempts.load(), 3);
    EXPECT_EQ(read(*s, "refresh_token"), std::nullopt);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[secure] 删失败（已重试 2 次，本进程不再提供该值）: locked")));
  }
  auto restarted = newStore();
  // The injected function never touched the file, so the value must have been made unreadable in
  // some way other than its removal.
  EXPECT_EQ(read(*restarted, "refresh_token"), std::nullopt);
}

TEST_F(SecureStoreTest, WriteTheDiskRefusesChangesNothing) {
  const QString secureDir = env.dataRoot() + "/secure";
  const QString file = fileOf("access_token");
  struct Case {
    const char* name;
    std::optional<QString> before;  // written (and cached) before the disk breaks
    std::function<void()> breakDisk;
  };
  // A regular file at the folder's path means that no key file can be read or created below it.
  const auto fileForFolder = [&] {
    QDir(secureDir).removeRecursively();
    sectest::writeAll(secureDir, "a file where the folder should be");
  };
  const Case cases[] = {
      {"file in place of the folder, nothing before", std::nullopt, fileForFolder},
      {"file in place of the folder, a value before", QStringLiteral("tok-a1-old"), fileForFolder},
      {"folder in place of the key's file, a value before", QStringLiteral("tok-a1-old"),
       [&] {
         // A folder now sits at the path of the key's file, and its child keeps it from being
         // empty, so a file cannot take its place.
         QFile::remove(file);
         QDir().mkpath(file + "/inside");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left a folder or a plain file at this path. The first call clears
    // the one, the second the other.
    QDir(secureDir).removeRecursively();
    QFile::remove(secureDir);
    auto s = newStore();
    if (c.before) {
      s->write("access_token", *c.before).waitForFinished();
      ASSERT_EQ(read(*s, "access_token"), c.before);
    }
    c.breakDisk();
    // The watcher collects over all cases, so only lines added after this point belong to the
    // refused write.
    const qsizetype linesBefore = log.lines().size();
    s->write("access_token", "tok-a2-value").waitForFinished();
    const QStringList added = log.lines().mid(linesBefore);

    // This process still answers what it had; the failure is logged.
    EXPECT_EQ(read(*s, "access_token"), c.before);
    EXPECT_TRUE(added.size() == 1 && added[0].startsWith(QStringLiteral("[secure] 写失败（不阻断）: ")))
        << added.join('\n').toStdString();
    // Nor does a later one read the value that was never stored.
    auto restarted = newStore();
    // Breaking the disk also destroyed the old file, so only the refused value is ruled out here.
    EXPECT_NE(read(*restarted, "access_token"), QStringLiteral("tok-a2-value"));
  }
  // Old and new test values share the prefix "tok-a", so one search shows that neither was logged.
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("tok-a")) << line.toStdString();
}

}  // namespace
