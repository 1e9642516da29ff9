#pragma once
// The format check of an update package, shared by the app (before a package counts as
// ready) and the updater (before it installs one), plus the streamed SHA-256 of a file.
//
// A package is a zip archive that
// - holds only safe entries: relative names of "/"-separated parts, none empty, "." or
//   "..", no backslash; regular files and folders only (no links, devices or pipes);
//   at most kMaxEntries entries and kMaxTotalBytes uncompressed bytes in all;
// - reads back completely (every entry's CRC is checked);
// - holds the host program (platform constants) as a regular file at its root;
// - holds "version.txt" at its root with the line "pkg_format=1";
// - when a version is expected: the first dotted number (two parts or more) in
//   "version.txt" equals it (trimmed).
// Nothing is extracted. Needs only QtCore, libzip and OpenSSL, so the updater links it
// as it is.

#include <QString>
#include <cstdint>
#include <optional>

namespace vorlenta::update {

inline constexpr int64_t kMaxPackageEntries = 100000;
inline constexpr int64_t kMaxPackageTotalBytes = int64_t(4) << 30;  // 4 GiB uncompressed

struct PackageCheck {
  bool ok = false;
  QString reason;  // empty when ok
};

// The rule for one entry name of a package (folders end with "/").
bool isSafeEntryName(const QString& name);

PackageCheck inspectPackage(const QString& zipPath, const QString& expectedVersion);

// Lower-case hex SHA-256 of a file, read in pieces; none (with `error`) when it cannot
// be read.
std::optional<QString> sha256OfFile(const QString& path, QString* error = nullptr);

}  // namespace vorlenta::update
