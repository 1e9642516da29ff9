/*
 * Fetches an update package over https into a folder per version, verifies it, and gives it its
 * final name only after that. The download method prepares a Job and startRequest wires the
 * reply's signals to it; once a request is prepared, its outcomes end in finish, which acts once
 * per Job. The member client_ marks the current download, and a Job whose client is no longer
 * client_ counts as cancelled. Verification runs on pool threads in static functions, whose shared
 * state sits behind two mutexes. The rest finds, keeps and sweeps the version folders and the
 * temporary extraction folders.
 */
#include "app/core/update/update_downloader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "app/core/foundation/app_paths.h"
#include "app/core/update/update_console.h"
#include "common/atomic_file.h"
#include "common/futures.h"
#include "common/package_check.h"
#include "common/platform.h"

namespace app::update {

using namespace vorlenta::futures;

namespace {

// The name a package gets once its part file has passed verification.
const QString kPackageName = QStringLiteral("pkg.zip");

// Takes the error number as an argument, because further calls made before the text is built could
// change errno.
QString fileError(const char* what, const QByteArray& path, int err) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(err)));
}

// The names of the folders directly inside `dir` (links to folders included): none
// when `dir` does not exist or is no folder, an error when it cannot be looked at or
// read, or when `dir` itself is a link: that is no folder of ours, and what it points
// to is never listed (nor anything in it removed).
struct Subfolders {
  // A list that is present but empty means a folder without subfolders; no list and no error means
  // there was no folder to read.
  std::optional<QStringList> names;
  QString error;
};
Subfolders subfolderNames(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  struct stat st {};
  // lstat describes a link itself, where stat would describe its target and hide that `dir` is a
  // link.
  if (::lstat(path.constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {std::nullopt, fileError("lstat", path, errno)};
  }
  if (S_ISLNK(st.st_mode)) return {std::nullopt, QStringLiteral("%1 是链接，不是本程序的目录，不清理").arg(dir)};
  if (!S_ISDIR(st.st_mode)) return {};
  // Opened without following a link that took the folder's place meanwhile.
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    // Saved first, since close may overwrite errno. The descriptor is closed by hand only here:
    // once fdopendir succeeds it belongs to the stream, and closedir closes it.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return {std::nullopt, fileError("opendir", path, err)};
  }
  QStringList names;
  for (;;) {
    // readdir answers null both at the end and on an error, and only errno tells them apart. It is
    // reset in each round because fstatat below may set it.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const QByteArray name(e->d_name);
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not report an entry's type, and a link's type says nothing of its
    // target. fstatat without flags follows the link, so a link to a folder counts and a dangling
    // one does not.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat entry {};
      isDir = ::fstatat(::dirfd(d), e->d_name, &entry, 0) == 0 && S_ISDIR(entry.st_mode);
    }
    if (isDir) names << QFile::decodeName(name);
  }
  // Read before closedir can change it.
  const int readError = errno;
  ::closedir(d);
  if (readError != 0) return {std::nullopt, fileError("readdir", path, readError)};
  return {names, {}};
}
// Survives most failed attempts so that the next one can resume it with a Range request.
const QString kPartName = QStringLiteral("pkg.zip.part");

// The signature (path|mtime ms|size) of the last package that passed the format check.
std::mutex& sigMutex() {
  static std::mutex m;
  return m;
}
// Holds a single signature, so a good check of another file replaces it. Read and written only
// while sigMutex is held.
QString& lastGoodSig() {
  static QString s;
  return s;
}

// A changed size or modification time gives another signature and so a new inspection. The path
// counts too: a part renamed to the final package is inspected again at its next verification.
std::optional<QString> fileSig(const QString& file) {
  const QFileInfo fi(file);
  if (!fi.exists()) return std::nullopt;
  return QStringLiteral("%1|%2|%3")
      .arg(fi.absoluteFilePath())
      .arg(fi.lastModified().toMSecsSinceEpoch())
      .arg(fi.size());
}

