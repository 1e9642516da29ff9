#include "app/core/media/media_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "app/core/foundation/app_paths.h"
#include "app/core/media/media_error.h"
#include "common/atomic_file.h"

namespace app::media {

bool isValidMediaRef(const QString& ref) {
  if (ref.isEmpty() || ref.size() > 64) return false;
  for (QChar c : ref) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!ok) return false;
  }
  return true;
}

QString mediaSubdir(const ScopeDirFn& scopeDir, const QString& name) {
  const QString scope = scopeDir ? scopeDir() : QString();
  if (scope.isEmpty()) return {};
  const QString dir = QDir(scope).filePath(name);
  // 0700 also for a scope folder made here first: the user's files are the user's alone.
  if (!vorlenta::fileio::ensureDir(dir, kPrivateDirMode, nullptr)) return {};
  return dir;
}

CappedRead readFileCapped(const QString& path, qint64 cap, QByteArray* out, qint64* size, QString* error) {
  const qint64 measured = QFileInfo(path).size();
  if (size) *size = measured;
  if (measured > cap) return CappedRead::TooLarge;
  QFile file(path);
  auto failed = [&] {
    if (error) *error = file.errorString();
    return CappedRead::Failed;
  };
  if (!file.open(QIODevice::ReadOnly)) return failed();
  // A buffer of the measured length: QIODevice::read(maxSize) would allocate maxSize
  // and keep that capacity in the array it answers.
  QByteArray bytes(measured, Qt::Uninitialized);
  qint64 got = 0;
  while (got < measured) {
    const qint64 n = file.read(bytes.data() + got, measured - got);
    if (n < 0) return failed();
    if (n == 0) break;  // the file shrank since it was measured
    got += n;
  }
  bytes.truncate(got);
  // The file may have grown since it was measured: take the rest, up to the cap.
  char chunk[64 * 1024];
  for (;;) {
    const qint64 n = file.read(chunk, sizeof chunk);
    if (n < 0) return failed();
    if (n == 0) break;
    if (bytes.size() + n > cap) {
      if (size) *size = bytes.size() + n;
      return CappedRead::TooLarge;
    }
    bytes.append(chunk, n);
  }
  if (size) *size = bytes.size();
  *out = std::move(bytes);
  return CappedRead::Ok;
}

QByteArray readWholeFile(const QString& path) {
  QByteArray bytes;
  qint64 size = 0;
  QString error;
  switch (readFileCapped(path, kMaxMediaFileBytes, &bytes, &size, &error)) {
    case CappedRead::Ok:
      return bytes;
    case CappedRead::TooLarge:
      throw MediaError(MediaError::Kind::Io, QStringLiteral("媒体文件过大（%1 字节），未读取").arg(size));
    case CappedRead::Failed:
      break;
  }
  throw MediaError(MediaError::Kind::Io, QStringLiteral("无法读取文件: ") + error);
}

QString newMediaRef() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool writePartFile(const QString& path, const QByteArray& chunk, bool append) {
  if (chunk.isEmpty()) return true;
  if (path.isEmpty()) return false;
  if (append && QFileInfo(path).isFile())
    return vorlenta::fileio::appendFile(path, chunk, 0666, /*durable=*/true, nullptr);
  return vorlenta::fileio::writeFileAtomic(path, chunk, 0666, /*durable=*/true, nullptr);
}

qint64 partFileSize(const QString& path) {
  if (path.isEmpty()) return 0;
  const QFileInfo info(path);
  return info.isFile() ? info.size() : 0;
}

}  // namespace app::media
