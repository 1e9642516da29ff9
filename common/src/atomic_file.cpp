#include "common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <limits>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/aes_gcm.h"

namespace vorlenta::fileio {
namespace {

QString sysError(const char* what, const QString& path, int err) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(err)));
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

bool writeAll(int fd, const char* p, qint64 left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// Opens `path` with `flags`, writes `data`, syncs it when `durable` and closes it.
// A file that could not be opened is left as it is; otherwise, on failure, it is
// removed when `removeOnFailure`.
// Writes `data` to the open `fd` (synced when `durable`) and closes it; a failure names
// the step and `path`.
bool writeAndClose(int fd, const QByteArray& data, bool durable, const QString& path, QString* error) {
  bool ok = writeAll(fd, data.constData(), data.size());
  int err = errno;
  const char* what = "write";
  if (ok && durable && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
    what = "fsync";
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
    what = "close";
  }
  if (!ok) setError(error, sysError(what, path, err));
  return ok;
}

bool writeWith(const QString& path, int flags, mode_t mode, const QByteArray& data, bool durable,
               bool removeOnFailure, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), flags | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    setError(error, sysError("open", path, errno));
    return false;
  }
  const bool ok = writeAndClose(fd, data, durable, path, error);
  if (!ok && removeOnFailure) ::unlink(native.constData());
  return ok;
}

// Links followed before a write gives up (the kernel's own limit).
constexpr int kMaxLinkHops = 40;

// The start of the error text of a write refused at a link.
constexpr char kRefusedLink[] = "follow ";

// The rule a plain open applies to a link in a sticky folder that everyone may write
// to (such as /tmp): the link is followed only when it belongs to the one who follows
// it or to the folder's owner. Elsewhere every link is followed.
bool mayFollowLink(const struct stat& link, const struct stat& folder) {
  if (link.st_uid == ::geteuid()) return true;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == folder.st_uid;
}

QString joinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

QString writeTargetOf(const QString& path, QString* error) {
  // Walks the path one name at a time, as the kernel does, and follows each link by
  // hand only where a plain open would follow it, whatever the machine's setting for
  // that rule. Whatever stops the walk (a missing name, a file in the middle) is
  // handed on as it is, so that the write fails as a plain open would.
  if (path.isEmpty()) return path;
  QStringList rest = (path.startsWith(QLatin1Char('/')) ? path : joinPath(QDir::currentPath(), path))
                         .split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const bool folderOnly = path.endsWith(QLatin1Char('/'));
  QString done = QStringLiteral("/");  // the part walked so far: a folder, without links
  int hops = 0;
  while (!rest.isEmpty()) {
    const QString name = rest.takeFirst();
    if (name == QLatin1String(".")) continue;
    if (name == QLatin1String("..")) {
      done = QFileInfo(done).path();
      continue;
    }
    const QString at = joinPath(done, name);
    struct stat st {};
    if (::lstat(QFile::encodeName(at).constData(), &st) != 0 || (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))) {
      rest.prepend(at);
      return rest.join(QLatin1Char('/')) + (folderOnly ? QStringLiteral("/") : QString());
    }
    if (!S_ISLNK(st.st_mode)) {
      done = at;
      continue;
    }
    struct stat folder {};
    if (::stat(QFile::encodeName(done).constData(), &folder) != 0) {
      setError(error, sysError("stat", done, errno));
      return {};
    }
    if (!mayFollowLink(st, folder)) {
      setError(error, QStringLiteral("%1%2: a link of another user in a shared folder, not followed")
                          .arg(QLatin1String(kRefusedLink), at));
      return {};
    }
    if (++hops > kMaxLinkHops) {
      setError(error, sysError("readlink", path, ELOOP));
      return {};
    }
    QByteArray link(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(at).constData(), link.data(), size_t(link.size()));
    if (n < 0 || n >= link.size()) {
      setError(error, sysError("readlink", at, n < 0 ? errno : ENAMETOOLONG));
      return {};
    }
    link.truncate(n);
    const QString next = QFile::decodeName(link);
    if (next.startsWith(QLatin1Char('/'))) done = QStringLiteral("/");
    rest = next.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
  }
  return folderOnly ? joinPath(done, QString()) : done;
}

bool isRefusedLink(const QString& error) { return error.startsWith(QLatin1String(kRefusedLink)); }

