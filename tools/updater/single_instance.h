#pragma once
// One updater at a time per user: an exclusive flock on "vorlenta-updater.lock" in
// $XDG_RUNTIME_DIR (else the data root), held until the process ends. The file is
// opened close-on-exec, so programs the updater starts do not hold the lock.

#include <QString>

namespace updater {

enum class LockResult { Acquired, Busy, Unavailable };

// `fallbackDir`: where the lock file goes without a usable $XDG_RUNTIME_DIR.
LockResult acquireSingleInstanceLock(const QString& fallbackDir);

}  // namespace updater
