#include "app/core/foundation/prefs_file_ops.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

PrefsFileOps::ReadStatus PrefsFileOps::read(const QString& path, QByteArray* data, QString* error) {
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return ReadStatus::Missing;
    setError(error, errnoText(err));
    return ReadStatus::Error;
  }
  QByteArray out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      setError(error, errnoText(err));
      return ReadStatus::Error;
    }
    out.append(buf, n);
  }
  ::close(fd);
  if (data) *data = std::move(out);
  return ReadStatus::Ok;
}

bool PrefsFileOps::writeSynced(const QString& path, const QByteArray& data, QString* error) {
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, errnoText(errno));
    return false;
  }
  const char* ptr = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, ptr, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      setError(error, errnoText(err));
      return false;
    }
    ptr += n;
    left -= n;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    setError(error, errnoText(err));
    return false;
  }
  if (::close(fd) != 0) {
    setError(error, errnoText(errno));
    return false;
  }
  return true;
}

bool PrefsFileOps::rename(const QString& from, const QString& to, QString* error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  setError(error, errnoText(errno));
  return false;
}

bool PrefsFileOps::remove(const QString& path, QString* error) {
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  setError(error, errnoText(errno));
  return false;
}

bool PrefsFileOps::exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void PrefsFileOps::syncDir(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace app