namespace {

// `name` cut to at most `max` bytes, at the start of a UTF-8 character.
QByteArray cutName(const QByteArray& name, qsizetype max) {
  if (name.size() <= max) return name;
  qsizetype end = std::max<qsizetype>(max, 0);
  while (end > 0 && (uchar(name[end]) & 0xC0) == 0x80) --end;
  return name.left(end);
}

// The extended attribute that holds a file's POSIX access list.
constexpr char kAccessList[] = "system.posix_acl_access";

// A temporary file next to a target: its folder (opened for the *at calls, so a path
// near the system's length limit still works) and its name in there.
class TempSlot {
 public:
  TempSlot(const QString& target, QString* error) : target_(target) {
    const QFileInfo info(target);
    dir_ = info.path();
    name_ = QFile::encodeName(info.fileName());
    dirFd_ = ::open(QFile::encodeName(dir_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
      setError(error, sysError("open", target, errno));
      return;
    }
    // "<name>.tmp-<random>"; a name near the folder's limit is cut first, so that every
    // name the file system takes can be written.
    long max = ::fpathconf(dirFd_, _PC_NAME_MAX);
    if (max <= 0) max = NAME_MAX;
    const auto rnd = vorlenta::crypto::randomBytes(6);
    QByteArray suffix =
        QByteArray(reinterpret_cast<const char*>(rnd.data()), static_cast<qsizetype>(rnd.size())).toHex();
    if (suffix.isEmpty()) suffix = QByteArray::number(static_cast<qlonglong>(::getpid()));
    suffix.prepend(".tmp-");
    tmpName_ = cutName(name_, qsizetype(max) - suffix.size()) + suffix;
  }
  ~TempSlot() {
    if (created_) ::unlinkat(dirFd_, tmpName_.constData(), 0);
    if (dirFd_ >= 0) ::close(dirFd_);
  }
  TempSlot(const TempSlot&) = delete;
  TempSlot& operator=(const TempSlot&) = delete;

  bool ok() const { return dirFd_ >= 0; }
  QString tmpPath() const { return dir_ + QLatin1Char('/') + QFile::decodeName(tmpName_); }
  const QString& dir() const { return dir_; }

  // Creates the temporary file for writing, with `mode` (less the umask); with
  // ReplacedMode::Keep and a file at the target, with that file's permission bits, its
  // access list and, where the user may set it, its group. -1 with an error when it
  // cannot.
  int create(mode_t mode, ReplacedMode replaced, QString* error) {
    const int fd = ::openat(dirFd_, tmpName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      setError(error, sysError("open", tmpPath(), errno));
      return -1;
    }
    created_ = true;
    struct stat old {};
    if (replaced == ReplacedMode::Keep &&
        ::fstatat(dirFd_, name_.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
      // Before any data is in it. The group is kept where the user may set it (a group
      // the user is not in answers EPERM: the user's own group stays then).
      [[maybe_unused]] const int grouped = ::fchown(fd, uid_t(-1), old.st_gid);
      if (!giveAccess(fd, old.st_mode & 0777, oldAccessList(), error)) {
        ::close(fd);
        return -1;
      }
    }
    return fd;
  }
  // The access list of the file at the target: its value; empty when it has none or
  // its file system knows no such lists (its permission bits tell all then); nullopt
  // when it cannot be read.
  std::optional<QByteArray> oldAccessList() const {
    const int fd = ::openat(dirFd_, name_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const QByteArray path = QFile::encodeName(joinPath(dir_, QFile::decodeName(name_)));
    // A file the user may not read is asked by its path.
    auto get = [&](char* buf, size_t size) {
      return fd >= 0 ? ::fgetxattr(fd, kAccessList, buf, size) : ::lgetxattr(path.constData(), kAccessList, buf, size);
    };
    std::optional<QByteArray> out;
    for (int tries = 0; tries < 4 && !out; ++tries) {
      const ssize_t size = get(nullptr, 0);
      if (size < 0) {
        if (errno == ENODATA || errno == ENOTSUP) out = QByteArray();
        break;
      }
      QByteArray value(qsizetype(size), Qt::Uninitialized);
      const ssize_t n = get(value.data(), size_t(value.size()));
      if (n >= 0) {
        value.truncate(n);
        out = value;
      } else if (errno != ERANGE) {  // ERANGE: it grew meanwhile, ask again
        break;
      }
    }
    if (fd >= 0) ::close(fd);
    return out;
  }
  // Gives the new file `fd` the permission bits `mode` and the access list `list` of
  // the file it replaces. Where that list cannot be kept, or is not known, the file
  // gets no list and bits that give no one more than the old file gave; a list it took
  // from its folder's default list goes too.
  bool giveAccess(int fd, mode_t mode, const std::optional<QByteArray>& list, QString* error) const {
    if (list && !list->isEmpty()) {
      if (::fchmod(fd, mode) == 0 && ::fsetxattr(fd, kAccessList, list->constData(), size_t(list->size()), 0) == 0)
        return true;
      mode = modeWithinAccessList(mode, *list);
    } else if (!list) {
      mode &= ~mode_t(0070);  // the group's bits may be a list's mask
    }
    if (::fchmod(fd, mode) != 0) {
      setError(error, sysError("chmod", tmpPath(), errno));
      return false;
    }
    // A list taken from the folder goes; where it cannot (a file system that lists but
    // does not remove), its mask is closed, so that no one it names gets anything.
    if (::fgetxattr(fd, kAccessList, nullptr, 0) < 0) return true;
    if (::fremovexattr(fd, kAccessList) == 0 || errno == ENODATA) return true;
    const int err = errno;
    if (::fchmod(fd, mode & ~mode_t(0070)) == 0) return true;
    setError(error, sysError("removexattr", tmpPath(), err));
    return false;
  }
  // Writes `data` into a new temporary file (synced when `durable`).
  bool write(const QByteArray& data, mode_t mode, ReplacedMode replaced, bool durable, QString* error) {
    const int fd = create(mode, replaced, error);
    if (fd < 0) return false;
    return writeAndClose(fd, data, durable, tmpPath(), error);
  }
  // Renames the temporary file over the target.
  bool replaceTarget(QString* error) {
    if (::renameat(dirFd_, tmpName_.constData(), dirFd_, name_.constData()) != 0) {
      setError(error, sysError("rename", target_, errno));
      return false;
    }
    created_ = false;
    return true;
  }
  // Links the temporary file to the target's name, which must be free. The error
  // number, 0 on success.
  int linkTarget() {
    return ::linkat(dirFd_, tmpName_.constData(), dirFd_, name_.constData(), 0) == 0 ? 0 : errno;
  }

 private:
  QString target_, dir_;
  QByteArray name_, tmpName_;
  int dirFd_ = -1;
  bool created_ = false;
};

}  // namespace

mode_t modeWithinAccessList(mode_t mode, const QByteArray& list) {
  // The value: a version (2), then entries of a tag, permissions and an id, each
  // little-endian. With a list the group's bits are its mask; the owning group's own
  // entry, within that mask, is what the group had.
  auto word = [&](qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uchar(list[at + i]);
    return v;
  };
  constexpr qsizetype kHeader = 4, kEntry = 8;
  constexpr quint32 kVersion = 2, kGroupObj = 0x04;
  mode_t group = 0;
  if (list.size() >= kHeader && (list.size() - kHeader) % kEntry == 0 && word(0, 4) == kVersion) {
    for (qsizetype at = kHeader; at < list.size(); at += kEntry) {
      if (word(at, 2) == kGroupObj) group = mode_t(word(at + 2, 2) & 07) << 3;
    }
  }
  return (mode & ~mode_t(0070)) | (mode & group);
}

bool ensureDir(const QString& dir, mode_t mode, QString* error) {
  if (dir.isEmpty()) {
    setError(error, QStringLiteral("empty folder path"));
    return false;
  }
  const QString clean = QDir::cleanPath(dir);
  QStringList missing;
  QString cur = clean;
  struct stat st {};
  while (!cur.isEmpty() && ::stat(QFile::encodeName(cur).constData(), &st) != 0) {
    if (errno != ENOENT) {
      setError(error, sysError("stat", cur, errno));
      return false;
    }
    missing.prepend(cur);
    const QString parent = QFileInfo(cur).path();
    if (parent == cur) break;
    cur = parent;
  }
  if (missing.isEmpty()) {
    if (!S_ISDIR(st.st_mode)) {
      setError(error, QStringLiteral("not a folder: %1").arg(clean));
      return false;
    }
    return true;
  }
  for (const QString& d : missing) {
    if (::mkdir(QFile::encodeName(d).constData(), mode) != 0 && errno != EEXIST) {
      setError(error, sysError("mkdir", d, errno));
      return false;
    }
  }
  return true;
}

bool writeFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error,
                     ReplacedMode replaced) {
  const QString target = writeTargetOf(path, error);
  if (target.isEmpty()) return false;
  TempSlot slot(target, error);
  if (!slot.ok() || !slot.write(data, mode, replaced, durable, error) || !slot.replaceTarget(error)) return false;
  if (durable) syncDir(slot.dir());
  return true;
}

bool copyFileAtomic(const QString& src, const QString& dst, mode_t mode, bool durable, QString* error,
                    ReplacedMode replaced) {
  const QString target = writeTargetOf(dst, error);
  if (target.isEmpty()) return false;
  const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    setError(error, sysError("open", src, errno));
    return false;
  }
  TempSlot slot(target, error);
  const int out = slot.ok() ? slot.create(mode, replaced, error) : -1;
  if (out < 0) {
    ::close(in);
    return false;
  }
  const QString tmp = slot.tmpPath();
  QString failure;
  QByteArray buf(1 << 20, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), static_cast<size_t>(buf.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = sysError("read", src, errno);
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, buf.constData(), n)) {
      failure = sysError("write", tmp, errno);
      break;
    }
  }
  ::close(in);
  if (failure.isEmpty() && durable && ::fsync(out) != 0) failure = sysError("fsync", tmp, errno);
  if (::close(out) != 0 && failure.isEmpty()) failure = sysError("close", tmp, errno);
  if (!failure.isEmpty()) {
    setError(error, failure);
    return false;
  }
  if (!slot.replaceTarget(error)) return false;
  if (durable) syncDir(slot.dir());
  return true;
}

