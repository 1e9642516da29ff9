/*
 * Makes and checks media references, prepares the folders for media files, and reads, removes and
 * replaces the files. Reading reports failure by throwing MediaError, while the folder, removal
 * and rename functions answer with an empty text or false, which callers have to check.
 */
#include "app/modules/alarm/media/media_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

#include "app/modules/alarm/media/media_error.h"

namespace app::media {

bool isValidMediaRef(const QString& ref) {
  if (ref.isEmpty() || ref.size() > 64) return false;
  for (QChar c : ref) {
    const char16_t u = c.unicode();
    // Dots and slashes are refused, so a reference cannot name another folder. The 36 characters
    // of a UUID from newMediaRef pass.
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!ok) return false;
  }
  return true;
}

QString mediaSubdir(const ScopeDirFn& scopeDir, const QString& name) {
  const QString scope = scopeDir ? scopeDir() : QString();
  // Stops here because QDir takes an empty path as the working directory, and the folder would be
  // created there.
  if (scope.isEmpty()) return {};
  const QString dir = QDir(scope).filePath(name);
  if (!QDir().mkpath(dir)) return {};
  return dir;
}

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  // The size of a missing file is 0, so it passes this check and is reported by open below.
  const qint64 size = QFileInfo(path).size();
  if (size > kMaxMediaFileBytes)
    throw MediaError(MediaError::Kind::Io, QStringLiteral("媒体文件过大（%1 字节），未读取").arg(size));
  if (!file.open(QIODevice::ReadOnly))
    throw MediaError(MediaError::Kind::Io, QStringLiteral("无法读取文件: ") + file.errorString());
  // Read at most one byte past the cap, in case the file grew since the size check.
  QByteArray bytes = file.read(kMaxMediaFileBytes + 1);
  if (file.error() != QFileDevice::NoError)
    throw MediaError(MediaError::Kind::Io, QStringLiteral("无法读取文件: ") + file.errorString());
  if (bytes.size() > kMaxMediaFileBytes)
    throw MediaError(MediaError::Kind::Io, QStringLiteral("媒体文件过大（%1 字节），未读取").arg(bytes.size()));
  return bytes;
}

bool removeFileIfExists(const QString& path, QString* error) {
  QFile file(path);
  // exists() follows links and is false for a link whose target is gone; the second test makes
  // sure such a link is still removed.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
  if (file.remove()) return true;
  if (error) *error = file.errorString();
  return false;
}

bool renameReplacing(const QString& from, const QString& to) {
  // QFile::rename refuses a target that exists, whereas std::rename replaces it on POSIX systems.
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString newMediaRef() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace app::media
