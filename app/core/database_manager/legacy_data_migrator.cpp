/*
 * Moves the database and media of the old root layout into a scope folder, and a merged guest's
 * media into the account folder. The static entry points build a migrator on a pool thread and
 * call the blocking "Now" forms, which do the checks and turn exceptions into a log line. Below
 * them moveLegacy sends the database through moveDbUnit and then the media folders through
 * moveDir, which hands files to moveFile and on to movePlain. The stored mark is set after these
 * moves return, so a run that threw is tried again and picks up what is still in the root.
 */
#include "app/core/database_manager/legacy_data_migrator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include "app/core/database/db_file_set.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/prefs_keys.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/db_key_store.h"
#include "app/core/security/secret_log.h"
#include "common/atomic_file.h"

namespace app {

namespace fileio = vorlenta::fileio;

namespace {

constexpr const char* kDbName = "vorlenta.db";

// Carries a failure up to the blocking operations, whose handlers for std::exception log it.
// toStdString gives UTF-8, which is how they read what() back.
class MoveError : public std::runtime_error {
 public:
  explicit MoveError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QString join(const QString& dir, const QString& name) { return QDir(dir).filePath(name); }

// QFileInfo::isDir follows links, so the second test is needed to refuse a linked folder, whose
// target may lie outside the data root.
bool isDir(const QString& path) {
  const QFileInfo fi(path);
  return fi.isDir() && !fi.isSymLink();
}

// Hidden and system entries are listed too, because callers take an empty list to mean that
// nothing is left in the folder.
QStringList entriesOf(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Copies `src` over `dst` through a temporary file in the target folder, synced before
// the source goes; throws on failure.
void copyReplacing(const QString& src, const QString& dst) {
  QString error;
  if (!fileio::copyFileAtomic(src, dst, 0666, /*durable=*/true, &error)) throw MoveError(error);
}

// Rename, else copy + same length → delete the source (the source stays otherwise).
void movePlain(const QString& src, const QString& dst) {
  QString error;
  if (fileio::renameFile(src, dst, &error)) return;
  copyReplacing(src, dst);
  if (QFileInfo(dst).size() == QFileInfo(src).size()) QFile::remove(src);
}

// Encrypts on the way when there is a key. A missing cipher, a read or write error or a throwing
// encrypt ends in the handler, and the file then moves through movePlain; bytes that are already
// encrypted take that route too, so they are not encrypted twice.
void moveFile(const QString& src, const QString& dst, const QByteArray& mediaKey, const MediaFileCipher& cipher) {
  if (!mediaKey.isEmpty()) {
    try {
      if (!cipher) throw MoveError(QStringLiteral("no media cipher"));
      QFile in(src);
      if (!in.open(QIODevice::ReadOnly)) throw MoveError(QStringLiteral("open %1: %2").arg(src, in.errorString()));
      const QByteArray bytes = in.readAll();
      in.close();
      if (!cipher.isEncrypted(bytes)) {
        QString error;
        if (!fileio::writeFileAtomic(dst, cipher.encrypt(bytes, mediaKey), 0666, true, &error)) throw MoveError(error);
        // The source goes only after the first 4 bytes read back from the target are recognised as
        // encrypted; otherwise control falls through to movePlain, which replaces the target.
        const auto head = fileio::readPrefix(dst, 4);
        if (head && cipher.isEncrypted(*head)) {
          if (!fileio::removeFile(src, &error)) throw MoveError(error);
          return;
        }
      }
    } catch (const std::exception& e) {
      seclog::write(QStringLiteral("[migrate] 加密搬运失败 → 退回原样搬运: ") + QString::fromUtf8(e.what()));
    }
  }
  movePlain(src, dst);
}

void moveDir(const QString& src, const QString& dst, const QByteArray& mediaKey, const MediaFileCipher& cipher) {
  QString error;
  if (!fileio::ensureDir(dst, 0755, &error)) throw MoveError(error);
  for (const QString& name : entriesOf(src)) {
    const QString from = join(src, name);
    const QFileInfo fi(from);
    // Links stay where they are, so a folder holding one is not empty afterwards and is kept.
    if (fi.isSymLink()) continue;
    if (fi.isDir()) moveDir(from, join(dst, name), mediaKey, cipher);
    else if (fi.isFile()) moveFile(from, join(dst, name), mediaKey, cipher);
  }
  if (entriesOf(src).isEmpty()) QDir().rmdir(src);
}

// The database file and its companions as one unit: all or nothing. The main file
// moves last, so a crash in between leaves companions at the target without a main
// file there: the next run completes that move.
void moveDbUnit(const QString& srcMain, const QString& dstMain) {
  // Also the normal exit on a retry after the database has already moved.
  if (!fileio::exists(srcMain)) return;
  // A main file at the target, or a companion on both sides, belongs to another database.
  bool occupied = fileio::exists(dstMain);
  // Example: a run that stopped after moving "-wal" left it alone at the target, so no suffix
  // exists on both sides and the remaining files follow. With a "-wal" on both sides nothing
  // moves, since a write-ahead log fits only its own database.
  for (const char* s : db::kDbCompanionSuffixes)
    occupied = occupied || (fileio::exists(dstMain + QLatin1String(s)) && fileio::exists(srcMain + QLatin1String(s)));
  if (occupied) {
    seclog::write(QStringLiteral("[migrate] 目标已存在，跳过：") + dstMain);
    return;
  }
  QStringList moved;
  try {
    for (const char* s : db::kDbCompanionSuffixes) {
      const QString suffix = QLatin1String(s);
      if (!fileio::exists(srcMain + suffix)) continue;
      movePlain(srcMain + suffix, dstMain + suffix);
      moved << suffix;
    }
    movePlain(srcMain, dstMain);
    // movePlain reports no error for a copy of the wrong length or a source it could not delete.
    // The main file still being here is the sign of both, and throwing starts the way back for the
    // companions.
    if (fileio::exists(srcMain)) throw MoveError(QStringLiteral("copy incomplete: %1").arg(srcMain));
  } catch (...) {
    // Brings the companions back beside the main file, because a database opened without its
    // "-wal" lacks the commits still held there. A companion present at the source is not
    // overwritten, and a failed rename is ignored so that the first error is the one rethrown.
    for (const QString& suffix : moved) {
      QString ignored;
      if (!fileio::exists(srcMain + suffix)) fileio::renameFile(dstMain + suffix, srcMain + suffix, &ignored);
    }
    throw;
  }
}

SharedPreferences* processPrefs() { return &SharedPreferences::getInstance(); }

// Empty when there is no data root; the operations then return before they build a path.
QString processRoot() { return AppPaths::dataRootDir().value_or(QString()); }

// The operations of the process: its data root and preferences, with `cipher`.
LegacyDataMigrator processMigrator(const MediaFileCipher& cipher) {
  return LegacyDataMigrator(processRoot(), *processPrefs(), cipher);
}

}  // namespace

LegacyDataMigrator::LegacyDataMigrator(QString dataRoot, SharedPreferences& prefs, MediaFileCipher cipher)
    : root_(std::move(dataRoot)), prefs_(prefs), cipher_(std::move(cipher)) {}

bool LegacyDataMigrator::alreadyMigrated() const {
  return prefs_.getBool(QString::fromLatin1(prefs_keys::kScopeMigrated)).value_or(false);
}

void LegacyDataMigrator::markMigrated() {
  (void)prefs_.setBool(QString::fromLatin1(prefs_keys::kScopeMigrated), true);
}

bool LegacyDataMigrator::hasLoginState() const {
  return prefs_.containsKey(QString::fromLatin1(prefs_keys::kUserId));
}

// Media folders that exist but are empty do not count, so they alone cause no migration.
bool LegacyDataMigrator::hasLegacyMedia() const {
  for (const char* name : kMediaDirs) {
    const QString dir = join(root_, QLatin1String(name));
    if (isDir(dir) && !entriesOf(dir).isEmpty()) return true;
  }
  return false;
}

// The id becomes part of a path, so it is checked before joining. A refused id throws, which is
// why callers use this inside their try blocks.
QString LegacyDataMigrator::accountDir(const QString& uuid) const {
  if (!isPlainFolderName(uuid)) throw MoveError(QStringLiteral("account id is not a folder name"));
  return join(join(root_, QStringLiteral("accounts")), uuid);
}

// The database goes first: if its move throws, the media folders are still untouched in the root.
// The empty key makes moveFile skip encryption even when a cipher is set.
void LegacyDataMigrator::moveLegacy(const QString& target) {
  moveDbUnit(join(root_, QLatin1String(kDbName)), join(target, QLatin1String(kDbName)));
  for (const char* name : kMediaDirs) {
    const QString src = join(root_, QLatin1String(name));
    if (isDir(src)) moveDir(src, join(target, QLatin1String(name)), QByteArray(), cipher_);
  }
}

bool LegacyDataMigrator::runIfNeededNow(const std::optional<QString>& uuidArg) {
  if (root_.isEmpty() || alreadyMigrated()) return false;
  // An empty id counts as none, so it cannot select the "accounts" folder itself.
  const std::optional<QString> uuid = (uuidArg && !uuidArg->isEmpty()) ? uuidArg : std::nullopt;
  // Either part is reason enough to go on: after a run that moved the database and failed in the
  // media, the folders left behind bring the next run past this point.
  if (!fileio::exists(join(root_, QLatin1String(kDbName))) && !hasLegacyMedia()) {
    markMigrated();
    return false;
  }
  // Without the id the data would land in "guest" although a user is logged in. The mark stays
  // unset so that migrateAfterLoginNow can still do the move.
  if (hasLoginState() && !uuid) {
    seclog::write(QStringLiteral("[migrate] 有登录态但缺 uuid → 暂不迁移，待登录后搬（数据留在原地）"));
    return false;
  }
  try {
    const QString target = uuid ? accountDir(*uuid) : join(root_, QStringLiteral("guest"));
    QString error;
    if (!fileio::ensureDir(target, 0700, &error)) throw MoveError(error);
    moveLegacy(target);
    markMigrated();
    seclog::write(QStringLiteral("[migrate] 老库已迁移 → ") + target);
    return true;
  } catch (const std::exception& e) {
    seclog::write(QStringLiteral("[migrate] 老库迁移失败（下次重试）: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

bool LegacyDataMigrator::migrateAfterLoginNow(const QString& uuid) {
  if (root_.isEmpty() || alreadyMigrated()) return false;
  // The mark stays unset here, so media folders without a database are left to runIfNeededNow.
  if (!fileio::exists(join(root_, QLatin1String(kDbName)))) return false;
  try {
    const QString target = accountDir(uuid);
    QString error;
    if (!fileio::ensureDir(target, 0700, &error)) throw MoveError(error);
    moveLegacy(target);
    markMigrated();
    seclog::write(QStringLiteral("[migrate] 登录后完成老库迁移 → ") + target);
    return true;
  } catch (const std::exception& e) {
    seclog::write(QStringLiteral("[migrate] 登录后迁移失败（数据仍在原地，下次重试）: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

void LegacyDataMigrator::moveGuestMediaToAccountNow(const QString& uuid, bool merged, const QByteArray& mediaKey) {
  if (root_.isEmpty()) return;
  const QString guest = join(root_, QStringLiteral("guest"));
  if (!isDir(guest)) return;
  if (!merged) {
    seclog::write(QStringLiteral("[migrate] 无需合并（非游客态或合并失败）→ guest 数据原样保留 （不搬媒体、不改名库）✓"));
    return;
  }
  try {
    const QString account = accountDir(uuid);
    QString error;
    if (!fileio::ensureDir(account, 0700, &error)) throw MoveError(error);
    // A key of any other length is dropped: 16 bytes have the same effect as no key, and the files
    // move unchanged.
    const QByteArray key = mediaKey.size() == 32 ? mediaKey : QByteArray();
    for (const char* name : kMediaDirs) {
      const QString src = join(guest, QLatin1String(name));
      if (isDir(src)) moveDir(src, join(account, QLatin1String(name)), key, cipher_);
    }
    const QString db = join(guest, QLatin1String(kDbName));
    // Reached only when the media loop ended without an exception, so a failure there leaves the
    // guest database under its usual name.
    if (fileio::exists(db) && !app::db::moveDbFileSet(db, db + QStringLiteral(".migrated"), &error))
      throw MoveError(error);
    seclog::write(QStringLiteral("[migrate] guest 媒体已搬到 accounts/") + uuid + QStringLiteral("（合并已确认成功 ✓）"));
  } catch (const std::exception& e) {
    seclog::write(QStringLiteral("[migrate] guest 媒体搬迁失败: ") + QString::fromUtf8(e.what()));
  }
}

QFuture<bool> LegacyDataMigrator::runIfNeeded(const std::optional<QString>& uuid, const MediaFileCipher& cipher) {
  // Captured by value because the task may run after the caller's arguments are gone. The migrator
  // is built inside the task and lives for the whole blocking call.
  return QtConcurrent::run([uuid, cipher] { return processMigrator(cipher).runIfNeededNow(uuid); });
}

QFuture<bool> LegacyDataMigrator::migrateAfterLogin(const QString& uuid, const MediaFileCipher& cipher) {
  return QtConcurrent::run([uuid, cipher] { return processMigrator(cipher).migrateAfterLoginNow(uuid); });
}

QFuture<void> LegacyDataMigrator::moveGuestMediaToAccount(const QString& uuid, bool merged, const QByteArray& mediaKey,
                                                          const MediaFileCipher& cipher) {
  return QtConcurrent::run([uuid, merged, mediaKey, cipher] {
    processMigrator(cipher).moveGuestMediaToAccountNow(uuid, merged, mediaKey);
  });
}

}  // namespace app
