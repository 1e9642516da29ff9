#pragma once
// Small POSIX file helpers for secrets and database files: atomic replacement,
// create-only-if-absent, bounded reads and moves of a database file together with
// its "-wal" and "-shm" companions. Errors come back as text (paths and system
// messages only, never file contents).

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace app::fileio {

// Creates `dir` and its missing parents; folders created here get `mode`.
bool ensureDir(const QString& dir, mode_t mode, QString* error);

// Replaces `path` with `data`: a temporary file in the same folder (created with
// `mode`), then rename. With `durable` the data and the folder entry are synced
// to disk. The old file stays intact when anything fails.
bool writeFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool durable,
                     QString* error);

enum class CreateResult { Created, Exists, Failed };
// Writes `data` to `path` only when no file of that name exists; a file that
// appears meanwhile (another process) is never replaced. Synced to disk.
CreateResult createFileExclusive(const QString& path, const QByteArray& data, mode_t mode,
                                 QString* error);

// Reads a whole file of at most `maxBytes` bytes. A missing file answers nullopt
// with `*missing` set; a larger file or a read error answers nullopt with an error.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes, bool* missing,
                                        QString* error);

// Reads up to `n` bytes from the start of a file (fewer when the file is shorter).
std::optional<QByteArray> readPrefix(const QString& path, qint64 n);

// Cuts an existing file to zero length in place and syncs it.
bool truncateFile(const QString& path, QString* error);

bool exists(const QString& path);  // any kind of entry, links not followed

// Removes a file; a missing file counts as removed.
bool removeFile(const QString& path, QString* error);

// rename(2); replaces an existing target file.
bool renameFile(const QString& from, const QString& to, QString* error);

// Syncs a folder's entries (after renames in it). Errors are ignored.
void syncDir(const QString& dir);

// The companions SQLite keeps next to a database file (a "-journal" left by a crash
// is rolled back into its own database only).
inline const char* const kDbCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Moves a database file and its companions to a new base name as one unit:
// companions of `to` are removed first (they belong to no file any more), then
// each existing companion of `from` is moved, and the main file last, so that a
// main file is never paired with companions of another one. Without a main file
// at `from` nothing moves and the answer is false.
bool moveDbFileSet(const QString& from, const QString& to, QString* error);

// Removes a database file and its companions (missing ones count as removed).
bool removeDbFileSet(const QString& path, QString* error);

// True when a database file or one of its companions exists.
bool anyDbFileExists(const QString& path);

}  // namespace app::fileio
