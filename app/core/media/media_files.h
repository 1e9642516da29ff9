#pragma once
// File helpers shared by the image and attachment stores: reference checks, the media
// folders, whole-file reads with a size cap and the ".part" files of downloads (written
// through the shared file helpers, common/atomic_file.h, which also remove and rename).

#include <QByteArray>
#include <QString>
#include <functional>

namespace app::media {

// The current scope folder (accounts/<uuid> or guest in the data root); asked again on
// every store call, so the stores follow a scope switch. Empty when there is none.
using ScopeDirFn = std::function<QString()>;

// Images and attachments above this many bytes are shrunk or refused by their pickers.
inline constexpr qint64 kMediaSizeLimit = 2097152;
// Files are handled whole in memory; a stored or downloaded file above this size is
// never read (a damaged or hostile file cannot exhaust memory).
inline constexpr qint64 kMaxMediaFileBytes = 64ll * 1024 * 1024;

// A media reference (a UUID text from this app or the server): 1 to 64 characters of
// A-Z, a-z, 0-9, "_" and "-". Anything else never reaches the file system and counts
// as a missing file.
bool isValidMediaRef(const QString& ref);

// `<scope folder>/<name>`, created with its parents; empty when there is no scope
// folder or it cannot be created.
QString mediaSubdir(const ScopeDirFn& scopeDir, const QString& name);

// Reads the whole file into a buffer sized to it, refusing a file above `cap` bytes
// before anything is read (and one that grows past it while being read). `size` gets
// the file's length as far as it is known; `error` the reason of a failure.
enum class CappedRead { Ok, TooLarge, Failed };
CappedRead readFileCapped(const QString& path, qint64 cap, QByteArray* out, qint64* size = nullptr,
                          QString* error = nullptr);

// The whole file. Throws MediaError (Io) when it cannot be read or is larger than
// kMaxMediaFileBytes (checked before reading).
QByteArray readWholeFile(const QString& path);

// Writes one chunk of a download into its ".part" file: appended (and synced) when
// `append` and the file exists, otherwise the file is replaced atomically. An empty
// chunk changes nothing.
bool writePartFile(const QString& path, const QByteArray& chunk, bool append);
// The size of a ".part" file; 0 when there is none.
qint64 partFileSize(const QString& path);

// A fresh reference: UUID version 4 text in lower case without braces.
QString newMediaRef();

}  // namespace app::media
