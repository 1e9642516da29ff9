/*
 * Each test lays out a small file tree in a temporary folder, runs the data migrator over it, and
 * compares the bytes, the preferences marker and the log lines afterwards. A new migrator is built
 * for every call, so two runs in one test share only the folder and the preferences, much as two
 * program starts would. The first tests cover moving the old root layout into a guest or account
 * folder, and the later ones cover moving guest media on to an account, with and without
 * encryption.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/prefs_keys.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/media/media_crypto.h"
#include "app/core/security/secret_log.h"

namespace {

using app::LegacyDataMigrator;

class LegacyMigratorTest : public ::testing::Test {
 protected:
  LegacyMigratorTest() {
    root = tmp.path() + "/data";
    QDir().mkpath(root);
    prefs = app::SharedPreferences::load(tmp.path() + "/prefs.json");
    // The observer appends without a lock, so log lines must not arrive from several threads at
    // once.
    app::seclog::setObserver([this](const QString& l) { logLines << l; });
  }
  // The observer holds `this`, so it has to be removed before `logLines` is destroyed.
  ~LegacyMigratorTest() override { app::seclog::setObserver({}); }

  // The app installs the media module's file format; so do the tests.
  static app::MediaFileCipher mediaCipher() {
    return {&app::media::MediaCrypto::isEncryptedBytes, &app::media::MediaCrypto::aesGcmEncrypt};
  }
  LegacyDataMigrator migrator() { return LegacyDataMigrator(root, *prefs, mediaCipher()); }
  QString at(const QString& rel) const { return root + "/" + rel; }
  // A failed ASSERT leaves only this helper and the test body carries on. The file is flushed and
  // closed when `f` goes out of scope, so its bytes are on disk before the migrator runs.
  void put(const QString& rel, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(at(rel)).path());
    QFile f(at(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The "<missing>" answer lets a table of expected bytes also state that a file must be absent,
  // and keeps that apart from an empty file, which gives "".
  QByteArray get(const QString& rel) const {
    QFile f(at(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  bool has(const QString& rel) const { return QFileInfo::exists(at(rel)); }
  bool marked() const { return prefs->getBool(app::prefs_keys::kScopeMigrated).value_or(false); }
  bool logged(const QString& start) const {
    for (const QString& l : logLines)
      if (l.startsWith(start)) return true;
    return false;
  }

  // Declared first and so destroyed last: the folder outlives `prefs`, whose file lies inside it.
  QTemporaryDir tmp;
  QString root;
  std::unique_ptr<app::SharedPreferences> prefs;
  QStringList logLines;
};

TEST_F(LegacyMigratorTest, NothingToMoveSetsTheMarker) {
  // A media folder without files does not count as data: the run reports false, yet sets the
  // marker and creates no guest folder.
  QDir().mkpath(at("alarm_images"));  // empty media folder
  EXPECT_FALSE(migrator().runIfNeededNow(std::nullopt));
  EXPECT_TRUE(marked());
  EXPECT_FALSE(has("guest"));
}

TEST_F(LegacyMigratorTest, MovesTheOldLayoutIntoTheScopeFolderByteForByte) {
  put("vorlenta.db", "DB-main");
  put("vorlenta.db-wal", "DB-wal");
  put("alarm_images/a.png", "png-bytes");
  put("alarm_sounds/sub/s.mp3", "mp3");
  EXPECT_TRUE(migrator().runIfNeededNow(QString("u-1")));
  EXPECT_EQ(get("accounts/u-1/vorlenta.db"), "DB-main");
  EXPECT_EQ(get("accounts/u-1/vorlenta.db-wal"), "DB-wal");
  EXPECT_EQ(get("accounts/u-1/alarm_images/a.png"), "png-bytes");
  EXPECT_EQ(get("accounts/u-1/alarm_sounds/sub/s.mp3"), "mp3");
  for (const char* gone : {"vorlenta.db", "vorlenta.db-wal", "alarm_images", "alarm_sounds"})
    EXPECT_FALSE(has(gone)) << gone;
  EXPECT_TRUE(marked());
  EXPECT_TRUE(logged("[migrate] 老库已迁移 → "));
  // Done once: a second run moves nothing.
  put("vorlenta.db", "another");
  EXPECT_FALSE(migrator().runIfNeededNow(QString("u-1")));
  EXPECT_EQ(get("vorlenta.db"), "another");
}

TEST_F(LegacyMigratorTest, MediaOnlyGoesToTheGuestAtStartButNotAfterLogin) {
  put("alarm_images/a.png", "png");
  // Media without an old database is no reason to move after a login, so the call returns false
  // and leaves the picture for the next start, which without an account takes it to the guest
  // folder.
  EXPECT_FALSE(migrator().migrateAfterLoginNow("u-1"));
  EXPECT_TRUE(has("alarm_images/a.png"));
  EXPECT_TRUE(migrator().runIfNeededNow(std::nullopt));
  EXPECT_EQ(get("guest/alarm_images/a.png"), "png");
}

TEST_F(LegacyMigratorTest, LoginWithoutUuidWaitsForTheLogin) {
  put("vorlenta.db", "DB");
  // A stored user id with no uuid means someone is signed in but the target folder is unknown. The
  // marker must stay unset here, or the move after login would find the work already done.
  prefs->setInt(app::prefs_keys::kUserId, 42);
  EXPECT_FALSE(migrator().runIfNeededNow(std::nullopt));
  EXPECT_TRUE(logged("[migrate] 有登录态但缺 uuid → 暂不迁移"));
  EXPECT_FALSE(marked());
  EXPECT_EQ(get("vorlenta.db"), "DB");

  EXPECT_TRUE(migrator().migrateAfterLoginNow("u-9"));
  EXPECT_EQ(get("accounts/u-9/vorlenta.db"), "DB");
  EXPECT_TRUE(marked());
}

TEST_F(LegacyMigratorTest, ExistingAccountDatabaseIsNeverPairedWithALegacyCompanion) {
  put("accounts/u-1/vorlenta.db", "ACCOUNT");
  put("vorlenta.db", "LEGACY");
  put("vorlenta.db-wal", "LEGACY-WAL");
  put("alarm_attachments/doc.pdf", "pdf");
  // True although the database was skipped, because the attachment still moved: an occupied
  // database target does not hold back the media.
  EXPECT_TRUE(migrator().runIfNeededNow(QString("u-1")));
  EXPECT_EQ(get("accounts/u-1/vorlenta.db"), "ACCOUNT");
  EXPECT_FALSE(has("accounts/u-1/vorlenta.db-wal"));
  EXPECT_EQ(get("vorlenta.db"), "LEGACY");
  EXPECT_EQ(get("vorlenta.db-wal"), "LEGACY-WAL");
  EXPECT_TRUE(logged("[migrate] 目标已存在，跳过：" + at("accounts/u-1/vorlenta.db")));
  EXPECT_EQ(get("accounts/u-1/alarm_attachments/doc.pdf"), "pdf");
}

TEST_F(LegacyMigratorTest, DatabaseUnitMovesWholeAfterACrashAndNeverJoinsAForeignCompanion) {
  // A companion lying on one side only belongs to the interrupted move: with M in the root and W
  // already in the account folder, M follows and the pair is whole again. With W-legacy and
  // W-other both present, moving M would pair it with a foreign log, so all three files stay where
  // they are.
  const struct {
    const char* name;
    std::map<QString, QByteArray> before;  // relative path → bytes
    std::map<QString, QByteArray> after;   // "<missing>" for a file that must not exist
  } cases[] = {
      {"hot journal moves with its database",
       {{"vorlenta.db", "M"}, {"vorlenta.db-journal", "J"}},
       {{"accounts/u-1/vorlenta.db", "M"}, {"accounts/u-1/vorlenta.db-journal", "J"}, {"vorlenta.db-journal", "<missing>"}}},
      {"crash after the companion moved: the move is finished",
       {{"vorlenta.db", "M"}, {"accounts/u-1/vorlenta.db-wal", "W"}},
       {{"accounts/u-1/vorlenta.db", "M"}, {"accounts/u-1/vorlenta.db-wal", "W"}, {"vorlenta.db", "<missing>"}}},
      {"crash after one of two companions moved",
       {{"vorlenta.db", "M"}, {"vorlenta.db-shm", "S"}, {"accounts/u-1/vorlenta.db-wal", "W"}},
       {{"accounts/u-1/vorlenta.db", "M"},
        {"accounts/u-1/vorlenta.db-wal", "W"},
        {"accounts/u-1/vorlenta.db-shm", "S"},
        {"vorlenta.db", "<missing>"}}},
      {"a companion on both sides: nothing of the unit moves",
       {{"vorlenta.db", "M"}, {"vorlenta.db-wal", "W-legacy"}, {"accounts/u-1/vorlenta.db-wal", "W-other"}},
       {{"vorlenta.db", "M"},
        {"vorlenta.db-wal", "W-legacy"},
        {"accounts/u-1/vorlenta.db-wal", "W-other"},
        {"accounts/u-1/vorlenta.db", "<missing>"}}},
  };
  for (const auto& c : cases) {
    // Every case needs an empty tree and no marker, since files or a marker left by the case
    // before would change what the run does.
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    (void)prefs->remove(app::prefs_keys::kScopeMigrated);
    for (const auto& [rel, bytes] : c.before) put(rel, bytes);
    migrator().runIfNeededNow(QString("u-1"));
    for (const auto& [rel, bytes] : c.after) EXPECT_EQ(get(rel), bytes) << c.name << ": " << rel.toStdString();
  }
}

TEST_F(LegacyMigratorTest, AFailedMoveIsRetriedAndLosesNothing) {
  put("vorlenta.db", "DB");
  put("alarm_images/a.png", "png");
  // A plain file occupying the folder's path is what makes the media move fail.
  put("accounts/u-1/alarm_images", "a file where the folder should be");
  EXPECT_FALSE(migrator().runIfNeededNow(QString("u-1")));
  EXPECT_TRUE(logged("[migrate] 老库迁移失败（下次重试）: "));
  EXPECT_FALSE(marked());
  EXPECT_EQ(get("accounts/u-1/vorlenta.db"), "DB");  // moved before the failure: stays moved
  EXPECT_EQ(get("alarm_images/a.png"), "png");

  QFile::remove(at("accounts/u-1/alarm_images"));
  // The database is already in place from the first run, so this retry has only the media left to
  // move.
  EXPECT_TRUE(migrator().runIfNeededNow(QString("u-1")));
  EXPECT_EQ(get("accounts/u-1/alarm_images/a.png"), "png");
  EXPECT_EQ(get("accounts/u-1/vorlenta.db"), "DB");
}

TEST_F(LegacyMigratorTest, GuestMediaMoveToTheAccountEncryptedAndTheGuestDatabaseIsMarked) {
  const QByteArray key(32, '\x5a');
  const QByteArray alreadyEncrypted = app::media::MediaCrypto::aesGcmEncrypt("old", key);
  put("guest/alarm_images/a.png", "plain-png");
  // Already encrypted bytes must arrive unchanged, because a second layer would no longer give
  // "old" after one decryption.
  put("guest/alarm_attachments/b.bin", alreadyEncrypted);
  put("guest/vorlenta.db", "GUEST");
  put("guest/vorlenta.db-wal", "GUEST-WAL");

  migrator().moveGuestMediaToAccountNow("u-1", true, key);
  const QByteArray moved = get("accounts/u-1/alarm_images/a.png");
  EXPECT_TRUE(moved.startsWith("Q4EM"));
  EXPECT_EQ(app::media::MediaCrypto::aesGcmDecrypt(moved, key), "plain-png");
  EXPECT_EQ(get("accounts/u-1/alarm_attachments/b.bin"), alreadyEncrypted);
  EXPECT_FALSE(has("guest/alarm_images"));
  EXPECT_EQ(get("guest/vorlenta.db.migrated"), "GUEST");
  // The suffix goes in before "-wal", not after it, because SQLite looks for a log named after its
  // database file plus "-wal". The renamed pair therefore still belongs together.
  EXPECT_EQ(get("guest/vorlenta.db.migrated-wal"), "GUEST-WAL");
  EXPECT_FALSE(has("guest/vorlenta.db"));
  EXPECT_FALSE(has("guest/vorlenta.db-wal"));
  EXPECT_TRUE(logged("[migrate] guest 媒体已搬到 accounts/u-1（合并已确认成功 ✓）"));
}

TEST_F(LegacyMigratorTest, GuestMediaWithoutKeyOrWithoutMergeOrWithoutGuest) {
  migrator().moveGuestMediaToAccountNow("u-1", true, {});
  EXPECT_TRUE(logLines.isEmpty());  // no guest folder: nothing at all

  put("guest/alarm_images/a.png", "plain-png");
  put("guest/vorlenta.db", "GUEST");
  // Without a confirmed merge the guest files stay put, even though a usable key is given.
  migrator().moveGuestMediaToAccountNow("u-1", false, QByteArray(32, 'k'));
  EXPECT_TRUE(logged("[migrate] 无需合并（非游客态或合并失败）"));
  EXPECT_EQ(get("guest/alarm_images/a.png"), "plain-png");
  EXPECT_EQ(get("guest/vorlenta.db"), "GUEST");

  // The merge is confirmed but the key is empty, so the picture left by the previous call moves as
  // it is.
  migrator().moveGuestMediaToAccountNow("u-1", true, {});
  EXPECT_EQ(get("accounts/u-1/alarm_images/a.png"), "plain-png");
}

TEST_F(LegacyMigratorTest, GuestMediaWithAKeyButNoCipherMoveUnchanged) {
  put("guest/alarm_images/a.png", "plain-png");
  // Built without the cipher argument, unlike `migrator()`, so the key cannot be used and the move
  // falls back to copying the bytes unchanged, with a log line saying so.
  LegacyDataMigrator(root, *prefs).moveGuestMediaToAccountNow("u-1", true, QByteArray(32, 'k'));
  EXPECT_EQ(get("accounts/u-1/alarm_images/a.png"), "plain-png");
  EXPECT_FALSE(has("guest/alarm_images/a.png"));
  EXPECT_TRUE(logged("[migrate] 加密搬运失败 → 退回原样搬运: "));
}

}  // namespace
