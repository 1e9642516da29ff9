/*
 * Turns a plain SQLite file into a SQLCipher one by exporting it to a temporary copy, checking
 * that copy with the key, and swapping the two by renames. The progress of an upgrade lives only
 * in which of three file sets exist: the database, the encrypted copy and the plain backup.
 * recoverInterruptedUpgrade reads that state to finish or undo a swap that stopped halfway, and
 * cleanupPlainBak drops the backup once the encrypted file has proved usable. openKeyFor makes the
 * matching choice at open time, so a file not yet converted still opens plain.
 */
#include "app/core/database_manager/db_encrypt_migrator.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <sqlite3.h>
#include <stdexcept>

#include "app/core/database/db_file_set.h"
#include "app/core/database/open_database.h"
#include "app/core/security/db_key_store.h"
#include "app/core/security/secret_log.h"
#include "common/atomic_file.h"

namespace app {

namespace fileio = vorlenta::fileio;

namespace {

// Carries its text as UTF-8, which the catch blocks below decode with fromUtf8, so non-ASCII
// messages reach the log intact.
class UpgradeError : public std::runtime_error {
 public:
  explicit UpgradeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The literal has 15 characters, while a real header has a 16th byte, NUL; hence the separate
// length test. An encrypted, short or unreadable file counts as not plain.
bool isPlainSqliteFile(const QString& path) {
  const auto head = fileio::readPrefix(path, 16);
  return head && head->size() >= 16 && head->startsWith("SQLite format 3");
}

// Exports the plain file into `tmp` under `key` on one plain connection, then closes it.
void exportEncrypted(const QString& file, const QString& tmp, const db::DatabaseKey& key) {
  // ATTACH would create the copy with the umask's mode; it becomes the database file.
  QString error;
  if (!db::ensurePrivateDbFile(tmp, &error)) throw UpgradeError(error);
  std::shared_ptr<db::AppDatabase> plain = db::openAppDatabaseAt(file, std::nullopt);
  try {
    plain->runSync([&](db::Executor& x) {
      x.select(QStringLiteral("SELECT 1"));
      x.attachEncrypted(tmp, QStringLiteral("encrypted"), key);
      x.select(QStringLiteral("SELECT sqlcipher_export('encrypted');"));
      // The export copies schema and rows but not the schema version: without it the
      // copy would open as version 0 and skip every later upgrade step.
      const int64_t version = x.selectValue<int64_t>(QStringLiteral("PRAGMA main.user_version")).value_or(0);
      x.exec(QStringLiteral("PRAGMA encrypted.user_version = %1;").arg(version));
      x.exec(QStringLiteral("DETACH DATABASE encrypted;"));
    });
  } catch (...) {
    // The close is awaited before rethrowing because the caller's catch block deletes the copy
    // this connection has attached.
    plain->close().waitForFinished();
    throw;
  }
  plain->close().waitForFinished();
}

}  // namespace

// Bad text makes parseDek throw and a wrong length makes fromBytes return nothing; both end as
// nullopt. The length message names only the size, for example 16 instead of 32, never the key.
std::optional<db::DatabaseKey> databaseKeyFromText(const QString& dekText, QString* error) {
  try {
    const QByteArray raw = DbKeyStore::parseDek(dekText);
    auto key = db::DatabaseKey::fromBytes(raw);
    if (!key && error) *error = QStringLiteral("DEK 长度应为 32 字节，实际 %1").arg(raw.size());
    return key;
  } catch (const DekFormatError& e) {
    if (error) *error = e.text();
    return std::nullopt;
  }
}

// Proves that the key decrypts the file and that the three core tables exist; it does not compare
// rows with the source.
bool DbEncryptMigrator::checkEncryptedCopy(const QString& file, const db::DatabaseKey& key, QString* error) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  sqlite3* h = nullptr;
  const QByteArray path = QFile::encodeName(file);
  // Without SQLITE_OPEN_CREATE a missing file is an error here, instead of becoming a new empty
  // database.
  int rc = sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("out of memory");
    sqlite3_close_v2(h);
    return fail(msg);
  }
  sqlite3_busy_timeout(h, 3000);  // the app's own connection may be opening the file
  std::array<char, db::DatabaseKey::kLiteralSize> literal;
  key.writeRawKeyLiteral(literal);
  rc = sqlite3_key_v2(h, "main", literal.data(), static_cast<int>(literal.size()));
  // Wiped before the result is examined, so that no return path leaves the key text on the stack.
  db::DatabaseKey::wipe(literal.data(), literal.size());
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(h);
    return fail(QStringLiteral("key not accepted"));
  }
  sqlite3_stmt* stmt = nullptr;
  static const char kSql[] =
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('tasks','documents','phrases')";
  rc = sqlite3_prepare_v2(h, kSql, -1, &stmt, nullptr);
  // sqlite3_key_v2 does not test the key; a wrong one shows only when this query reads the first
  // page. The count then stays -1, which is told apart from a readable file with, say, 2 of 3
  // tables.
  int tables = -1;
  if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) tables = sqlite3_column_int(stmt, 0);
  // Copied now, since the message belongs to the handle closed below.
  const QString msg = QString::fromUtf8(sqlite3_errmsg(h));
  sqlite3_finalize(stmt);
  sqlite3_close_v2(h);
  if (tables < 0) return fail(msg);
  if (tables < 3) return fail(QStringLiteral("导出校验失败：核心表缺失（%1/3）").arg(tables));
  return true;
}

