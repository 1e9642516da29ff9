#pragma once
// Opening the scope database "vorlenta.db".
//
// Each account scope keeps its database in its scope folder (guest: plain; account:
// SQLCipher under the account's 32-byte key). The functions here return at once; the
// file is opened, keyed and upgraded by the database's first job, where errors
// surface (a wrong key, a damaged file, a plain file opened with a key ...), except
// for openAppDatabase(), which tests the file and recovers.
//
// Keys are DatabaseKey values (32 raw bytes), handed to SQLCipher with
// sqlite3_key_v2 as the raw-key literal: never a passphrase, never SQL text, never
// logged.
//
// Broken files: only a file SQLite reports as not a database or as corrupt is moved
// aside, as "vorlenta.db.locked-<ms>" together with its "-wal", "-shm" and
// "-journal" companions (same suffix), so no companion is ever paired with another
// file. A busy or locked file is never moved.

#include "app/core/database/app_database.h"
#include "app/core/database/database_key.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace app::db {

inline constexpr const char* kDatabaseFileName = "vorlenta.db";

// Opens `file`: plain without a key, keyed with one. Returns at once.
std::shared_ptr<AppDatabase> openAppDatabaseAt(const QString& file, const std::optional<DatabaseKey>& dek,
                                               const OpenOptions& options = {});

// Opens "vorlenta.db" in `scopeFolder` (created when missing), keyed when `dek` is
// given. An empty `scopeFolder` (no usable data root) gives an in-memory database
// and a debug-log line. Returns at once.
std::shared_ptr<AppDatabase> openAppDatabaseSync(const QString& scopeFolder,
                                                 const std::optional<DatabaseKey>& dek,
                                                 const OpenOptions& options = {});

// An empty database in memory with all tables and seeds; its content is lost when it
// is closed.
std::shared_ptr<AppDatabase> openInMemoryDatabase(const OpenOptions& options = {});

// Opens "vorlenta.db" in `scopeFolder` plain and tests it ("SELECT 1", which runs the
// upgrade), on a background thread. Never fails:
//   - a file that is not a database or is corrupt is moved aside (see above) and a
//     new, empty database takes its place;
//   - any other failure (busy, locked, unreadable, newer schema) leaves the file as
//     it is and is tried once more;
//   - when that fails too, the result is an in-memory database (isInMemory()).
// Its lines go to the console only.
QFuture<std::shared_ptr<AppDatabase>> openAppDatabase(const QString& scopeFolder,
                                                      const OpenOptions& options = {});

// The recovery of a file that failed its opening: prints the failure ("[db]
// open/migrate failed: ..."); when SQLite called the file not a database or corrupt,
// moves it aside with quarantineDatabaseFile and prints where it went. Answers the
// new path, empty when nothing moved. Console lines only. Used by openAppDatabase and
// by the first opening of a database with OpenOptions::recoverBrokenFile.
QString setBrokenFileAside(const QString& file, const DbError& failure, const vorlenta::Clock& clock);

// Moves `file` and its companions to "<file>.locked-<nowMs>" (+ "-wal", "-shm",
// "-journal"). Answers the new path of the main file; on failure an empty text and
// `error` set (the files already moved are moved back).
QString quarantineDatabaseFile(const QString& file, qint64 nowMs, QString* error = nullptr);

}  // namespace app::db