// The failure text of a broken request or body, by the kind of failure.
QString failureText(QNetworkReply::NetworkError e, bool timedOut) {
  // The timeout flag comes first because the timer ends a request by aborting it, which Qt reports
  // as a cancelled operation and not as a timeout.
  if (timedOut || e == QNetworkReply::TimeoutError) return QStringLiteral("网络超时");
  switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
      return QStringLiteral("网络连接失败");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
      return QStringLiteral("网络异常");
    default:
      return QStringLiteral("下载失败");
  }
}

void safeDelete(const QString& file) { QFile::remove(file); }

// Removes a folder with its contents; links inside are removed, never followed.
void safeDeleteDir(const QString& folder) {
  // isDir follows links, so a link to a folder passes it and has to be ruled out separately.
  const QFileInfo fi(folder);
  if (fi.isDir() && !fi.isSymLink()) QDir(folder).removeRecursively();
}

// The sweep in cleanupOldExtractDirs deletes every real folder in the temporary folder that starts
// with this prefix, so nothing else may use it.
const QString kExtractPrefix = QStringLiteral("vrlnt-pkg-");

// The most of a package's "version.txt" that is read: it holds a line or two.
constexpr qint64 kVersionTextMax = 1024 * 1024;

// The system temporary folder; none when it is not an existing absolute folder (an
// empty answer would otherwise mean the working folder).
std::optional<QString> systemTempDir() {
  const QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QDir::isAbsolutePath(temp) || !QFileInfo(temp).isDir()) return std::nullopt;
  return temp;
}

// Held by the one inspection that runs.
std::mutex& inspectMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Progress

std::optional<double> DownloadProgress::fraction() const {
  // An unknown size is held as 0 and gives no fraction instead of a division by zero.
  if (total < 1) return std::nullopt;
  return std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
}

