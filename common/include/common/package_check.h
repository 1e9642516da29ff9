#pragma once
// Update packages as both the app and the updater handle them: the one unpacking of a
// package (the app unpacks it into a temporary folder to look at its contents, the
// updater into the staging folder it installs from) and the streamed SHA-256 of a file.
//
// Unpacking takes only safe entries: relative names of "/"-separated parts, none empty
// or ".", no two dots anywhere in the name (not even inside a part), no backslash; regular files and folders only (no links, devices or
// pipes); at most kMaxPackageEntries entries and kMaxPackageTotalBytes uncompressed
// bytes in all (the declared sizes are checked before anything is written, the real
// ones while writing). Every entry's CRC is checked as it is read. Files are created
// new (never through an existing name or link), with the archive's mode bits masked to
// 0755. Needs only QtCore, libzip and OpenSSL, so the updater links it as it is.

#include <QString>
#include <cstdint>
#include <optional>

namespace vorlenta::update {

// The largest package file either of them downloads (a package is tens of MB).
inline constexpr int64_t kMaxPackageBytes = int64_t(512) << 20;  // 512 MiB
inline constexpr int64_t kMaxPackageEntries = 100000;
inline constexpr int64_t kMaxPackageTotalBytes = int64_t(4) << 30;  // 4 GiB uncompressed

// The rule for one entry name of a package (folders end with "/").
bool isSafeEntryName(const QString& name);

// Unpacks the archive open on `fd` (not taken over; read from its start) into `target`,
// a folder that does not exist yet or an empty one made for it. Empty on success, else
// the error ("zip 含非法路径：<name>" for a refused entry). What was unpacked before an
// error stays; the caller removes the folder.
QString unpackZip(int fd, const QString& target);

// The same for the archive at `zipPath`.
QString unpackZipFile(const QString& zipPath, const QString& target);

// Lower-case hex SHA-256 of a file, read in pieces; none (with `error`) when it cannot
// be read.
std::optional<QString> sha256OfFile(const QString& path, QString* error = nullptr);

}  // namespace vorlenta::update
