/*
 * Opens the application database from a folder, a file path or memory, and keeps a damaged file
 * from blocking the start. The direct functions only build the AppDatabase, so an open error
 * appears at its first use. openAppDatabase() instead tests the file on a pool thread, moves a
 * broken one aside together with its companion files, tries once more and finally falls back to
 * memory. Closing must come before moving, and moving before the second open.
 */
#include "app/core/database/open_database.h"

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "common/atomic_file.h"
#include "common/clock.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace app::db {

namespace {

// The recovery open's lines are for the console only, not for the debug log.
void printLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Suffixes SQLite appends to the database file name. A -wal file can hold committed data that is
// not yet in the main file, so these must travel with it; left behind, they would lie beside the
// new database of the same name.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

// Waits until the close has finished, so that the file can be renamed or opened again straight
// afterwards.
void closeQuietly(std::shared_ptr<AppDatabase>& db) {
  if (!db) return;
  db->close().waitForFinished();
  db.reset();
}

// Opens and tests; the error when it fails.
std::optional<DbError> tryOpen(const std::shared_ptr<AppDatabase>& db) {
  // The trivial query forces the open that would otherwise wait for the first real use. Only a
  // DbError becomes a result; other exceptions pass through.
  try {
    db->runSync([](Executor& x) { x.selectValue<int64_t>(QStringLiteral("SELECT 1")); });
    return std::nullopt;
  } catch (const DbError& e) {
    return e;
  }
}

}  // namespace

std::shared_ptr<AppDatabase> openAppDatabaseAt(const QString& file, const std::optional<DatabaseKey>& dek,
                                               const OpenOptions& options) {
  return makeAppDatabase(file, dek, options);
}

std::shared_ptr<AppDatabase> openInMemoryDatabase(const OpenOptions& options) {
  return makeAppDatabase(QString::fromLatin1(AppDatabase::kMemoryPath), std::nullopt, options);
}

// Unlike openAppDatabase(), this passes the caller's recovery option on unchanged and does not
// test the file.
std::shared_ptr<AppDatabase> openAppDatabaseSync(const QString& scopeFolder, const std::optional<DatabaseKey>& dek,
                                                 const OpenOptions& options) {
  if (scopeFolder.trimmed().isEmpty()) {
    app::dlog(QStringLiteral("[db] no data folder → in-memory database, nothing will be kept"));
    return openInMemoryDatabase(options);
  }
  vorlenta::fileio::ensureDir(scopeFolder, kPrivateDirMode, nullptr);  // errors show at the open
  return openAppDatabaseAt(QDir(scopeFolder).filePath(QString::fromLatin1(kDatabaseFileName)), dek, options);
}

// Renames the database and its companions as one set and gives the new path, or an empty string
// with the reason in `error` when that is wanted. No connection may have the file open.
QString quarantineDatabaseFile(const QString& file, qint64 nowMs, QString* error) {
  QString target;
  // A name counts as free only if its companion names are free too. With nowMs 5000 and an
  // existing ".locked-5000-wal", the next candidate ends in ".locked-5001". Should all 1000 be
  // taken, the last is tried anyway and the rename fails, as QFile::rename does not overwrite.
  for (int i = 0; i < 1000; ++i) {
    target = file + QStringLiteral(".locked-") + QString::number(nowMs + i);
    bool free = !QFile::exists(target);
    for (const char* c : kCompanions) free = free && !QFile::exists(target + QLatin1String(c));
    if (free) break;
  }
  std::vector<std::pair<QString, QString>> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) QFile::rename(it->second, it->first);
  };
  QFile main(file);
  if (!main.rename(target)) {
    if (error) *error = main.errorString();
    return {};
  }
  moved.emplace_back(file, target);
  for (const char* c : kCompanions) {
    QFile companion(file + QLatin1String(c));
    if (!companion.exists()) continue;
    if (!companion.rename(target + QLatin1String(c))) {
      if (error) *error = companion.errorString();
      // Takes back the renames made so far, newest first, so the main file returns last and the
      // set is not split.
      undo();
      return {};
    }
    moved.emplace_back(file + QLatin1String(c), target + QLatin1String(c));
  }
  return target;
}

// Empty means that nothing was moved: the failure was of another kind, the file is absent, or the
// rename failed.
QString setBrokenFileAside(const QString& file, const DbError& failure, const vorlenta::Clock& clock) {
  printLine(QStringLiteral("[db] open/migrate failed: ") + failure.message());
  if (!failure.isBrokenFile() || !QFile::exists(file)) return {};
  QString error;
  const QString kept = quarantineDatabaseFile(file, clock.nowMs(), &error);
  if (!kept.isEmpty()) {
    printLine(QStringLiteral("[db] 旧库已保留为 ") + kept + QStringLiteral("（未删除）"));
  } else {
    printLine(QStringLiteral("[db] 保留旧库失败（继续尝试重建）: ") + error);
  }
  return kept;
}

QFuture<std::shared_ptr<AppDatabase>> openAppDatabase(const QString& scopeFolder, const OpenOptions& options) {
  // Captures copies, because the task may outlive the caller's arguments.
  return QtConcurrent::run([scopeFolder, options]() -> std::shared_ptr<AppDatabase> {
    if (scopeFolder.trimmed().isEmpty()) {
      printLine(QStringLiteral("[db] no data folder → in-memory database"));
      return openInMemoryDatabase(options);
    }
    vorlenta::fileio::ensureDir(scopeFolder, kPrivateDirMode, nullptr);  // errors show at the open
    const QString file = QDir(scopeFolder).filePath(QString::fromLatin1(kDatabaseFileName));

    // The file is opened by its own first open here, never by the recovery of a
    // lazy open: this function decides and prints for itself.
    OpenOptions plain = options;
    plain.recoverBrokenFile = BrokenFileRecovery::Never;
    std::shared_ptr<AppDatabase> db = openAppDatabaseAt(file, std::nullopt, plain);
    std::optional<DbError> failure = tryOpen(db);
    if (!failure) return db;
    closeQuietly(db);
    // Only a file SQLite calls not a database or corrupt is moved aside; a busy or
    // locked file, or one from a newer program, stays where it is.
    setBrokenFileAside(file, *failure, options.clock ? *options.clock : vorlenta::Clock::system());

    // After a successful move the path is vacant and this open builds a new database. If the file
    // stayed, for example because it was busy, this is simply a second attempt on it.
    db = openAppDatabaseAt(file, std::nullopt, plain);
    failure = tryOpen(db);
    if (!failure) return db;
    printLine(QStringLiteral("[db] rebuild failed too, falling back to memory: ") + failure->message());
    closeQuietly(db);
    // The last resort keeps the program usable, but its contents vanish when it is closed.
    return openInMemoryDatabase(options);
  });
}

}  // namespace app::db