// Counts in units of 1024 * 1024 with one decimal: 1572864 bytes read "1.5 MB".
QString DownloadProgress::mb(qint64 bytes) {
  return QString::number(static_cast<double>(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

QString DownloadProgress::text() const {
  if (total < 1) return mb(received);
  return mb(received) + QStringLiteral(" / ") + mb(total);
}

// ---------------------------------------------------------------------------------
// Folders

UpdateDownloader::UpdateDownloader(DownloaderOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

// Aborts a running reply while the members still exist, since the reply's handlers use them.
UpdateDownloader::~UpdateDownloader() { releaseClient(client_); }

// Turns every character outside the set into "_", so "1.2/3" becomes "1.2_3" and no path separator
// survives: the name stays one level deep.
QString UpdateDownloader::folderNameOf(const QString& version) {
  static const QRegularExpression re(QStringLiteral("[^0-9A-Za-z._-]"));
  QString s = version;
  s.replace(re, QStringLiteral("_"));
  return s;
}

// A root given in the options wins over the application's own. Without either there is no folder,
// and callers have to handle that.
std::optional<QString> UpdateDownloader::updatesDir() const {
  QString root = options_.dataRoot;
  if (root.isEmpty()) root = AppPaths::dataRootDir().value_or(QString());
  if (root.isEmpty()) return std::nullopt;
  return QDir(root).filePath(QStringLiteral("updates"));
}

// With `create` false this only works out the path and does not say whether the folder exists.
std::optional<QString> UpdateDownloader::versionDir(const QString& version, bool create) const {
  if (version.trimmed().isEmpty()) return std::nullopt;
  const QString name = folderNameOf(version);
  if (name.count(QLatin1Char('.')) == name.size()) return std::nullopt;  // "." or ".." would leave "updates"
  const std::optional<QString> updates = updatesDir();
  if (!updates) return std::nullopt;
  const QString dir = QDir(*updates).filePath(name);
  if (create && !QFileInfo(dir).isDir()) {
    QString error;
    if (!vorlenta::fileio::ensureDir(dir, kPrivateDirMode, &error)) {
      consoleLine(QStringLiteral("[update] 创建下载目录失败: %1").arg(error));
      return std::nullopt;
    }
  }
  return dir;
}

// Works on names alone, without the disk. Only names made of numbers and dots can be stale, so a
// folder such as "tmp" stays. The two kept versions go through folderNameOf to be compared as
// folder names. From 1.0.0, 1.1.0, 1.2.0 and tmp, with the package in 1.1.0 and 1.2.0 to keep,
// only 1.0.0 is returned.
QStringList UpdateDownloader::pickStaleVersionDirs(const QStringList& names,
                                                   const std::optional<QString>& packageFolderName,
                                                   const QString& keepVersion) {
  QStringList kept;
  if (!keepVersion.trimmed().isEmpty()) kept << folderNameOf(keepVersion);
  if (packageFolderName && !packageFolderName->trimmed().isEmpty()) kept << folderNameOf(*packageFolderName);
  static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  QStringList out;
  for (const QString& n : names) {
    if (n.isEmpty() || !dotted.match(n).hasMatch() || kept.contains(n)) continue;
    out << n;
  }
  out.sort();
  return out;
}

void UpdateDownloader::clearVersion(const QString& version) {
  const std::optional<QString> dir = versionDir(version, false);
  if (!dir) return;
  // A link named like a version goes itself; what it points to is never touched.
  if (QFileInfo(*dir).isSymLink())
    safeDelete(*dir);
  else
    safeDeleteDir(*dir);
}

int UpdateDownloader::cleanupStaleVersions(const QString& packagePath, const QString& keepVersion) {
  const std::optional<QString> updates = updatesDir();
  if (!updates) return 0;
  const Subfolders listed = subfolderNames(*updates);
  if (!listed.error.isEmpty()) {
    consoleLine(QStringLiteral("[update] 清理过期版本目录异常：%1").arg(listed.error));
    return 0;
  }
  if (!listed.names) return 0;
  const QStringList& names = *listed.names;
  std::optional<QString> packageFolder;
  // The folder holding the package names its version: for updates/1.4.0/pkg.zip the inner call
  // gives the path ending in 1.4.0, and fileName takes that last part.
  if (!packagePath.trimmed().isEmpty()) packageFolder = QFileInfo(QFileInfo(packagePath).absolutePath()).fileName();
  int removed = 0;
  for (const QString& name : pickStaleVersionDirs(names, packageFolder, keepVersion)) {
    const QString dir = QDir(*updates).filePath(name);
    const bool existed = QFileInfo(dir).isDir();
    clearVersion(name);
    // Counts only a folder that was there before and is gone now, so a failed removal is neither
    // logged nor counted.
    if (existed && !QFileInfo::exists(dir)) {
      consoleLine(QStringLiteral("[update] 已清理过期版本目录：updates/%1").arg(name));
      ++removed;
    }
  }
  return removed;
}

bool UpdateDownloader::hasEnoughDisk(const QString& folder) const {
  std::optional<qint64> free;
  if (options_.freeSpace) {
    free = options_.freeSpace(folder);
  } else {
    const QStorageInfo info(folder);
    if (info.isValid() && info.isReady()) free = info.bytesAvailable();
  }
  // Unknown free space lets the download go on; if the disk is full after all, the failing write
  // ends it.
  if (!free || *free < 0) {
    consoleLine(QStringLiteral("[update] 磁盘预检失败（放行）: %1").arg(QStringLiteral("free space unknown")));
    return true;
  }
  return *free >= kMinFreeDiskBytes;
}

qint64 UpdateDownloader::totalBytesFrom(const QByteArray& contentRange, const QByteArray& contentLength, qint64 offset,
                                        int status) {
  const int slash = contentRange.lastIndexOf('/');
  if (slash >= 0) {
    bool ok = false;
    const qint64 t = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    if (ok && t > 0) return t;
  }
  bool ok = false;
  const qint64 len = contentLength.trimmed().toLongLong(&ok);
  if (ok && len > 0) return status == 200 ? len : len + offset;
  return 0;
}

// ---------------------------------------------------------------------------------
// Verification

bool UpdateDownloader::verifyFile(const QString& file, const UpdateInfo& update) {
  // The checks run from cheap to costly, and the hash comes before the archive, so only a file
  // with the declared hash is ever unpacked here.
  if (!QFileInfo(file).isFile()) return false;
  const QString expected = update.sha256.trimmed().toLower();
  if (!isSha256Hex(expected)) {
    consoleLine(QStringLiteral("[update] 未声明有效的 sha256 → 不安装"));
    return false;
  }
  QString error;
  const std::optional<QString> actual = vorlenta::update::sha256OfFile(file, &error);
  if (!actual) {
    consoleLine(QStringLiteral("[update] sha256 计算失败: %1").arg(error));
    return false;
  }
  if (*actual != expected) {
    consoleLine(QStringLiteral("[update] sha256 不匹配: %1 != %2").arg(*actual, expected));
    return false;
  }
  const ArchiveCheck check = inspectArchive(file, update);
  if (!check.ok) {
    consoleLine(QStringLiteral("[update] 包校验失败: %1").arg(check.reason));
    return false;
  }
  return true;
}

ArchiveCheck UpdateDownloader::inspectArchive(const QString& file, const UpdateInfo& update) {
  // Taken before the unpacking: if the file changes during the inspection, the stored signature no
  // longer fits it and the next call inspects again.
  const std::optional<QString> sig = fileSig(file);
  {
    std::lock_guard<std::mutex> lock(sigMutex());
    // A file that already passed is answered before inspectMutex is taken, so it does not wait for
    // an inspection in progress.
    if (sig && *sig == lastGoodSig()) return {true, QString()};
  }
  // One inspection at a time: each one first sweeps the extraction folders that are
  // left over, which must never take the folder of another one still at work.
  std::lock_guard<std::mutex> one(inspectMutex());
  // Declared outside the try so that the catch block can still remove a half-filled folder.
  QString folder;
  try {
    const std::optional<QString> temp = systemTempDir();
    if (!temp) {
      consoleLine(QStringLiteral("[update] _inspectArchive 异常: %1").arg(QStringLiteral("no temporary folder")));
      return {false, QStringLiteral("校验过程出错")};
    }
    cleanupOldExtractDirs();
    QTemporaryDir dir(QDir(*temp).filePath(kExtractPrefix + QStringLiteral("XXXXXX")));
    // Removal is left to safeDeleteDir on each way out, so the folder has one owner.
    dir.setAutoRemove(false);
    if (!dir.isValid()) {
      consoleLine(QStringLiteral("[update] _inspectArchive 异常: %1").arg(dir.errorString()));
      return {false, QStringLiteral("校验过程出错")};
    }
    folder = dir.path();
    const QString unpackError = vorlenta::update::unpackZipFile(file, folder);
    if (!unpackError.isEmpty()) {
      consoleLine(QStringLiteral("[update] 解压失败: %1").arg(unpackError));
      safeDeleteDir(folder);
      return {false, QStringLiteral("解压失败（包损坏？）")};
    }
    const ArchiveCheck check = checkContents(folder, update);
    safeDeleteDir(folder);
    // Only a good result is remembered; a package that failed is unpacked and judged afresh each
    // time.
    if (check.ok && sig) {
      std::lock_guard<std::mutex> lock(sigMutex());
      lastGoodSig() = *sig;
    }
    return check;
  } catch (const std::exception& e) {
    consoleLine(QStringLiteral("[update] _inspectArchive 异常: %1").arg(QString::fromLocal8Bit(e.what())));
    if (!folder.isEmpty()) safeDeleteDir(folder);
    return {false, QStringLiteral("校验过程出错")};
  }
}

// The platform's host executable must be somewhere in the package. The version file is optional:
// if it is missing, unreadable or holds no dotted number, the package still passes.
ArchiveCheck UpdateDownloader::checkContents(const QString& folder, const UpdateInfo& update) {
  const QStringList top =
      QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  consoleLine(QStringLiteral("[update] 解压顶层: [%1]").arg(top.join(QStringLiteral(", "))));

  const QString host = QString::fromLatin1(vorlenta::platform::current().hostExecutable);
  if (!findFileNamed(folder, host)) return {false, QStringLiteral("包内没有 %1（放错平台？）").arg(host)};

  if (const std::optional<QString> versionFile = findFileNamed(folder, QStringLiteral("version.txt"))) {
    bool missing = false;
    QString error;
    const std::optional<QByteArray> text = vorlenta::fileio::readSmallFile(*versionFile, kVersionTextMax, &missing, &error);
    if (!text) {
      consoleLine(QStringLiteral("[update] 读 version.txt 异常（跳过版本比对）: %1").arg(error));
    } else {
      // Takes the first number with at least one dot, so "v2.3.1 build 7" gives "2.3.1". It is
      // compared as text, and "2.3" does not equal "2.3.0".
      static const QRegularExpression dotted(QStringLiteral("([0-9]+\\.[0-9]+(?:\\.[0-9]+)*)"));
      const QRegularExpressionMatch m = dotted.match(QString::fromUtf8(*text));
      const QString expected = update.version.trimmed();
      if (m.hasMatch() && !expected.isEmpty() && m.captured(1) != expected)
        return {false, QStringLiteral("包内版本不符：%1 != %2").arg(m.captured(1), update.version)};
    }
  }
  return {true, QString()};
}

std::optional<QString> UpdateDownloader::findFileNamed(const QString& folder, const QString& name) {
  // Depth first, each folder's entries in name order; links are neither files nor
  // folders here.
  QStringList pending{folder};
  while (!pending.isEmpty()) {
    const QString dir = pending.takeFirst();
    QStringList subfolders;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& e : entries) {
      // Skipping links keeps the walk inside the folder and free of loops.
      if (e.isSymLink()) continue;
      if (e.isDir()) {
        subfolders << e.filePath();
      } else if (e.isFile() && e.fileName() == name) {
        return e.filePath();
      }
    }
    // Putting the subfolders in front makes the walk depth first: with a and b pending, and a1 and
    // a2 inside a, the list becomes a1, a2, b. A folder's own files are tested before its
    // subfolders are entered.
    pending = subfolders + pending;
  }
  return std::nullopt;
}

// Must run with inspectMutex held, as inspectArchive does; otherwise it could delete the folder of
// an inspection still at work.
void UpdateDownloader::cleanupOldExtractDirs() {
  const std::optional<QString> folder = systemTempDir();
  if (!folder) return;
  const QDir temp(*folder);
  const QStringList names = temp.entryList({kExtractPrefix + QLatin1Char('*')},
                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QString& n : names) safeDeleteDir(temp.filePath(n));
}

// Hashing and unpacking take time, so they run on a pool thread, with copies of the arguments that
// outlive the caller's.
QFuture<bool> UpdateDownloader::verify(const QString& file, const UpdateInfo& update) {
  return QtConcurrent::run([file, update] { return verifyFile(file, update); });
}

// ---------------------------------------------------------------------------------
// Download

struct UpdateDownloader::Job {
  UpdateInfo update;
  QString url;
  QString part;
  QString pkg;
  ProgressCallback onProgress;
  PromisePtr<DownloadResult> promise;
  // The client, reply and timer belong to Qt objects that may be deleted before the Job, so these
  // pointers turn null by themselves.
  QPointer<QNetworkAccessManager> client;
  QPointer<QNetworkReply> reply;
  QPointer<QTimer> timer;
  std::unique_ptr<QFile> file;
  // Size of the part file when the request is sent: the point to resume from.
  qint64 offset = 0;
  // Counts from the start of the package, so a resumed download begins at offset and not at 0.
  qint64 received = 0;
  qint64 total = 0;
  qint64 limit = 0;  // the most the part may hold: the announced total, else the cap
  int status = 0;
  bool headersSeen = false;
  bool timedOut = false;
  // Set once by finish. Handlers test it after any call that may have ended the Job.
  bool done = false;

  void report() {
    if (onProgress) onProgress(DownloadProgress{received, total});
  }
};

// Accepts null. client_ is cleared first because abort can run the finished handler at once, and
// that comes back here through finish. The client is deleted later, not now, since the call may
// come from a signal of one of its own replies.
void UpdateDownloader::releaseClient(QNetworkAccessManager* client) {
  if (!client) return;
  if (client_ == client) client_ = nullptr;
  for (QNetworkReply* r : client->findChildren<QNetworkReply*>()) {
    if (r->isRunning() && r->error() == QNetworkReply::NoError) r->abort();
  }
  client->deleteLater();
}

// The flag is set before the abort, because the abort may end the Job at once and whoever receives
// the result asks cancelled() to tell it from a failure. With client_ empty, a download still
// verifying an older package stops in goOn. The part file stays for a later resume.
void UpdateDownloader::cancel() {
  QPointer<QNetworkAccessManager> c = client_;
  client_ = nullptr;
  cancelled_ = true;
  if (c) releaseClient(c);
}

void UpdateDownloader::finish(const std::shared_ptr<Job>& job, DownloadResult result) {
  if (job->done) return;
  // Set before the abort below, whose finished signal would otherwise enter here a second time.
  job->done = true;
  if (job->timer) job->timer->stop();
  // Closed before the promise resolves, so the receiver finds a complete file on disk.
  if (job->file) job->file->close();
  if (job->reply && job->reply->isRunning() && job->reply->error() == QNetworkReply::NoError) job->reply->abort();
  releaseClient(job->client);
  resolve(job->promise, std::move(result));
}

// For failures after which the part must not be resumed. The test of done keeps a late call from
// deleting a file that the ended Job no longer owns.
void UpdateDownloader::dropPart(const std::shared_ptr<Job>& job, const QString& error) {
  if (job->done) return;
  if (job->file) job->file->close();
  safeDelete(job->part);
  finish(job, {false, QString(), error});
}

// Refusals and network failures are reported as a DownloadResult with ok false. The checks of
// address and folder come before client_ is touched, so a refused call leaves a running download
// alone.
QFuture<DownloadResult> UpdateDownloader::download(const UpdateInfo& update, ProgressCallback onProgress) {
  auto job = std::make_shared<Job>();
  job->promise = makePromise<DownloadResult>();
  job->update = update;
  job->onProgress = std::move(onProgress);
  QFuture<DownloadResult> future = job->promise->future();
  auto fail = [job](const QString& text) { resolve(job->promise, DownloadResult{false, QString(), text}); };

  job->url = update.url.trimmed();
  if (job->url.isEmpty()) {
    fail(QStringLiteral("下载地址为空"));
    return future;
  }
  if (!isHttpsUrl(job->url)) {
    consoleLine(QStringLiteral("[update] 下载地址不是 https → 拒绝"));
    fail(QStringLiteral("下载失败"));
    return future;
  }
  const std::optional<QString> dir = versionDir(update.version, true);
  if (!dir) {
    fail(QStringLiteral("无法创建下载目录"));
    return future;
  }
  job->pkg = QDir(*dir).filePath(kPackageName);
  job->part = QDir(*dir).filePath(kPartName);

  // From here on this is the current download: the cancel flag is reset and the client of an
  // earlier one is released, which aborts its reply.
  cancelled_ = false;
  releaseClient(client_);
  job->client = new QNetworkAccessManager(this);
  client_ = job->client;

  QPointer<UpdateDownloader> self(this);
  auto goOn = [self, job, dir = *dir] {
    if (!self || job->done) return;
    // The Job may have waited for the check of an older package, and a cancel or a newer download
    // in that time has replaced client_.
    if (self->client_ != job->client || !job->client) {  // cancelled meanwhile
      self->finish(job, {false, QString(), QStringLiteral("下载失败")});
      return;
    }
    if (!self->hasEnoughDisk(dir)) {
      self->finish(job, {false, QString(), QStringLiteral("磁盘空间不足")});
      return;
    }
    self->startRequest(job);
  };

  // A package left by an earlier run is used without any request if it verifies. If it does not,
  // it stays until a new one takes its place.
  if (QFileInfo(job->pkg).isFile()) {
    whenDone(verify(job->pkg, update), [self, job, goOn](QFuture<bool> done) {
      if (!self) return;
      bool ok = false;
      try {
        ok = takeResult(done);
      } catch (...) {
      }
      if (ok) {
        self->finish(job, {true, job->pkg, QString()});
        return;
      }
      goOn();
    });
  } else {
    goOn();
  }
  return future;
}

void UpdateDownloader::startRequest(const std::shared_ptr<Job>& job) {
  const QFileInfo partInfo(job->part);
  // Whatever an earlier attempt left is the starting point; without a part file the offset is 0
  // and no Range header is sent.
  job->offset = partInfo.isFile() ? partInfo.size() : 0;
  if (job->offset > options_.maxPackageBytes) {  // no package is that large: start again
    safeDelete(job->part);
    job->offset = 0;
  }

  QNetworkRequest req{QUrl(job->url)};
  // Redirects are followed, but not from https down to http.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // A compressed body would not match the byte counts that the size checks and the resume offset
  // rely on.
  req.setRawHeader("Accept-Encoding", "identity");
  // A part of 1000 bytes asks for "bytes=1000-", that is, from byte 1001 to the end.
  if (job->offset > 0) req.setRawHeader("Range", "bytes=" + QByteArray::number(job->offset) + "-");
  // Added to the default certificates, not put in their place.
  if (!options_.extraCaCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options_.extraCaCertificates);
    req.setSslConfiguration(ssl);
  }

  QNetworkReply* reply = job->client->get(req);
  // Once the buffer is full, Qt stops reading from the network, so a slow disk does not make the
  // whole package pile up in memory.
  reply->setReadBufferSize(options_.readBufferBytes);
  job->reply = reply;
  // One timer serves two limits: first the wait for the headers, then the wait between pieces of
  // the body. As a child of the reply it goes with it.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  job->timer = timer;
  QObject::connect(timer, &QTimer::timeout, reply, [job] {
    // Set before the abort, because the finished handler may run inside it and reads the flag.
    job->timedOut = true;
    if (job->reply) job->reply->abort();
  });
  timer->start(options_.headersTimeoutMs);

  QPointer<UpdateDownloader> self(this);
  // Answers true when the body may be taken (headers accepted).
  auto takeHeaders = [self, job]() -> bool {
    if (!self || job->done) return false;
    // Answers true after a refused status as well; takeBody then stops because no file was opened.
    if (job->headersSeen) return true;
    QNetworkReply* r = job->reply;
    const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return false;
    const int status = statusAttr.toInt();
    if (status >= 300 && status < 400) return false;  // a redirect being followed
    job->headersSeen = true;
    job->status = status;
    if (status != 200 && status != 206) return false;  // judged when the answer has ended
    // A 200 in answer to a Range request carries the whole package, so the part is truncated and
    // counted from 0; appending would join two beginnings.
    const bool append = status == 206 && job->offset > 0;
    job->total = totalBytesFrom(r->rawHeader("Content-Range"), r->rawHeader("Content-Length"), job->offset, status);
    job->limit = job->total > 0 ? job->total : self->options_.maxPackageBytes;
    if (job->limit > self->options_.maxPackageBytes) {
      consoleLine(QStringLiteral("[update] 安装包过大（%1 字节）→ 放弃").arg(job->total));
      self->dropPart(job, QStringLiteral("下载失败"));
      return false;
    }
    job->file = std::make_unique<QFile>(job->part);
    const QIODevice::OpenMode mode = append ? (QIODevice::WriteOnly | QIODevice::Append)
                                            : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!job->file->open(mode)) {
      self->finish(job, {false, QString(), QStringLiteral("无法写入下载文件")});
      return false;
    }
    job->received = append ? job->offset : 0;
    // The headers are in, so the timer now measures the gap between pieces.
    job->timer->start(self->options_.chunkTimeoutMs);
    job->report();
    // The progress callback runs the caller's code, which may have cancelled the download.
    return !job->done;
  };

  // Moves what the reply holds into the part file.
  auto takeBody = [self, job, takeHeaders]() {
    if (!takeHeaders() || job->done || !job->file) return;
    QNetworkReply* r = job->reply;
    bool any = false;
    while (r->bytesAvailable() > 0) {
      const QByteArray piece = r->read(256 * 1024);
      if (piece.isEmpty()) break;
      // Compares with the room that is left, so the sum cannot overflow: with limit 1000 and 900
      // received, a piece of 101 bytes is refused before it is written.
      if (piece.size() > job->limit - job->received) {
        consoleLine(QStringLiteral("[update] 下载内容超出安装包大小（%1 字节）→ 放弃").arg(job->limit));
        self->dropPart(job, QStringLiteral("下载失败"));
        return;
      }
      if (job->file->write(piece) != piece.size()) {
        self->dropPart(job, QStringLiteral("无法写入下载文件"));
        return;
      }
      job->received += piece.size();
      any = true;
    }
    // Only real data restarts the timer, so a connection that goes silent runs into the timeout.
    if (any) {
      job->timer->start(self->options_.chunkTimeoutMs);
      job->report();
    }
  };

  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [takeHeaders] { takeHeaders(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, takeBody);
  QObject::connect(reply, &QNetworkReply::finished, reply, [self, job, takeBody, takeHeaders] {
    if (!self || job->done) return;
    job->timer->stop();
    // Read before takeBody, which may end the Job and release the client.
    const QNetworkReply::NetworkError error = job->reply->error();
    if (!job->timedOut && job->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      // Takes the rest of the body even if the connection broke, so the next attempt can resume
      // from as many bytes as arrived.
      takeBody();
      if (job->done) return;
      // An answer with another status than 200 or 206 is judged by its status.
      if (job->status == 416) {
        // The server has nothing at this offset, so the same part would fail again; without it the
        // next attempt starts at 0.
        safeDelete(job->part);
        self->finish(job, {false, QString(), QStringLiteral("分片越界，需重下")});
        return;
      }
      // Comes before the network error, because Qt reports a status such as 404 as an error too
      // and the status tells more.
      if (job->headersSeen && job->status != 200 && job->status != 206) {
        self->finish(job, {false, QString(), QStringLiteral("HTTP %1").arg(job->status)});
        return;
      }
    }
    // The part file is kept here, for the next attempt to resume.
    if (error != QNetworkReply::NoError) {
      self->finish(job, {false, QString(), failureText(error, job->timedOut)});
      return;
    }
    if (!job->headersSeen) {
      self->finish(job, {false, QString(), QStringLiteral("下载失败")});
      return;
    }
    // Writes are buffered, so a full disk may show only now.
    if (!job->file->flush()) {
      self->dropPart(job, QStringLiteral("无法写入下载文件"));
      return;
    }
    job->file->close();
    // With a known total, a body that ended early is no package yet; the part stays and can be
    // resumed. If the total is unknown, verification alone decides.
    if (job->total >= 1 && job->received < job->total) {
      self->finish(job, {false, QString(),
                         QStringLiteral("下载不完整（%1/%2）").arg(job->received).arg(job->total)});
      return;
    }
    whenDone(verify(job->part, job->update), [self, job](QFuture<bool> done) {
      if (!self || job->done) return;
      bool ok = false;
      try {
        ok = takeResult(done);
      } catch (...) {
      }
      if (!ok) {
        // Kept, the bad bytes would be the start of the next resumed download and spoil that one
        // too.
        safeDelete(job->part);
        self->finish(job, {false, QString(), QStringLiteral("校验失败")});
        return;
      }
      QString error;
      // The old package is removed only now that its successor has passed, and both names lie in
      // the same folder.
      QFile::remove(job->pkg);
      if (!vorlenta::fileio::renameFile(job->part, job->pkg, &error)) {
        self->finish(job, {false, QString(), QStringLiteral("重命名失败")});
        return;
      }
      self->finish(job, {true, job->pkg, QString()});
    });
  });
}

}  // namespace app::update
