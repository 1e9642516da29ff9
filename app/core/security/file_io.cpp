/*
 * Wraps POSIX calls so that file contents change in whole steps. Replacing and exclusive creation
 * both write a complete temporary file beside the target, then publish it with rename or link and
 * sync the folder. The database functions at the end apply the single-file helpers to a main file
 * and its companions in a fixed order, undoing renames when a later one fails. Nothing is
 * remembered between calls and no lock is taken, so callers have to arrange their own order of
 * operations on one path.
 */
#include "app/core/security/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/aes_gcm.h"

namespace app::fileio {
namespace {

// The error number is a parameter so that callers can save errno before a close or unlink
// overwrites it.
QString sysError(const char* what, const QString& path, int err) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(err)));
}

// Callers may pass null when they do not want the text, as the roll-back in moveDbFileSet does.
void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

// write may take fewer bytes than asked: if 4 of 10 are accepted, the next round starts at offset
// 4 with 6 left. On failure errno is left for writeTemp to read.
bool writeAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qint64 left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same piece is tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// Six random bytes give twelve hex digits, as in "x.tmp-0a1b2c3d4e5f"; the process id stands in
// when no random bytes come back. The name stays in the target's folder because rename and link do
// not work across file systems.
QString tempNameFor(const QString& path) {
  const auto rnd = vorlenta::crypto::randomBytes(6);
  QByteArray suffix = QByteArray(reinterpret_cast<const char*>(rnd.data()), static_cast<qsizetype>(rnd.size()))
                          .toHex();
  if (suffix.isEmpty()) suffix = QByteArray::number(static_cast<qlonglong>(::getpid()));
  return path + QStringLiteral(".tmp-") + QString::fromLatin1(suffix);
}

// Writes a new temporary file next to `path`; answers its name, empty on failure.
QString writeTemp(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error) {
  const QString tmp = tempNameFor(path);
  const QByteArray native = QFile::encodeName(tmp);
  // O_EXCL makes an existing entry of that name, even a symbolic link, an error instead of a file
  // to write into. The mode applies from creation, so the data is not readable under wider rights
  // in between.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    setError(error, sysError("open", tmp, errno));
    return {};
  }
  bool ok = writeAll(fd, data);
  // Saved before close can change it; the value matters only when writeAll failed.
  int err = errno;
  // The data has to reach the disk before the file gets its final name, otherwise a crash could
  // leave that name with incomplete content.
  if (ok && durable && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  // close stands first in the condition so that it also runs after a failed write. It can report a
  // delayed write error, but an earlier error keeps precedence.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    setError(error, sysError("write", tmp, err));
    ::unlink(native.constData());
    return {};
  }
  return tmp;
}

}  // namespace

// Walks up to the nearest existing ancestor and then creates downwards. With "/a" present,
// "/a/b/c" collects "/a/b" and "/a/b/c" in that order; the mode of "/a" is left alone.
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
    // Only "does not exist" allows a step upwards. A refused permission or a file in the middle of
    // the path ends the search with an error.
    if (errno != ENOENT) {
      setError(error, sysError("stat", cur, errno));
      return false;
    }
    missing.prepend(cur);
    const QString parent = QFileInfo(cur).path();
    // At the top the parent of a path is the path itself, and without this check the loop would
    // not end.
    if (parent == cur) break;
    cur = parent;
  }
  if (missing.isEmpty()) {
    // Nothing was missing, so st describes the requested path itself. stat follows links, so a
    // link to a folder is accepted.
    if (!S_ISDIR(st.st_mode)) {
      setError(error, QStringLiteral("not a folder: %1").arg(clean));
      return false;
    }
    return true;
  }
  for (const QString& d : missing) {
    // EEXIST means someone else created the folder after the stat above, which serves just as
    // well.
    if (::mkdir(QFile::encodeName(d).constData(), mode) != 0 && errno != EEXIST) {
      setError(error, sysError("mkdir", d, errno));
      return false;
    }
  }
  return true;
}

// The target takes over the temporary file's permissions, so those of a replaced file are not
// carried on.
bool writeFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool durable, QString* error) {
  const QString tmp = writeTemp(path, data, mode, durable, error);
  if (tmp.isEmpty()) return false;
  if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
    setError(error, sysError("rename", path, errno));
    ::unlink(QFile::encodeName(tmp).constData());
    return false;
  }
  // syncDir reports nothing, so a failed folder sync does not change the answer: the new content
  // is already in place.
  if (durable) syncDir(QFileInfo(path).path());
  return true;
}

