#pragma once
// MediaSyncService: the media files of one account scope against the server.
//
// The inline images and attachments of task details, document details and phrases lie
// in the scope's image and attachment stores under a reference; `media_refs` records
// which owner uses which file and whether the server has it, `pending_deletes` the
// server files to delete. A cycle runs mediaSync() before the row sync (upload, then
// server deletes) and pullMissingMedia() and gcOrphanMediaRefs() after it.
//
// Safety rules on top of the plain protocol:
// - Every reference (from a row, from pulled content, from a server answer) is checked
//   with isValidMediaRef before it names a file or a URL; an invalid one is skipped and
//   never recorded.
// - At the end of the upload pass the rows take their server references and the content
//   is rewritten to them in one transaction; only then are the files renamed. A pass cut
//   off before the transaction leaves everything local (the next "init" finds the file
//   on the server: no second copy); one cut off before the renames is finished by the
//   next pass (rows on the server whose file still lies under the local reference).
// - A download streams into the "<ref>.part" file and resumes from its size. A part is
//   committed only when it is complete: its size equals the total the answer declares
//   (a 416 with another size, or a part larger than the total, is discarded) and, when
//   the answer declares a SHA-256 of the file, its hash matches (else it is discarded).
// - A file shared by several owners is deleted, locally or on the server, only when no
//   live owner refers to it any more.
// - A picture that an open editor or a save on its way holds (the image store's
//   MediaHolds) keeps its file, row and server copy when a save stops naming it: the
//   editor's undo can name it again. When its last hold ends, sweepReleased decides.
// - A server copy, which the account's other devices share, is deleted only by the device
//   whose own save let the picture go (a save that stopped naming it, recorded in
//   released_at while an editor held it, so a crash before the sweep keeps the record).
//   A picture whose name a pulled text took loses only this device's row and files; the
//   device that let it go deletes the server copy, and fetches it again if it undoes.
//
// Names: the private steps of the protocol drop their leading underscore
// (uploadPending, processDeletes, failReasonOf, rewriteTaskReferences, ...).

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/database/app_database.h"
#include "common/clock.h"

namespace app::api {
class ApiClient;
class ApiException;
struct DownloadResult;
}  // namespace app::api

namespace app::media {
class ImageStore;
class AttachmentStore;
class AttachmentItem;
}  // namespace app::media

namespace app::sync::mediadb {
struct FileToDelete;
}

namespace app::sync {

struct MediaSyncDeps {
  std::shared_ptr<db::AppDatabase> db;
  api::ApiClient* client = nullptr;
  const media::ImageStore* images = nullptr;
  const media::AttachmentStore* attachments = nullptr;
  const vorlenta::Clock* clock = nullptr;            // nullptr: the system clock
  std::function<void(const QString&)> console;       // "[media] ..." lines; nullptr: standard output
  std::function<void(const QString&)> debugLog;      // "[MEDIA] ..." lines; nullptr: the debug log
};

// What becomes of a ".part" file after a download request.
enum class PartVerdict { Commit, Keep, Discard, Nothing };
// status: 200, 206 or 416; partSize: the part's size after the request; total: the
// file's size the answer declares (Content-Range), when it does.
PartVerdict partVerdict(int status, qint64 partSize, std::optional<qint64> total);

class MediaSyncService : public QObject, public std::enable_shared_from_this<MediaSyncService> {
  Q_OBJECT

 public:
  static constexpr char kMissingFileReason[] = "本地文件缺失，无法上传";

  explicit MediaSyncService(MediaSyncDeps deps, QObject* parent = nullptr);
  ~MediaSyncService() override;

  // Upload pass, then delete pass. An error outside the handling of single rows fails
  // the future (and skips the delete pass). A chunk that runs out of its time ends the
  // upload pass: the files after it wait for the next cycle ("[media] 上传超时，本轮余下
  // <n> 个文件留待下一轮"), so a stalling server holds a cycle for one time limit only.
  QFuture<void> mediaSync();
  // Fetches at most `cap` missing files of live content. A file may not pass
  // media::kMaxMediaFileBytes: a download that would is broken off, its part removed
  // and the console told ("[media] 下载放弃 <ref>: <why>").
  QFuture<void> pullMissingMedia(int cap);
  // Drops rows (and their local files) that no live content refers to and nothing holds.
  // Only the rows this device released (a crash between the save and the sweep) get
  // their server copies queued for deletion; the others' server copies stay.
  QFuture<void> gcOrphanMediaRefs();
  // The last hold of `refs` (the image store's MediaHolds) ended: the pictures among them
  // that no live content names go, with their rows and files, and their server copies
  // (queued) where a save of this device released them.
  // Both removals are writes the quit and an account change wait for (PendingSaves),
  // their files included. GUI thread.
  QFuture<void> sweepReleased(const QStringList& refs);
  // Brings an owner's rows in line with its saved detail. `alongside` (the detail's own
  // write, when given) runs first in the same transaction: the detail and its rows are
  // written together or not at all. An owner whose row is gone or carries a deletion
  // mark when this runs gets no rows (and keeps those it has).
  QFuture<void> registerTaskMedia(const QString& ownerId, const QStringList& imageRefs,
                                  const QList<media::AttachmentItem>& attachments,
                                  const QString& entityType = QStringLiteral("task"),
                                  std::function<void(db::Executor&)> alongside = {});
  // local_ref → server_ref of every row on the server.
  QFuture<QMap<QString, QString>> localRefToServerRefMap();

  // The owner goes: a running pass takes no further step.
  void shutDown() { stopped_ = true; }

  // The stored reason of a server refusal, or nullopt.
  static std::optional<QString> failReasonOf(const api::ApiException& e);

  // The path of a reference's ".part" file in the store of `kind`; empty for an invalid
  // reference or no folder.
  QString partPath(const QString& kind, const QString& ref) const;

 private:
  struct Pass;
  QFuture<void> healRenames();
  QFuture<void> uploadPending();
  QFuture<void> processDeletes();
  void uploadRow(std::shared_ptr<Pass> pass, size_t index);
  void finishUploads(std::shared_ptr<Pass> pass);
  void deleteNext(std::shared_ptr<struct DeletePass> pass, size_t index);
  void downloadNext(std::shared_ptr<struct DownloadPass> pass, size_t index);
  void afterDownload(std::shared_ptr<struct DownloadPass> pass, size_t index, const QString& ref, const QString& kind,
                     const api::DownloadResult& r);
  void recordDownload(std::shared_ptr<struct DownloadPass> pass, size_t index, const QString& ref,
                      const QString& kind);
  bool hasFile(const QString& kind, const QString& ref) const;
  void removeFile(const QString& kind, const QString& ref) const;
  // The end of a registration or sweep: its log lines, then the files it gave up.
  void finishRemoval(QFuture<std::vector<mediadb::FileToDelete>>& done, const QStringList& lines,
                     const std::shared_ptr<QPromise<void>>& p) const;
  bool renameToServer(const QString& kind, const QString& localRef, const QString& serverRef) const;
  qint64 partSizeOf(const QString& kind, const QString& ref) const;
  int64_t now() const;
  void print(const QString& line) const;
  void debug(const QString& line) const;
  void checkStopped() const;

  MediaSyncDeps deps_;
  bool stopped_ = false;
};

}  // namespace app::sync
