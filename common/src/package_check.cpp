/*
 * Unpacks a zip package into a folder and computes SHA-256 digests of files. unpackZipFile opens
 * the path and lends its descriptor to unpackZip, which tests the entry count and declared sizes
 * before it creates anything, then checks and writes the entries one by one. Errors travel as
 * text, and an empty string means success. The first failure ends the run, with the entries
 * written so far still in the target.
 */
#include "common/package_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace vorlenta::update {

namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// Discarding closes the archive without writing any change back to it.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Reads errno, so call it before anything else can overwrite the failed call's code.
QString sysError(const char* what, const QByteArray& path) {
  return QStringLiteral("%1 %2: %3")
      .arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// Creates the folders of `rel` (a checked name, "/"-separated) below `root`.
bool makeDirs(const QByteArray& root, const QByteArray& rel, QString* error) {
  QByteArray path = root;
  for (const QByteArray& part : rel.split('/')) {
    if (part.isEmpty()) continue;
    path += '/' + part;
    if (::mkdir(path.constData(), 0755) == 0) continue;
    struct stat st {};
    // A folder made by an earlier entry is fine. lstat does not follow links, so a symlink
    // standing where a folder should be is an error and nothing gets written through it.
    if (errno == EEXIST && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    *error = sysError("mkdir", path);
    return false;
  }
  return true;
}

QString refused(const QString& name) { return QStringLiteral("zip 含非法路径：%1").arg(name); }

}  // namespace

bool isSafeEntryName(const QString& name) {
  if (name.isEmpty() || name.size() > 4096) return false;
  if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
  // Two dots anywhere in a name are refused, also inside a part ("notes..txt").
  if (name.contains(QLatin1String(".."))) return false;
  QString body = name;
  // One trailing slash marks a folder and is dropped before the parts are checked. "a/b/" passes,
  // while "a//" becomes "a/", whose last part is empty, and is refused.
  if (body.endsWith(QLatin1Char('/'))) body.chop(1);
  if (body.isEmpty()) return false;
  for (const QString& part : body.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  }
  return true;
}

QString unpackZip(int fd, const QString& target) {
  // Works on a duplicate, so the caller's descriptor stays open and remains the caller's to close.
  // Both share one file offset, so the rewind moves the caller's position too.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0 || ::lseek(own, 0, SEEK_SET) < 0) {
    if (own >= 0) ::close(own);
    return QStringLiteral("无法读取更新包");
  }
  int zerr = 0;
  std::unique_ptr<zip_t, ZipDiscard> za(zip_fdopen(own, ZIP_CHECKCONS, &zerr));
  // On success the archive owns the duplicate and closes it. On failure it is still ours, hence
  // the close here.
  if (!za) {
    ::close(own);
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    const QString msg = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return msg;
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return QStringLiteral("包损坏");
  if (count > kMaxPackageEntries) return QStringLiteral("包内条目过多");

  // Declared sizes first: a package that claims more than the cap is refused before
  // anything is written.
  qint64 declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) return QStringLiteral("包损坏");
    if (st.valid & ZIP_STAT_SIZE) {
      // Each size is tested alone before the cast, because a huge unsigned size would turn
      // negative as qint64 and lower the sum.
      if (st.size > static_cast<zip_uint64_t>(kMaxPackageTotalBytes)) return QStringLiteral("包内容过大");
      declared += static_cast<qint64>(st.size);
      if (declared > kMaxPackageTotalBytes) return QStringLiteral("包内容过大");
    }
  }

  const QByteArray root = QFile::encodeName(target);
  if (::mkdir(root.constData(), 0755) != 0) {
    struct stat st {};
    // An existing target is accepted if it is a real folder, not a link to one.
    if (errno != EEXIST || ::lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return sysError("mkdir", root);
  }

  std::vector<char> buf(kBufferBytes);
  qint64 written = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw) return QStringLiteral("包损坏");
    const QString name = QString::fromUtf8(raw);
    if (!isSafeEntryName(name)) return refused(name);
    const bool isDir = name.endsWith(QLatin1Char('/'));

    mode_t mode = isDir ? 0755 : 0644;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes) != 0) return QStringLiteral("包损坏");
    if (opsys == ZIP_OPSYS_UNIX) {
      // Archives made on Unix keep the file mode in the upper 16 bits, so 0100755 there is a
      // regular file with permissions 0755.
      const auto unixMode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = unixMode & S_IFMT;
      // The type must agree with the trailing slash, which refuses symlinks, devices and other
      // special entries. Type 0 means that none was recorded and passes.
      const bool allowed = type == 0 || (isDir ? type == S_IFDIR : type == S_IFREG);
      if (!allowed) return refused(name);
      // Group and others lose write permission, setuid and similar bits are dropped, and the owner
      // can always read and write. A file with 0777 becomes 0755, and one with 0444 becomes 0644.
      // Without any permission bits the default stays.
      if (unixMode & 0777) mode = (unixMode & 0755) | (isDir ? 0700 : 0600);
    }

    QByteArray rel = name.toUtf8();
    if (isDir) {
      QString error;
      if (!makeDirs(root, rel, &error)) return error;
      continue;
    }
    const int slash = rel.lastIndexOf('/');
    // Archives need not list a folder before the files in it, so the parents are made here as
    // well.
    if (slash > 0) {
      QString error;
      if (!makeDirs(root, rel.left(slash), &error)) return error;
    }
    const QByteArray path = root + '/' + rel;
    // O_EXCL makes a second entry of the same name, or a file already in the target, fail instead
    // of being overwritten. The file stays private to the owner until its content is complete.
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return sysError("open", path);
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(za.get(), index, 0));
    QString error;
    if (!in) error = QStringLiteral("包损坏：%1").arg(name);
    while (error.isEmpty()) {
      const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
      if (n < 0) {
        error = QStringLiteral("包损坏：%1").arg(name);
        break;
      }
      if (n == 0) break;
      // The real bytes count against the cap again, since a declared size may be absent or wrong.
      // The total runs across all entries.
      written += n;
      if (written > kMaxPackageTotalBytes) {
        error = QStringLiteral("包内容过大");
        break;
      }
      // write may take only part of the buffer, so the loop goes on from where it stopped. An
      // error leaves this loop, and the outer one then ends because the error text is set.
      for (zip_int64_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          error = sysError("write", path);
          break;
        }
        done += w;
      }
    }
    // fchmod sets the exact mode, which the umask would have narrowed at open.
    if (error.isEmpty() && ::fchmod(out, mode) != 0) error = sysError("chmod", path);
    // close can report a late write error, so its result counts, but an earlier error is kept.
    if (::close(out) != 0 && error.isEmpty()) error = sysError("close", path);
    if (!error.isEmpty()) return error;
  }
  return {};
}

QString unpackZipFile(const QString& zipPath, const QString& target) {
  const int fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", QFile::encodeName(zipPath));
  struct stat st {};
  QString error;
  // A folder can be opened read-only too, so the type is checked, on the open descriptor rather
  // than on the path.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    error = QStringLiteral("无法读取更新包");
  else
    error = unpackZip(fd, target);
  ::close(fd);
  return error;
}

// Returns lowercase hex, 64 digits for SHA-256. Reading in pieces of 1 MiB keeps memory use
// independent of the file size, and an empty file still gives a valid digest.
std::optional<QString> sha256OfFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("open %1: %2").arg(path, f.errorString());
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    if (error) *error = QStringLiteral("sha256 unavailable");
    return std::nullopt;
  }
  std::vector<char> buf(1024 * 1024);
  for (;;) {
    const qint64 n = f.read(buf.data(), static_cast<qint64>(buf.size()));
    if (n < 0) {
      if (error) *error = QStringLiteral("read %1: %2").arg(path, f.errorString());
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(len)).toHex());
}

}  // namespace vorlenta::update