CreateResult createFileExclusive(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
  // The content is complete and synced before the name appears, so no reader finds a half-written
  // file at the path.
  const QString tmp = writeTemp(path, data, mode, true, error);
  if (tmp.isEmpty()) return CreateResult::Failed;
  const QByteArray nativeTmp = QFile::encodeName(tmp);
  // link(2) never replaces an existing name, so two creators cannot overwrite each other.
  const int rc = ::link(nativeTmp.constData(), QFile::encodeName(path).constData());
  // Saved because the unlink that follows may change errno. That unlink runs in both cases: after
  // a successful link the file keeps only its final name.
  const int err = errno;
  ::unlink(nativeTmp.constData());
  if (rc != 0) {
    if (err == EEXIST) return CreateResult::Exists;
    setError(error, sysError("link", path, err));
    return CreateResult::Failed;
  }
  syncDir(QFileInfo(path).path());
  return CreateResult::Created;
}

// For a missing file the error text is left untouched; callers have to look at the missing flag to
// tell this from a failure.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes, bool* missing, QString* error) {
  if (missing) *missing = false;
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      if (missing) *missing = true;
    } else {
      setError(error, sysError("open", path, errno));
    }
    return std::nullopt;
  }
  QByteArray out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, sysError("read", path, errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, n);
    // Checked after each piece, so memory use exceeds the limit by at most one buffer. A file of
    // exactly maxBytes is accepted; with a limit of 1024, a first piece of 4096 bytes already ends
    // the read.
    if (out.size() > maxBytes) {
      setError(error, QStringLiteral("file too large: %1").arg(path));
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

std::optional<QByteArray> readPrefix(const QString& path, qint64 n) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray out = f.read(n);
  // read answers an empty array both at the end of the file and on failure, and only the error
  // state tells them apart.
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return out;
}

bool truncateFile(const QString& path, QString* error) {
  // There is no O_CREAT, so a missing file is an error and is not created empty.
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
  // lstat looks at the entry itself, so a dangling link counts as existing. Any lstat failure, a
  // refused permission included, answers false.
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

// A rename or link changes the folder and not the file, so the folder needs its own fsync for the
// new name to survive a crash.
void syncDir(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool moveDbFileSet(const QString& from, const QString& to, QString* error) {
  if (!exists(from)) {
    setError(error, QStringLiteral("missing: %1").arg(from));
    return false;
  }
  for (const char* s : kDbCompanionSuffixes) {
    if (!removeFile(to + QLatin1String(s), error)) return false;
  }
  QStringList moved;
  // Undoes only the renames made by this call, so companions of the target removed above stay
  // removed. It passes null to keep the error text of the step that failed.
  auto rollBack = [&] {
    for (const QString& s : moved) renameFile(to + s, from + s, nullptr);
  };
  for (const char* s : kDbCompanionSuffixes) {
    const QString suffix = QLatin1String(s);
    if (!exists(from + suffix)) continue;
    if (!renameFile(from + suffix, to + suffix, error)) {
      rollBack();
      return false;
    }
    moved << suffix;
  }
  // Until this rename succeeds the main file is still under its old name, so the roll-back only
  // has to return companions.
  if (!renameFile(from, to, error)) {
    rollBack();
    return false;
  }
  syncDir(QFileInfo(to).path());
  // A move between folders changes both of them; within one folder a single sync is enough.
  if (QFileInfo(from).path() != QFileInfo(to).path()) syncDir(QFileInfo(from).path());
  return true;
}

bool removeDbFileSet(const QString& path, QString* error) {
  bool ok = removeFile(path, error);
  // The call stands left of && so that the remaining files are still removed after a failure. With
  // several failures the error text is that of the last one.
  for (const char* s : kDbCompanionSuffixes) ok = removeFile(path + QLatin1String(s), error) && ok;
  return ok;
}

bool anyDbFileExists(const QString& path) {
  if (exists(path)) return true;
  for (const char* s : kDbCompanionSuffixes)
    if (exists(path + QLatin1String(s))) return true;
  return false;
}

}  // namespace app::fileio