// Returns nullopt for no key, a plain file or an unusable key. A missing file does not count as
// plain, so it gets the key.
std::optional<db::DatabaseKey> DbEncryptMigrator::openKeyFor(const QString& file,
                                                             const std::optional<QString>& dekText) {
  if (!dekText || dekText->isEmpty()) return std::nullopt;
  if (isPlainSqliteFile(file)) {
    seclog::write(QStringLiteral("[dbenc] 库文件仍为明文 → 本次以明文打开（下次启动再升级）: ") + file);
    return std::nullopt;
  }
  QString error;
  auto key = databaseKeyFromText(*dekText, &error);
  if (!key) seclog::write(QStringLiteral("[dbenc] 密钥不可用 → 不带密钥打开: ") + error);
  return key;
}

// Acts only when the database itself is missing, and returns true only if it put a file in its
// place. The encrypted copy is preferred, but only after passing the check; if that or its move
// fails, the plain backup is tried.
bool DbEncryptMigrator::recoverInterruptedUpgrade(const QString& file, const std::optional<QString>& dekText) {
  if (fileio::exists(file)) return false;
  const QString tmp = encTmpPath(file);
  const QString bak = plainBakPath(file);
  QString error;
  if (fileio::exists(tmp) && dekText && !dekText->isEmpty()) {
    const auto key = databaseKeyFromText(*dekText);
    QString checkError;
    if (key && checkEncryptedCopy(tmp, *key, &checkError)) {
      if (db::moveDbFileSet(tmp, file, &error)) {
        seclog::write(QStringLiteral("[dbenc] 上次升级中断 → 已启用校验通过的加密库: ") + file);
        return true;
      }
      seclog::write(QStringLiteral("[dbenc] 上次升级中断，恢复失败: ") + error);
    }
  }
  if (fileio::exists(bak)) {
    if (db::moveDbFileSet(bak, file, &error)) {
      seclog::write(QStringLiteral("[dbenc] 上次升级中断 → 已还原明文库: ") + file);
      return true;
    }
    seclog::write(QStringLiteral("[dbenc] 上次升级中断，恢复失败: ") + error);
  }
  return false;
}

