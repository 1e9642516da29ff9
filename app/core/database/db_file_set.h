#pragma once
// A database file together with the companions SQLite keeps next to it, moved and
// removed as one unit. Errors come back as text (paths and system messages only).

#include <QString>

namespace app::db {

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

// Creates `path` as an empty database file of mode 0600 when no entry of that name
// exists (SQLite opens an empty file as a new database). SQLite gives the
// companions of a file the file's own mode, so they are private from creation on
// too. True when the file exists afterwards.
bool ensurePrivateDbFile(const QString& path, QString* error);

// Sets mode 0600 on a database file and its existing companions (for a file made
// before they were created private); errors are ignored.
void makeDbFileSetPrivate(const QString& path);

}  // namespace app::db
