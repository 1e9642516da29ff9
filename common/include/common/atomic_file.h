#pragma once
// File plumbing shared by the host, the app and the updater: atomic replacement of a
// file, create-only-if-absent, synced writes and appends, bounded reads and the small
// POSIX operations around them. Errors come back as text "<operation> <path>: <system
// message>" (paths and system messages only, never file contents).

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace vorlenta::fileio {

// Creates `dir` and its missing parents; folders created here get `mode`.
bool ensureDir(const QString& dir, mode_t mode, QString* error);

// What an atomic write gives a file it replaces.
enum class ReplacedMode {
  Keep,   // its own permission bits and, where the user may set it, its group
  Given,  // `mode`, as a new file gets: a private file comes out private whatever was there
};

// Replaces `path` with `data`: a new temporary file "<name>.tmp-<random>" in the same
// folder, then rename. A new file gets `mode` (less the umask); a replaced one keeps
// its permission bits, POSIX access list and group unless `replaced` says otherwise
// (where its access list cannot be kept, it gets no list and bits that give no one
// more than the old file gave: see modeWithinAccessList). A name too long for
// the suffix is cut in the temporary name, so every name the file system takes can be
// written. A symbolic link is followed only where a plain open would follow it, by the
// kernel's rule for sticky folders that everyone may write to (such as /tmp), whatever
// the machine's setting: there a link is followed only when it belongs to the user or
// to the folder's owner. A link that may be followed stays, and the file it points to
// (created when missing) is replaced in the same way, in its own folder; any other
// link is refused (isRefusedLink) and nothing is written. With `durable` the data and
// the folder entry are synced to disk. When anything fails the old file stays intact
// and the temporary file is removed.
bool writeFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error,
                     ReplacedMode replaced = ReplacedMode::Keep);

// Copies the file `src` over `dst` the same way: streamed into a new temporary file
// next to `dst` (next to the file a link at `dst` points to), then renamed over it.
// `src` is never changed.
bool copyFileAtomic(const QString& src, const QString& dst, mode_t mode, bool durable, QString* error,
                    ReplacedMode replaced = ReplacedMode::Keep);

// The permission bits for a file that had `mode` and the POSIX access list `list` (the
// value of its "system.posix_acl_access" attribute) but gets no list: the group's bits
// are those of the owning group's own entry within `mode`'s (which are the list's
// mask), none when the list cannot be read. Named users and groups lose their access.
mode_t modeWithinAccessList(mode_t mode, const QByteArray& list);

// The file that a write to `path` replaces: `path` itself, or the file a symbolic link
// on the way points to (following links to links), which may not exist yet; the links
// of its folders are resolved too. A link that a plain open would not follow (see
// writeFileAtomic) answers empty with an error that isRefusedLink knows; so do links
// that go round in circles or cannot be read, with their own error.
QString writeTargetOf(const QString& path, QString* error);

// Whether the error of a write tells that it was refused at another user's link.
bool isRefusedLink(const QString& error);

enum class CreateResult { Created, Exists, Failed };
// Writes `data` to `path` only when no file of that name exists; a file that
// appears meanwhile (another process) is never replaced. Synced to disk.
CreateResult createFileExclusive(const QString& path, const QByteArray& data, mode_t mode, QString* error);

// Creates or truncates `path` (new files get `mode`), writes `data` and syncs it to
// disk. Not atomic: callers that need that write a temporary name and rename it.
bool writeFileSynced(const QString& path, const QByteArray& data, mode_t mode, QString* error);

// Appends `data` to `path` (created with `mode` when missing); with `durable` it is
// synced to disk.
bool appendFile(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error);

// Reads a whole file of at most `maxBytes` bytes. A missing file answers nullopt
// with `*missing` set; a larger file (`*tooLarge` set) or a read error answers nullopt
// with an error, found from the file's size before anything is read. Anything but a
// regular file (a folder, a FIFO, a device) is a read error, found without waiting on
// it.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes, bool* missing, QString* error,
                                        bool* tooLarge = nullptr);

// Reads up to `n` bytes from the start of a regular file (fewer when the file is
// shorter); nullopt for anything else, found without waiting on it.
std::optional<QByteArray> readPrefix(const QString& path, qint64 n);

// Opens a regular file of at most `maxBytes` bytes for reading, without waiting on
// what the path names: a FIFO, a device, a socket or a folder is refused at once, as
// is a larger file (`*tooLarge` set). Answers the descriptor (close-on-exec, blocking
// reads) and its size in `*size`, or -1 with `*missing` set for a missing file and an
// error otherwise. The one way the programs open a file that a user, a server or
// another program can name.
int openRegularFile(const QString& path, qint64 maxBytes, qint64* size, bool* missing = nullptr,
                    QString* error = nullptr, bool* tooLarge = nullptr);

// Cuts an existing file to zero length in place and syncs it.
bool truncateFile(const QString& path, QString* error);

bool exists(const QString& path);  // any kind of entry, links not followed

// Removes a file; a missing file counts as removed.
bool removeFile(const QString& path, QString* error);

// rename(2): atomically replaces an existing target file.
bool renameFile(const QString& from, const QString& to, QString* error);

// Syncs a folder's entries (after renames in it). Errors are ignored.
void syncDir(const QString& dir);

}  // namespace vorlenta::fileio
