/*
 * Picks a folder for the lock file, opens the file there and tries to lock it without waiting,
 * telling a lock held elsewhere apart from one that could not be tried.
 */
#include "tools/updater/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace updater {

LockResult acquireSingleInstanceLock(const QString& fallbackDir) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = fallbackDir;
  if (dir.isEmpty()) return LockResult::Unavailable;
  if (!QDir().mkpath(dir)) return LockResult::Unavailable;
  const QByteArray path = QFile::encodeName(QDir(dir).filePath(QStringLiteral("vorlenta-updater.lock")));
  // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockResult::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::Acquired;  // fd stays open for the process's life
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? LockResult::Busy : LockResult::Unavailable;
}

}  // namespace updater
