#include "app/core/foundation/instance_lock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app::instance_lock {

namespace {

// The locks this process holds, one per lock file.
struct HeldLock {
  dev_t dev;
  ino_t ino;
  int fd;
  const void* owner;  // null: its guard has gone
};

std::vector<HeldLock>& heldLocks() {
  static auto* locks = new std::vector<HeldLock>;  // never freed: held to the end
  return *locks;
}


// The record is rewritten in place (the file is the lock): the new text over the old,
// then cut to its length, so a reader sees the old text or the new one, or a shorter
// record that just gained its port line.
void writeRecord(int fd, std::optional<quint16> port) {
  QByteArray text = "pid " + QByteArray::number(qint64(::getpid())) + '\n';
  if (port) text += "port " + QByteArray::number(*port) + '\n';
  if (::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size()) {
    [[maybe_unused]] const int cut = ::ftruncate(fd, text.size());
  }
}

Holder readRecord(int fd) {
  char buf[256];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? parseRecord(QByteArray(buf, qsizetype(n))) : Holder{};
}

}  // namespace

Holder parseRecord(const QByteArray& text) {
  Holder holder;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() != 2) continue;
    bool ok = false;
    if (f[0] == "pid") {
      const qint64 pid = f[1].toLongLong(&ok);
      if (ok && pid > 0) holder.pid = pid;
    } else if (f[0] == "port") {
      const uint port = f[1].toUInt(&ok);
      if (ok && port > 0 && port <= 0xFFFF) holder.port = quint16(port);
    }
  }
  return holder;
}

Result acquire(const QString& file, const void* owner, const FileLock& lock) {
  Result result;
  const QByteArray path = QFile::encodeName(file);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.error = QString::fromLocal8Bit(std::strerror(errno));
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    result.error = QStringLiteral("不是本用户的普通文件");
    return result;
  }
  if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  for (HeldLock& held : heldLocks()) {
    if (held.dev != st.st_dev || held.ino != st.st_ino) continue;
    if (held.owner) {  // another guard of this process is the instance
      result.state = State::held;
      result.holder = readRecord(fd);
    } else {
      held.owner = owner;
      writeRecord(held.fd, std::nullopt);
      result.state = State::acquired;
    }
    ::close(fd);
    return result;
  }
  if (lock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      result.state = State::held;
      result.holder = readRecord(fd);
    } else {
      result.error = QString::fromLocal8Bit(std::strerror(err));
    }
    ::close(fd);
    return result;
  }
  heldLocks().push_back({st.st_dev, st.st_ino, fd, owner});
  writeRecord(fd, std::nullopt);
  result.state = State::acquired;
  return result;
}

void recordPort(const void* owner, std::optional<quint16> port) {
  for (HeldLock& held : heldLocks())
    if (held.owner == owner) writeRecord(held.fd, port);
}

void release(const void* owner) {
  for (HeldLock& held : heldLocks()) {
    if (held.owner != owner) continue;
    writeRecord(held.fd, std::nullopt);
    held.owner = nullptr;
  }
}

void drop(const void* owner) {
  std::vector<HeldLock>& locks = heldLocks();
  for (auto it = locks.begin(); it != locks.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    [[maybe_unused]] const int cut = ::ftruncate(it->fd, 0);
    ::close(it->fd);  // the flock goes with the file's last descriptor
    it = locks.erase(it);
  }
}

QString runtimeName(const QString& dataFolder) {
  QString canonical = dataFolder.isEmpty() ? QString() : QFileInfo(dataFolder).canonicalFilePath();
  if (canonical.isEmpty() && !dataFolder.isEmpty()) canonical = QDir::cleanPath(QDir(dataFolder).absolutePath());
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256);
  return QStringLiteral("vorlenta-instance-") + QString::fromLatin1(digest.toHex().left(16));
}

}  // namespace app::instance_lock