// Returns true only when the whole swap is done. The source is not renamed until the copy has
// passed its check.
bool DbEncryptMigrator::upgradeIfPlainNow(const QString& file, const std::optional<QString>& dekText,
                                          const StepHook& hook) {
  if (!dekText || dekText->isEmpty()) return false;
  if (!fileio::exists(file)) recoverInterruptedUpgrade(file, dekText);
  if (!fileio::exists(file) || DbKeyStore::isEncryptedFile(file)) return false;

  const QString tmp = encTmpPath(file);
  const QString bak = plainBakPath(file);
  // A hook that returns false stops the work with the files left as they stand, without the
  // clean-up of the catch block.
  auto step = [&](Step s) { return !hook || hook(s); };
  try {
    QString error;
    const auto key = databaseKeyFromText(*dekText, &error);
    if (!key) throw UpgradeError(error);
    if (!db::removeDbFileSet(tmp, &error)) throw UpgradeError(error);

    exportEncrypted(file, tmp, *key);
    if (!step(Step::Exported)) return false;

    if (!checkEncryptedCopy(tmp, *key, &error)) throw UpgradeError(error);
    if (!step(Step::Checked)) return false;

    // The older backup makes room only now, when a checked copy exists.
    if (!db::removeDbFileSet(bak, &error)) throw UpgradeError(error);
    if (!db::moveDbFileSet(file, bak, &error)) throw UpgradeError(error);
    db::makeDbFileSetPrivate(bak);  // a file made by an older version may be readable by others
    if (!step(Step::PlainMovedAside)) return false;
    if (!db::moveDbFileSet(tmp, file, &error)) throw UpgradeError(error);
    if (!step(Step::EncryptedMovedIn)) return false;

    seclog::write(QStringLiteral("[dbenc] 明文库已升级为加密库（备份: ") + bak + QStringLiteral("）"));
    return true;
  } catch (const std::exception& e) {
    // A failure between the two renames leaves no database in place, so the plain file goes back
    // first.
    if (!fileio::exists(file) && fileio::exists(bak)) db::moveDbFileSet(bak, file, nullptr);
    db::removeDbFileSet(tmp, nullptr);
    seclog::write(QStringLiteral("[dbenc] 升级失败（源库未动）: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

// Captures both arguments by value, because the caller's references may be gone when the pool
// thread runs.
QFuture<bool> DbEncryptMigrator::upgradeIfPlain(const QString& file, const std::optional<QString>& dekText) {
  return QtConcurrent::run([file, dekText] { return upgradeIfPlainNow(file, dekText); });
}

namespace {

// Rows in the three core tables (tasks, documents, phrases); -1 when they cannot be read.
qint64 coreRowCount(const QString& file, const db::DatabaseKey* key) {
  // Opened read-only, so that counting cannot change the backup's rows; a null key reads the file
  // as plain.
  sqlite3* h = nullptr;
  const QByteArray path = QFile::encodeName(file);
  if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(h);
    return -1;
  }
  sqlite3_busy_timeout(h, 3000);
  if (key) {
    std::array<char, db::DatabaseKey::kLiteralSize> literal;
    key->writeRawKeyLiteral(literal);
    const int rc = sqlite3_key_v2(h, "main", literal.data(), static_cast<int>(literal.size()));
    db::DatabaseKey::wipe(literal.data(), literal.size());
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(h);
      return -1;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  static const char kSql[] =
      "SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM documents) + (SELECT count(*) FROM phrases)";
  // One statement sums all three counts, so 5 tasks, 2 documents and no phrases give 7, while a
  // single missing table gives -1.
  qint64 rows = -1;
  if (sqlite3_prepare_v2(h, kSql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    rows = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close_v2(h);
  return rows;
}

}  // namespace

// Every doubt keeps the backup: a missing or unencrypted database, no usable key, or a failed
// check.
void DbEncryptMigrator::cleanupPlainBak(const QString& file, const std::optional<QString>& dekText) {
  try {
    const QString bak = plainBakPath(file);
    if (!db::anyDbFileExists(bak)) return;
    if (!fileio::exists(file) || !DbKeyStore::isEncryptedFile(file)) return;
    QString error;
    const auto key = dekText ? databaseKeyFromText(*dekText, &error) : std::nullopt;
    if (!key) {
      seclog::write(QStringLiteral("[dbenc] 无可用密钥校验加密库 → 保留明文备份: ") + bak);
      return;
    }
    if (!checkEncryptedCopy(file, *key, &error)) {
      seclog::write(QStringLiteral("[dbenc] 加密库未通过校验 → 保留明文备份: ") + bak + QStringLiteral("（") + error +
                    QStringLiteral("）"));
      return;
    }
    // An empty encrypted file next to a backup that holds the user's rows is a fresh
    // database made after a failed restore, not the converted copy: the backup is then
    // the only copy of the data.
    if (coreRowCount(file, &*key) == 0 && coreRowCount(bak, nullptr) != 0) {
      // A backup that cannot be read counts -1, not 0, and is therefore kept as well.
      seclog::write(QStringLiteral("[dbenc] 加密库为空而明文备份有数据 → 保留明文备份: ") + bak);
      return;
    }
    if (!db::removeDbFileSet(bak, &error)) throw UpgradeError(error);
    seclog::write(QStringLiteral("[dbenc] 已清理明文备份（加密库已验证可用）: ") + bak);
  } catch (const std::exception& e) {
    // The failure is only logged, so a caller never sees it; a later call can try again.
    seclog::write(QStringLiteral("[dbenc] 清理明文备份失败（不阻断）: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
