#pragma once
// UpdateDownloader: fetches the announced update package into
// "<data root>/updates/<version>/pkg.zip", resuming an interrupted download with an
// HTTP byte range, and accepts it only after verification (the declared SHA-256 and a
// look at the package's contents, unpacked into a temporary "vrlnt-pkg-" folder by the
// safe unpacking of common/package_check.h). It also removes the folders of versions no
// longer needed.
//
// - The body is streamed into "pkg.zip.part" as it arrives (the reply's read buffer is
//   bounded), never held whole; the part survives failures and cancellation and is
//   resumed by the next download of the same version. A 416 answer or a failed
//   verification deletes it.
// - The body is bounded: by the size the server announces for the whole package, or by
//   maxPackageBytes when it announces none. A body that goes on beyond it, an announced
//   size above the cap, a part already beyond the cap and a part that could not be
//   written (a full disk) are deleted: such a part can never become a package and would
//   only keep the disk full.
// - Only https package addresses are fetched; TLS is always verified (test builds may
//   add a CA through the options).
// - Free space is probed on the data root's file system, after the shortcut for an
//   already verified "pkg.zip".
// - Hashing and the archive check (unpacking included) run on a worker thread;
//   everything else on the thread that owns the downloader (the main thread).
//
// Names: `_verify` is verify/verifyFile, `_versionDir` versionDir, `_hasEnoughDisk`
// hasEnoughDisk, `_totalBytesFrom` totalBytesFrom, `_inspectArchive` inspectArchive,
// `_checkContents` checkContents, `_findFileNamed` findFileNamed,
// `_cleanupOldExtractDirs` cleanupOldExtractDirs.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/update/update_info.h"
#include "common/package_check.h"

class QNetworkAccessManager;

namespace app::update {

struct DownloadProgress {
  qint64 received = 0;  // bytes on disk, a resumed part included
  qint64 total = 0;     // 0 when the server gives none

  std::optional<double> fraction() const;
  QString text() const;
  static QString mb(qint64 bytes);  // "1.5 MB"
  bool operator==(const DownloadProgress&) const = default;
};

struct DownloadResult {
  bool ok = false;
  QString file;   // the verified package when ok
  QString error;  // failure text when not ok
};

struct ArchiveCheck {
  bool ok = false;
  QString reason;  // empty when ok
};

using vorlenta::update::kMaxPackageBytes;

struct DownloaderOptions {
  QString dataRoot;                 // empty: the app's data root
  int headersTimeoutMs = 60'000;    // from the request to the response headers
  int chunkTimeoutMs = 60'000;      // the longest silence between two body pieces
  qint64 readBufferBytes = 1 << 20;  // the most the network layer holds unread
  qint64 maxPackageBytes = kMaxPackageBytes;  // the largest package taken at all
  // Free bytes of the file system holding `folder`; none when unknown. Empty: QStorageInfo.
  std::function<std::optional<qint64>(const QString& folder)> freeSpace;
  QList<QSslCertificate> extraCaCertificates;  // tests only: trusted besides the system's
};

inline constexpr qint64 kMinFreeDiskBytes = 209'715'200;  // 200 MiB

class UpdateDownloader : public QObject {
  Q_OBJECT

 public:
  using ProgressCallback = std::function<void(const DownloadProgress&)>;

  explicit UpdateDownloader(DownloaderOptions options = {}, QObject* parent = nullptr);
  ~UpdateDownloader() override;

  QFuture<DownloadResult> download(const UpdateInfo& update, ProgressCallback onProgress);
  // Stops the running download (harmless when none runs); the part file stays.
  void cancel();
  bool cancelled() const { return cancelled_; }
  bool downloading() const { return !client_.isNull(); }

  // The full verification: the file exists, its SHA-256 equals the declared one (an
  // entry without a valid declared hash fails) and the package check passes (an
  // unchanged file that passed before in this run is not read again for it).
  static bool verifyFile(const QString& file, const UpdateInfo& update);
  static QFuture<bool> verify(const QString& file, const UpdateInfo& update);  // on a worker thread

  // The archive check (blocking: worker threads only): an unchanged file that passed
  // before in this run passes again at once; otherwise the leftover extraction folders
  // in the system temporary folder are removed, the package is unpacked into a new
  // "vrlnt-pkg-" folder there, checked with checkContents, and the folder removed.
  // One check runs at a time.
  static ArchiveCheck inspectArchive(const QString& file, const UpdateInfo& update);
  // The acceptance rule of an unpacked package: the host program at any depth, and when
  // a "version.txt" is found at any depth, its first dotted number equal to the
  // update's version (when that is not blank).
  static ArchiveCheck checkContents(const QString& folder, const UpdateInfo& update);
  // The first regular file named `name` below `folder` (links not followed), or none.
  static std::optional<QString> findFileNamed(const QString& folder, const QString& name);
  static void cleanupOldExtractDirs();

  // Removes the version folders that are dotted numbers other than `keepVersion` and
  // the folder of `packagePath`; answers how many were removed. An "updates" folder
  // that cannot be read removes nothing and prints "[update] 清理过期版本目录异常："
  // with the error.
  int cleanupStaleVersions(const QString& packagePath, const QString& keepVersion);
  void clearVersion(const QString& version);
  static QStringList pickStaleVersionDirs(const QStringList& names, const std::optional<QString>& packageFolderName,
                                          const QString& keepVersion);

  // "<root>/updates/<version with [^0-9A-Za-z._-] replaced by _>"; none for a blank
  // version, one that is only dots after the replacement, no data root, or (with
  // `create`) a folder that cannot be made.
  std::optional<QString> versionDir(const QString& version, bool create = true) const;
  static QString folderNameOf(const QString& version);
  std::optional<QString> updatesDir() const;

  bool hasEnoughDisk(const QString& folder) const;
  static qint64 totalBytesFrom(const QByteArray& contentRange, const QByteArray& contentLength, qint64 offset,
                               int status);

  const DownloaderOptions& options() const { return options_; }

 private:
  struct Job;
  void startRequest(const std::shared_ptr<Job>& job);
  void finish(const std::shared_ptr<Job>& job, DownloadResult result);
  // Fails the download and deletes its part (one that can never become the package).
  void dropPart(const std::shared_ptr<Job>& job, const QString& error);
  void releaseClient(QNetworkAccessManager* client);

  DownloaderOptions options_;
  QPointer<QNetworkAccessManager> client_;
  bool cancelled_ = false;
};

}  // namespace app::update