CreateResult createFileExclusive(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
  TempSlot slot(path, error);
  if (!slot.ok() || !slot.write(data, mode, ReplacedMode::Given, true, error)) return CreateResult::Failed;
  // link(2) never replaces an existing name, so two creators cannot overwrite each other.
  const int err = slot.linkTarget();
  if (err != 0) {
    if (err == EEXIST) return CreateResult::Exists;
    setError(error, sysError("link", path, err));
    return CreateResult::Failed;
  }
  syncDir(slot.dir());
  return CreateResult::Created;
}

bool writeFileSynced(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
  return writeWith(path, O_CREAT | O_TRUNC, mode, data, true, false, error);
}

bool appendFile(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error) {
  return writeWith(path, O_CREAT | O_APPEND, mode, data, durable, false, error);
}

int openRegularFile(const QString& path, qint64 maxBytes, qint64* size, bool* missing, QString* error,
                    bool* tooLarge) {
  if (missing) *missing = false;
  if (tooLarge) *tooLarge = false;
  if (size) *size = 0;
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) {
    if (missing) *missing = true;
    return -1;
  }
  // Non-blocking open: a FIFO at the path must not wait for a writer.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      if (missing) *missing = true;
    } else {
      setError(error, sysError("open", path, errno));
    }
    return -1;
  }
  auto fail = [&](const QString& text) {
    setError(error, text);
    ::close(fd);
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(sysError("fstat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("not a regular file: %1").arg(path));
  if (st.st_size > maxBytes) {
    if (tooLarge) *tooLarge = true;
    return fail(QStringLiteral("file too large: %1").arg(path));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = st.st_size;
  return fd;
}

namespace {

// Reads from `fd` until its end or until more than `limit` bytes came; false on a
// read error (`*over` tells the limit was passed).
bool readUpTo(int fd, qint64 limit, QByteArray* out, bool* over, int* err) {
  *over = false;
  char buf[65536];
  for (;;) {
    const qint64 room = limit + 1 - out->size();
    if (room <= 0) {
      *over = true;
      return true;
    }
    const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(room, qint64(sizeof buf))));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) return true;
    out->append(buf, n);
  }
}

}  // namespace

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes, bool* missing, QString* error,
                                        bool* tooLarge) {
  qint64 size = 0;
  const int fd = openRegularFile(path, maxBytes, &size, missing, error, tooLarge);
  if (fd < 0) return std::nullopt;
  QByteArray out;
  out.reserve(static_cast<qsizetype>(size + 1));
  bool over = false;
  int err = 0;
  const bool ok = readUpTo(fd, maxBytes, &out, &over, &err);
  ::close(fd);
  if (!ok) {
    setError(error, sysError("read", path, err));
    return std::nullopt;
  }
  if (over) {  // it grew while it was read
    if (tooLarge) *tooLarge = true;
    setError(error, QStringLiteral("file too large: %1").arg(path));
    return std::nullopt;
  }
  return out;
}

std::optional<QByteArray> readPrefix(const QString& path, qint64 n) {
  qint64 size = 0;
  const int fd = openRegularFile(path, std::numeric_limits<qint64>::max(), &size);
  if (fd < 0) return std::nullopt;
  QByteArray out;
  out.reserve(static_cast<qsizetype>(std::min(size, n)));
  bool over = false;
  int err = 0;
  const bool ok = n <= 0 || readUpTo(fd, n - 1, &out, &over, &err);
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

bool truncateFile(const QString& path, QString* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    setError(error, sysError("open", path, errno));
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) setError(error, sysError("fsync", path, err));
  return ok;
}

bool exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool removeFile(const QString& path, QString* error) {
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  setError(error, sysError("unlink", path, errno));
  return false;
}

bool renameFile(const QString& from, const QString& to, QString* error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  setError(error, sysError("rename", from, errno));
  return false;
}

void syncDir(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace vorlenta::fileio
