/*
 * Finds or makes a runtime folder that only the current user can enter. userRuntimeFolder takes
 * the session's folder if this user owns it and group and others have no access; otherwise it
 * falls back to a per-user folder under the temporary path, which ensurePrivateFolder creates or
 * checks.
 */
#include "common/private_folder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vorlenta {

QString sessionRuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() ? runtime : QString();
}

bool ensurePrivateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  QDir().mkpath(QFileInfo(folder).path());
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a symlink or another user's folder already at this path is
  // refused.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

QString userRuntimeFolder(QString* why) {
  if (const QString session = sessionRuntimeFolder(); !session.isEmpty()) {
    struct stat st {};
    if (::stat(QFile::encodeName(session).constData(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
      return session;
  }
  const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("vorlenta-%1").arg(::getuid()));
  if (ensurePrivateFolder(own)) return own;
  if (why) *why = QStringLiteral("运行时文件夹不可用，%1 不是本用户独有的文件夹").arg(own);
  return {};
}

}  // namespace vorlenta
