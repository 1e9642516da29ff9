/*
 * Keeps this device's media files and their database rows in step with the server. mediaSync
 * chains three stages, healing of renames, uploads and queued deletes, and a stage starts only
 * when the one before it succeeded; pullMissingMedia is a separate pass for downloads. A pass
 * keeps its lists and its promise in a shared record and handles one item at a time, the callback
 * of one item starting the next index. Database work runs in jobs, and files are renamed or
 * deleted only after the job has succeeded. stopped_ is checked between steps, so a shutdown ends
 * a running pass with an error.
 */
#include "app/core/sync/media_sync.h"

#include "app/core/api/api_client.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/media/attachment_item.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_files.h"
#include "app/core/sync/chunked_upload.h"
#include "app/core/sync/media_sync_store.h"
#include "common/futures.h"
#include "common/heap_trim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace app::sync {

using namespace vorlenta::futures;
using mediadb::FileToDelete;
using mediadb::MediaRow;

namespace {

// The helpers below compare a row's kind with this one value and send every other kind to the
// attachment store.
const QString kImage = QStringLiteral("image");

// The SHA-256 of a file, read in pieces; empty when it cannot be read.
QByteArray fileSha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return {};
  return h.result();
}

const char kShutDown[] = "media sync was shut down";

// What an open editor or a save on its way holds of the image store (thread-safe).
mediadb::IsHeld heldIn(const media::ImageStore* images) {
  // The returned check owns the holds through a shared_ptr, so a database job can call it without
  // touching the image store. Without a store or its holds the function is empty.
  std::shared_ptr<media::MediaHolds> holds = images ? images->holds() : nullptr;
  if (!holds) return {};
  return [holds](const QString& ref) { return holds->isHeld(ref); };
}

// Fails the pass's promise once the owner has shut the service down; true then.
bool rejectedAsStopped(bool stopped, const PromisePtr<void>& p) {
  // A caller that gets true must return at once, since the promise is already settled.
  if (stopped) rejectWith(p, std::runtime_error(kShutDown));
  return stopped;
}

// The pass a database job prepared, now bound to `p`; nullptr after failing `p` with the
// job's error.
template <class P>
std::shared_ptr<P> takePass(QFuture<std::shared_ptr<P>> done, const PromisePtr<void>& p) {
  // The job builds its pass without a promise. Binding p only here means that a job that threw,
  // and so left no pass, still has its error delivered to the caller.
  std::shared_ptr<P> pass;
  try {
    pass = takeResult(done);
  } catch (...) {
    reject(p, std::current_exception());
    return nullptr;
  }
  pass->p = p;
  return pass;
}

// Stores why a row cannot be uploaded; such a row is not tried again.
QFuture<void> storeFailReason(db::AppDatabase& database, const QString& localRef, const QString& reason) {
  // uploadPending selects only rows whose fail_reason is null, so a text stored here is what takes
  // the row out of later passes.
  return database.run([ref = localRef, reason](db::Executor& x) {
    x.execute(QStringLiteral("UPDATE media_refs SET fail_reason = ? WHERE local_ref = ?"), {reason, ref});
  });
}

}  // namespace

// Decides what becomes of a part file from the HTTP status, the size of the part on disk after the
// request and the announced total. With a total of 1000, a part of 1000 bytes is committed, one of
// 600 is kept so that a later cycle can resume at 600, and one of 1200 is discarded, because it
// cannot be the beginning of that file.
PartVerdict partVerdict(int status, qint64 partSize, std::optional<qint64> total) {
  switch (status) {
    case 200:
    case 206:
      // An empty part is a complete file only when the server announced a total of 0; otherwise
      // there is nothing to commit or to resume.
      if (partSize <= 0) return total && *total == 0 ? PartVerdict::Commit : PartVerdict::Nothing;
      // Without a total the length cannot be checked, so the part counts as complete.
      // afterDownload still compares the hash if the answer declared one.
      if (!total) return PartVerdict::Commit;
      if (partSize == *total) return PartVerdict::Commit;
      return partSize < *total ? PartVerdict::Keep : PartVerdict::Discard;
    // 416 means that the requested offset lies at or past the end. Resuming at 1000 a file of
    // exactly 1000 bytes gets this answer, so the part is already whole; with another total, or
    // none, it does not match the server's file and goes.
    case 416:
      if (partSize <= 0) return PartVerdict::Nothing;
      return total && *total == partSize ? PartVerdict::Commit : PartVerdict::Discard;
    // Any other status says nothing about the bytes already on disk, so an earlier part stays for
    // the next try.
    default:
      return PartVerdict::Keep;
  }
}

MediaSyncService::MediaSyncService(MediaSyncDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // now() dereferences the clock without a check, so a missing one is replaced here.
  if (!deps_.clock) deps_.clock = &vorlenta::Clock::system();
}

MediaSyncService::~MediaSyncService() = default;

int64_t MediaSyncService::now() const { return deps_.clock->nowSeconds(); }

void MediaSyncService::print(const QString& line) const {
  if (deps_.console) {
    deps_.console(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  // Flushed line by line, because stdout that goes to a file or a pipe is usually fully buffered
  // and would show the line much later.
  std::fflush(stdout);
}

void MediaSyncService::debug(const QString& line) const {
  if (deps_.debugLog) deps_.debugLog(line);
  else dlog(line);
}

// Throws so that a shutdown takes the same catch path as a failed step. Call it only inside a try
// block that settles the promise or hands the error on.
void MediaSyncService::checkStopped() const {
  if (stopped_) throw std::runtime_error(kShutDown);
}

// Tells refusals that are final for a row from errors worth another try. Only these two server
// texts, matched exactly, give a reason to store; with nullopt the row stays waiting for a later
// pass.
std::optional<QString> MediaSyncService::failReasonOf(const api::ApiException& e) {
  if (e.error == QLatin1String("file type not allowed")) return QStringLiteral("附件类型不允许");
  if (e.error == QLatin1String("file content mismatch")) return QStringLiteral("文件内容校验失败");
  return std::nullopt;
}

bool MediaSyncService::hasFile(const QString& kind, const QString& ref) const {
  // References become file names, so an invalid one never reaches the stores and simply counts as
  // having no file.
  if (!media::isValidMediaRef(ref)) return false;
  return kind == kImage ? !deps_.images->find(ref).isEmpty() : !deps_.attachments->find(ref).isEmpty();
}

void MediaSyncService::removeFile(const QString& kind, const QString& ref) const {
  if (!media::isValidMediaRef(ref)) return;
  if (kind == kImage) deps_.images->remove(ref);
  else deps_.attachments->remove(ref);
}

// Does not check the references itself: healRenames and uploadRow have validated both names before
// a pair gets into a rename list.
bool MediaSyncService::renameToServer(const QString& kind, const QString& localRef, const QString& serverRef) const {
  return kind == kImage ? deps_.images->renameToServerRef(localRef, serverRef)
                        : deps_.attachments->renameToServerRef(localRef, serverRef);
}

// The part lies in the store's own directory under the reference plus ".part", so "abc" gives
// "abc.part". The result is empty for an invalid reference or a store without a directory, and
// downloadNext then skips the file.
QString MediaSyncService::partPath(const QString& kind, const QString& ref) const {
  if (!media::isValidMediaRef(ref)) return {};
  const QString dir = kind == kImage ? deps_.images->imageDir() : deps_.attachments->attachmentsDir();
  return dir.isEmpty() ? QString() : QDir(dir).filePath(ref + QStringLiteral(".part"));
}

qint64 MediaSyncService::partSizeOf(const QString& kind, const QString& ref) const {
  return kind == kImage ? deps_.images->partSize(ref) : deps_.attachments->partSize(ref);
}

// ---- upload pass -------------------------------------------------------------------

struct MediaSyncService::Pass {
  // Filled only by uploadPending. healRenames uses the record just to call finishUploads, and
  // fills the maps and renames itself.
  std::vector<MediaRow> rows;
  QMap<QString, QString> images;       // local → server
  QMap<QString, QString> attachments;  // local → server
  std::vector<std::tuple<QString, QString, QString>> renames;   // kind, local, server (recorded rows)
  std::vector<std::tuple<QString, QString, QString>> uploaded;  // kind, local, server (to record)
  PromisePtr<void> p;
};

// The future fails when a stage fails as a whole, and the later stages are then not started.
// Trouble with a single file does not count as that: uploadRow and deleteNext deal with it and go
// on to the next item.
QFuture<void> MediaSyncService::mediaSync() {
  // Needs the service to be owned by a shared_ptr. The copy held by the callbacks keeps it alive
  // until the last step has run.
  auto self = shared_from_this();
  auto p = makePromise<void>();
  whenDone(healRenames(), [self, p](QFuture<void> healed) {
    try {
      takeResult(healed);
      self->checkStopped();
    } catch (...) {
      reject(p, std::current_exception());
      return;
    }
    whenDone(self->uploadPending(), [self, p](QFuture<void> uploaded) {
      try {
        takeResult(uploaded);
        self->checkStopped();
      } catch (...) {
        reject(p, std::current_exception());
        return;
      }
      // Comes last so that server copies which finishUploads queued, because their rows were
      // deleted during the upload, are removed in this same run.
      forward(self->processDeletes(), p);
    });
  });
  return p->future();
}

// Rows already on the server whose file still lies under the local reference: a pass
// that ended between the row update and the rename. Their content is rewritten (when it
// still names the local reference) and the file renamed, in that order.
QFuture<void> MediaSyncService::healRenames() {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  whenDone(deps_.db->run([](db::Executor& x) {
             return mediadb::mediaRows(x, QStringLiteral("server_ref IS NOT NULL AND server_ref <> '' AND "
                                                         "server_ref <> local_ref"));
           }),
           [self, p](QFuture<std::vector<MediaRow>> done) {
             std::vector<MediaRow> rows;
             try {
               rows = moveResult(done);
               self->checkStopped();
             } catch (...) {
               reject(p, std::current_exception());
               return;
             }
             auto pass = std::make_shared<Pass>();
             pass->p = p;
             for (const MediaRow& r : rows) {
               // A row keeps its local reference after the rename, so the query returns finished
               // rows too. hasFile tells them apart: their file no longer lies under the local
               // name, and they are skipped.
               if (!media::isValidMediaRef(*r.serverRef) || !self->hasFile(r.kind, r.localRef)) continue;
               (r.kind == kImage ? pass->images : pass->attachments).insert(r.localRef, *r.serverRef);
               pass->renames.emplace_back(r.kind, r.localRef, *r.serverRef);
             }
             if (pass->renames.empty()) {
               resolve(p);
               return;
             }
             // uploaded is empty here, so finishUploads only rewrites the content and renames the
             // files. It also settles p, which the pass carries.
             self->finishUploads(pass);
           });
  return p->future();
}

QFuture<void> MediaSyncService::uploadPending() {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  whenDone(deps_.db->run([](db::Executor& x) {
             return mediadb::mediaRows(x, QStringLiteral("server_ref IS NULL AND fail_reason IS NULL"));
           }),
           [self, p](QFuture<std::vector<MediaRow>> done) {
             auto pass = std::make_shared<Pass>();
             pass->p = p;
             try {
               pass->rows = moveResult(done);
             } catch (...) {
               reject(p, std::current_exception());
               return;
             }
             if (pass->rows.empty()) {
               resolve(p);
               return;
             }
             self->uploadRow(pass, 0);
           });
  return p->future();
}

// Handles one row and then calls itself with the next index, so files go up strictly one after
// another. Each row passes through the same steps: it must still exist, its file is read, and the
// bytes go to ChunkedUpload. Successes only gather in pass->uploaded; they reach the database in
// finishUploads, after the last row or after a time-out.
void MediaSyncService::uploadRow(std::shared_ptr<Pass> pass, size_t index) {
  // On a stop the references gathered in pass->uploaded are not recorded. Their rows still have a
  // null server_ref, so a later pass picks them up again.
  if (rejectedAsStopped(stopped_, pass->p)) return;
  if (index >= pass->rows.size()) {
    finishUploads(pass);
    return;
  }
  auto self = shared_from_this();
  const MediaRow row = pass->rows[index];
  auto nextRow = [self, pass, index] { self->uploadRow(pass, index + 1); };
  // Failures of one row: the stored reason of a refusal, else the row stays waiting.
  // A step that ran out of time (the upload's start, a chunk or its end) ends the pass:
  // a server that stalls would hold every further upload just as long, so the rest wait
  // for the next cycle.
  auto rowFailed = [self, pass, index, row, nextRow](std::exception_ptr e) {
    // After a shutdown the error is neither printed nor stored as the row's fault; the next
    // uploadRow call sees the stop and fails the promise.
    if (self->stopped_) {
      nextRow();
      return;
    }
    const auto endPassForTimeOut = [&] {
      // The rows not yet started: with 5 rows and a time-out at index 1, 3 remain.
      const size_t rest = pass->rows.size() - index - 1;
      if (rest > 0) self->print(QStringLiteral("[media] 上传超时，本轮余下 %1 个文件留待下一轮").arg(rest));
      // Ending the pass early still records the uploads that were completed before the time-out.
      self->finishUploads(pass);
    };
    try {
      std::rethrow_exception(e);
    } catch (const api::ApiTransportError& ex) {
      self->print(QStringLiteral("[media] 上传异常 %1: %2").arg(row.localRef, errorText(std::current_exception())));
      if (ex.timedOut()) {
        endPassForTimeOut();
        return;
      }
    } catch (const api::ApiException& ex) {
      self->print(QStringLiteral("[media] 上传失败 %1: %2 %3 code=%4")
                      .arg(row.localRef)
                      .arg(ex.status)
                      .arg(ex.error, ex.code.value_or(QStringLiteral("null"))));
      if (ex.timedOut) {
        endPassForTimeOut();
        return;
      }
      if (const auto reason = failReasonOf(ex)) {
        // The next row starts even if the reason could not be stored, as the callback does not
        // read the result. The row then has no reason and is merely tried again in a later pass.
        whenDone(storeFailReason(*self->deps_.db, row.localRef, *reason), [nextRow](QFuture<void>) { nextRow(); });
        return;
      }
    } catch (...) {
      self->print(QStringLiteral("[media] 上传异常 %1: %2").arg(row.localRef, errorText(std::current_exception())));
    }
    // Reached by failures that neither timed out nor gave a reason to store. Nothing is written,
    // so the row keeps its null fail_reason and waits for the next pass.
    nextRow();
  };
  if (!media::isValidMediaRef(row.localRef)) {
    // Such a reference names no file this store would ever read or write.
    whenDone(storeFailReason(*deps_.db, row.localRef, QString::fromUtf8(kMissingFileReason)),
             [nextRow](QFuture<void>) { nextRow(); });
    return;
  }

  // The rows were read at the start of the pass, and earlier uploads may have taken long. A row
  // deleted since then is passed over before its file is read or sent.
  whenDone(deps_.db->run([ref = row.localRef](db::Executor& x) { return mediadb::rowExists(x, ref); }),
           [self, pass, row, nextRow, rowFailed](QFuture<bool> exists) {
             try {
               if (!takeResult(exists)) {
                 nextRow();
                 return;
               }
               self->checkStopped();
             } catch (...) {
               rowFailed(std::current_exception());
               return;
             }
             // The file's content and the upload's file name.
             auto read = makePromise<std::pair<std::optional<QByteArray>, QString>>();
             // Both stores' answers are brought into one form, the content or nullopt plus a file
             // name, so that the steps after it need not know the kind. An image gets its name
             // from its extension: "png" gives "image.png".
             if (row.kind == kImage) {
               whenDone(self->deps_.images->readBytesWithExt(row.localRef),
                        [read](QFuture<std::optional<media::ImageBytes>> f) {
                          try {
                            auto img = moveResult(f);
                            if (!img) resolve(read, std::make_pair(std::optional<QByteArray>(), QString()));
                            else resolve(read, std::make_pair(std::optional<QByteArray>(std::move(img->bytes)),
                                                              QStringLiteral("image.") + img->ext));
                          } catch (...) {
                            reject(read, std::current_exception());
                          }
                        });
             } else {
               const QString name = row.fileName.value_or(QStringLiteral("attachment.bin"));
               whenDone(self->deps_.attachments->readBytes(row.localRef),
                        [read, name](QFuture<std::optional<QByteArray>> f) {
                          try {
                            resolve(read, std::make_pair(moveResult(f), name));
                          } catch (...) {
                            reject(read, std::current_exception());
                          }
                        });
             }
             whenDone(read->future(), [self, pass, row, nextRow, rowFailed](
                                          QFuture<std::pair<std::optional<QByteArray>, QString>> f) {
               std::pair<std::optional<QByteArray>, QString> content;
               try {
                 content = moveResult(f);
                 self->checkStopped();
               } catch (...) {
                 rowFailed(std::current_exception());
                 return;
               }
               // nullopt means that the store has no such file, which is stored as a lasting
               // reason. A read that threw went to rowFailed above instead and leaves the row
               // waiting.
               if (!content.first) {
                 whenDone(storeFailReason(*self->deps_.db, row.localRef, QString::fromUtf8(kMissingFileReason)),
                          [nextRow](QFuture<void>) { nextRow(); });
                 return;
               }
               if (!self->deps_.client) {
                 rowFailed(std::make_exception_ptr(api::ApiStateError("no API client")));
                 return;
               }
               whenDone(ChunkedUpload::upload(*self->deps_.client, std::move(*content.first), content.second),
                        [self, pass, row, nextRow, rowFailed](QFuture<UploadResult> up) {
                          QString uuid;
                          try {
                            uuid = moveResult(up).uuid;
                            self->checkStopped();
                          } catch (...) {
                            rowFailed(std::current_exception());
                            return;
                          }
                          // The server finished the upload but named no reference. There is
                          // nothing to record, so the row stays as it is and is tried again.
                          if (uuid.isEmpty()) {
                            nextRow();
                            return;
                          }
                          // The server's reference is about to become a local file name, so it has
                          // to pass the same check as a local one before it is recorded.
                          if (!media::isValidMediaRef(uuid)) {
                            self->print(QStringLiteral("[media] 上传异常 %1: 服务端返回的引用无效").arg(row.localRef));
                            nextRow();
                            return;
                          }
                          // Recorded at the end of the pass, together with the content
                          // rewrite; the file is renamed only after that.
                          pass->uploaded.emplace_back(row.kind, row.localRef, uuid);
                          nextRow();
                        });
             });
           });
}

// The content moves to the server references, then the files follow.
void MediaSyncService::finishUploads(std::shared_ptr<Pass> pass) {
  // A pass whose uploads all failed ends here as a success: each failure was already printed or
  // stored for its own row.
  if (pass->uploaded.empty() && pass->renames.empty()) {
    resolve(pass->p);
    return;
  }
  auto self = shared_from_this();
  const int64_t t = now();
  struct Outcome {
    QStringList gone;  // server refs of rows deleted during their upload
    std::vector<std::tuple<QString, QString, QString>> renames;
  };
  // One transaction: the rows take their server references (a row deleted meanwhile
  // queues the server copy for deletion instead) and the content follows.
  auto work = [uploaded = pass->uploaded, images = pass->images, atts = pass->attachments,
               renames = pass->renames, t](db::Executor& x) mutable {
    // images, atts and renames are the job's own copies. The references uploaded in this pass join
    // those that healRenames may have supplied, and the shared pass is not touched from the
    // database job.
    Outcome out;
    out.renames = std::move(renames);
    for (const auto& [kind, local, uuid] : uploaded) {
      const int n = x.execute(
          QStringLiteral("UPDATE media_refs SET server_ref = ?, fail_reason = NULL WHERE local_ref = ?"), {uuid, local});
      // No row matched, so it was deleted after rowExists had seen it. Nothing would point to the
      // server copy any more; queueing it in this same transaction lets processDeletes remove it.
      // It is also kept out of the content rewrite and the renames.
      if (n == 0) {
        mediadb::queueServerDelete(x, uuid, kind);
        out.gone << uuid;
        continue;
      }
      (kind == kImage ? images : atts).insert(local, uuid);
      out.renames.emplace_back(kind, local, uuid);
    }
    // Runs in the transaction that sets the server references, so the rows and the content that
    // names them change together or not at all.
    mediadb::rewriteReferences(x, images, atts, t);
    return out;
  };
  // Files are renamed only after the commit. If the program ends in between, the row has its
  // server reference while the file still has its local name, which is exactly the state
  // healRenames looks for. The other order could leave content that names a file which has already
  // moved.
  whenDone(deps_.db->transaction(std::move(work)), [self, pass](QFuture<Outcome> done) {
    Outcome out;
    try {
      out = moveResult(done);
      self->checkStopped();
    } catch (...) {
      reject(pass->p, std::current_exception());
      return;
    }
    for (const QString& uuid : out.gone) self->print(QStringLiteral("[media] 上传期间引用已被删除 → 入待删队回删 ") + uuid);
    for (const auto& [kind, local, server] : out.renames) {
      // Equal names need no rename. A file that stays under its local name is found again by the
      // next healRenames.
      if (local != server) self->renameToServer(kind, local, server);
    }
    resolve(pass->p);
  });
}

// ---- delete pass ---------------------------------------------------------------------

struct DeletePass {
  std::vector<std::pair<QString, QString>> rows;  // server ref, kind
  QSet<QString> inUse;                            // references a live owner still names
  PromisePtr<void> p;
};

QFuture<void> MediaSyncService::processDeletes() {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  // The holds are fetched here, before the job starts, so that the job itself needs no access to
  // the service or its stores.
  whenDone(deps_.db->run([holds = deps_.images ? deps_.images->holds() : nullptr](db::Executor& x) {
             auto pass = std::make_shared<DeletePass>();
             for (const auto& r : x.select(QStringLiteral("SELECT server_ref, kind FROM pending_deletes")))
               pass->rows.emplace_back(r.at(0).toString(), r.at(1).toString());
             // Collecting the references in use means walking the live content, so it is done only
             // when something is queued.
             if (!pass->rows.empty()) {
               pass->inUse = mediadb::liveRefSet(x);
               // What an open editor or a running save holds may not be in the stored content yet,
               // so it is added to the references that must stay.
               if (holds) pass->inUse.unite(holds->held());
               // A media row protects both of its names, since a queued reference can equal the
               // local or the server one.
               for (const MediaRow& m : mediadb::mediaRows(x)) {
                 pass->inUse.insert(m.localRef);
                 if (m.serverRef) pass->inUse.insert(*m.serverRef);
               }
             }
             return pass;
           }),
           [self, p](QFuture<std::shared_ptr<DeletePass>> done) {
             const auto pass = takePass(done, p);
             if (!pass) return;
             self->deleteNext(pass, 0);
           });
  return p->future();
}

// Settles one queued reference and goes on with the next index. A row leaves the queue when its
// reference is in use, is invalid, or when the server reported the copy as deleted or not found.
// In all other cases it stays queued for a later pass.
void MediaSyncService::deleteNext(std::shared_ptr<DeletePass> pass, size_t index) {
  if (rejectedAsStopped(stopped_, pass->p)) return;
  if (index >= pass->rows.size()) {
    resolve(pass->p);
    return;
  }
  auto self = shared_from_this();
  const auto [ref, kind] = pass->rows[index];
  auto dropRow = [self, pass, index, ref](bool removeFiles) {
    // The reference is removed from both stores, whatever kind the queue row names.
    if (removeFiles) {
      self->removeFile(kImage, ref);
      self->removeFile(QStringLiteral("attachment"), ref);
    }
    // The walk goes on even if this delete fails. The row is then met again in a later pass, where
    // the server's 404 for the missing copy settles it.
    whenDone(self->deps_.db->run([ref](db::Executor& x) {
               x.execute(QStringLiteral("DELETE FROM pending_deletes WHERE server_ref = ?"), {ref});
             }),
             [self, pass, index](QFuture<void>) { self->deleteNext(pass, index + 1); });
  };
  // A file that a live owner still uses stays, here and on the server.
  if (pass->inUse.contains(ref)) {
    debug(QStringLiteral("[MEDIA] DELETE 跳过（仍被引用） kind=%1 ref=%2").arg(kind, ref));
    dropRow(false);
    return;
  }
  if (!media::isValidMediaRef(ref)) {
    dropRow(false);  // never a URL part; nothing to do with it
    return;
  }
  debug(QStringLiteral("[MEDIA] DELETE 服务端 kind=%1 ref=%2").arg(kind, ref));
  // Without a client the row stays queued, but the walk goes on, so that rows which need no
  // request are still settled.
  if (!deps_.client) {
    deleteNext(pass, index + 1);
    return;
  }
  whenDone(deps_.client->deleteAttachment(ref), [self, pass, index, dropRow](QFuture<void> done) {
    bool gone = false;
    try {
      takeResult(done);
      gone = true;
    } catch (const api::ApiException& e) {
      // 404 means that the copy is already gone, for example because an earlier pass deleted it
      // but could not drop the queue row. Any other error status keeps the row queued.
      gone = e.status == 404;
    } catch (...) {
    }
    // After a stop the queue row stays, even if the server has deleted the copy; deleteNext then
    // fails the promise.
    if (self->stopped_) {
      self->deleteNext(pass, index + 1);
      return;
    }
    if (gone) dropRow(true);
    else self->deleteNext(pass, index + 1);
  });
}

// ---- download pass -------------------------------------------------------------------

struct DownloadPass {
  std::vector<mediadb::LiveRef> refs;
  std::vector<MediaRow> rows;  // as read at the start
  QSet<QString> waiting;       // local refs not on the server
  int cap = 0;
  // Counts the missing files that were tried, whatever came of them, and not the references looked
  // at.
  int attempts = 0;
  PromisePtr<void> p;
};

// Fetches at most cap files that live content names and this device lacks. A file that fails does
// not fail the future; only the first database job or a shutdown does.
QFuture<void> MediaSyncService::pullMissingMedia(int cap) {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  whenDone(deps_.db->run([](db::Executor& x) {
             auto pass = std::make_shared<DownloadPass>();
             pass->refs = mediadb::liveRefs(x);
             if (!pass->refs.empty()) pass->rows = mediadb::mediaRows(x);
             return pass;
           }),
           [self, p, cap](QFuture<std::shared_ptr<DownloadPass>> done) {
             // The walk read every live detail (one at a time): what it freed goes back
             // to the system rather than stay with the database worker's heap.
             vorlenta::memory::releaseFreedHeap();
             const auto pass = takePass(done, p);
             if (!pass) return;
             pass->cap = cap;
             // A file that was never uploaded cannot be fetched. Asking for it would fail in each
             // cycle and use up the cap that other files need.
             for (const MediaRow& r : pass->rows)
               if (!r.onServer()) pass->waiting.insert(r.localRef);
             self->downloadNext(pass, 0);
           });
  return p->future();
}

// Passes over references that need no request in a plain loop and returns as soon as one download
// has started; its callback enters again with the next index. With a cap of 2 and five missing
// files, two are tried now and three are left for later calls.
void MediaSyncService::downloadNext(std::shared_ptr<DownloadPass> pass, size_t index) {
  if (rejectedAsStopped(stopped_, pass->p)) return;
  auto self = shared_from_this();
  for (; index < pass->refs.size(); ++index) {
    // The cap ends the whole walk, so references after this point also wait for a later pass to
    // have their names healed.
    if (pass->attempts >= pass->cap) break;
    const mediadb::LiveRef& live = pass->refs[index];
    // A reference that cannot name a file is never fetched nor recorded.
    if (!media::isValidMediaRef(live.ref)) continue;
    // Metadata heal of attachments recorded without a name.
    if (live.name && !live.name->isEmpty()) {
      for (MediaRow& r : pass->rows) {
        if (r.localRef != live.ref && r.serverRef != live.ref) continue;
        if (!r.fileName || r.fileName->isEmpty()) {
          // The pass's own copy changes along with the database, so a second mention of the same
          // reference finds a name and writes nothing.
          r.fileName = live.name;
          // A size below 1 counts as unknown and leaves the row's own size in place.
          if (live.size >= 1) r.size = live.size;
          // Not waited for, because the walk does not depend on the outcome. If the write fails,
          // the row still lacks a name and a later pass heals it.
          deps_.db->run([local = r.localRef, name = *live.name, size = r.size](db::Executor& x) {
            x.execute(QStringLiteral("UPDATE media_refs SET file_name = ?, size = ? WHERE local_ref = ?"),
                      {name, size, local});
          });
        }
        break;
      }
    }
    if (pass->waiting.contains(live.ref)) continue;
    if (hasFile(live.kind, live.ref)) continue;
    // Counted before the request, so that files which fail each time cannot keep the pass going
    // past its cap.
    ++pass->attempts;
    const QString part = partPath(live.kind, live.ref);
    if (part.isEmpty() || !deps_.client) continue;
    // The size of the part is also the resume point: with 600 bytes on disk the request starts at
    // byte 600.
    qint64 offset = partSizeOf(live.kind, live.ref);
    // A part already past the bound of a stored file (left by an older version) can
    // never be committed: the file is fetched afresh.
    if (offset > media::kMaxMediaFileBytes) {
      QFile::remove(part);
      offset = 0;
    }
    const QString ref = live.ref;
    const QString kind = live.kind;
    whenDone(deps_.client->downloadAttachmentRange(ref, offset, part, media::kMaxMediaFileBytes),
             [self, pass, index, ref, kind](QFuture<api::DownloadResult> done) {
               api::DownloadResult r;
               try {
                 r = takeResult(done);
               } catch (const api::ApiFormatError& e) {
                 // A file past the bound of the store: its part is gone; said, as it
                 // comes back every cycle.
                 self->print(QStringLiteral("[media] 下载放弃 %1: %2").arg(ref, QString::fromUtf8(e.what())));
                 self->downloadNext(pass, index + 1);
                 return;
               } catch (...) {
                 // Transport, status, local file: tried again in a later cycle, from
                 // what the part file holds.
                 self->downloadNext(pass, index + 1);
                 return;
               }
               self->afterDownload(pass, index, ref, kind, r);
             });
    return;
  }
  // Reached when the references or the cap are used up, never with a request still running,
  // because the loop returns after starting one.
  resolve(pass->p);
}

// Takes a finished request to a stored file: the verdict on the part, the hash check if the server
// declared a hash, the commit, and then the row. After the stop check each way out must lead to
// exactly one downloadNext call; without it the pass would never settle its promise, and with two
// the walk would run twice.
void MediaSyncService::afterDownload(std::shared_ptr<DownloadPass> pass, size_t index, const QString& ref,
                                     const QString& kind, const api::DownloadResult& r) {
  if (rejectedAsStopped(stopped_, pass->p)) return;
  auto self = shared_from_this();
  const QString part = partPath(kind, ref);
  // Read from disk again, because the part holds the bytes of earlier tries as well: 600 from
  // before and 400 received now make 1000, and that sum is what the announced total is compared
  // with.
  const qint64 size = partSizeOf(kind, ref);
  const PartVerdict verdict = partVerdict(r.status, size, r.totalSize);
  if (verdict == PartVerdict::Discard) {
    QFile::remove(part);
    downloadNext(pass, index + 1);
    return;
  }
  // Keep and Nothing are treated alike here: the part is left as it is, and the next cycle resumes
  // from whatever it holds.
  if (verdict != PartVerdict::Commit) {
    downloadNext(pass, index + 1);
    return;
  }
  auto commit = [self, pass, index, ref, kind] {
    const QFuture<bool> committed = kind == kImage ? self->deps_.images->commitPart(ref)
                                                   : self->deps_.attachments->commitPart(ref);
    whenDone(committed, [self, pass, index, ref, kind](QFuture<bool> done) {
      bool ok = false;
      try {
        ok = takeResult(done);
      } catch (...) {
      }
      // A commit that threw leaves ok false and is treated like one that returned false. No row is
      // written then, since it would stand for a file that is not in place.
      if (!ok || self->stopped_) {
        self->downloadNext(pass, index + 1);
        return;
      }
      self->recordDownload(pass, index, ref, kind);
    });
  };
  // Without a declared hash the verdict on the length alone decides.
  if (!r.sha256) {
    commit();
    return;
  }
  // The answer declares the file's hash: a part that differs is never committed.
  whenDone(QtConcurrent::run([part] { return fileSha256(part); }),
           [self, pass, index, part, commit, want = *r.sha256](QFuture<QByteArray> hashed) {
             QByteArray got;
             try {
               got = takeResult(hashed);
             } catch (...) {
             }
             // got is a raw 32-byte digest, so want must be raw bytes too and not hex text. A part
             // that could not be read leaves got empty, which counts as a difference, and the part
             // is removed so that the next try starts afresh.
             if (got != want) {
               QFile::remove(part);
               self->downloadNext(pass, index + 1);
               return;
             }
             commit();
           });
}

// Brings the media row into line with the file just committed under ref, looking for it by either
// name in the rows read at the start. A row already on the server needs no write, and a reference
// without a row gets a new one with the owner taken from the live reference.
void MediaSyncService::recordDownload(std::shared_ptr<DownloadPass> pass, size_t index, const QString& ref,
                                      const QString& kind) {
  auto self = shared_from_this();
  const mediadb::LiveRef live = pass->refs[index];
  const MediaRow* known = nullptr;
  for (const MediaRow& r : pass->rows) {
    if (r.localRef == ref || r.serverRef == ref) {
      known = &r;
      break;
    }
  }
  std::function<void(db::Executor&)> write;
  if (known && known->onServer()) {
    downloadNext(pass, index + 1);
    return;
  }
  if (known) {
    write = [local = known->localRef, ref](db::Executor& x) {
      x.execute(QStringLiteral("UPDATE media_refs SET server_ref = ? WHERE local_ref = ?"), {ref, local});
    };
  } else {
    MediaRow m;
    // The file is stored under the server's name, so both references are the same. That keeps the
    // row out of the queries of uploadPending and healRenames.
    m.localRef = ref;
    m.serverRef = ref;
    m.kind = kind;
    m.taskId = live.ownerId;
    m.entityType = live.entityType;
    m.fileName = kind == kImage ? std::nullopt : live.name;
    m.size = kind == kImage ? 0 : live.size;
    m.createdAt = now();
    // The search above used rows read at the start of the pass. One may have been added since
    // then, hence an insert that tolerates an existing row.
    write = [m](db::Executor& x) { mediadb::insertRowOrIgnore(x, m); };
  }
  // The result of the write is not read, so a failed one does not hold up the remaining downloads.
  whenDone(deps_.db->run(write), [self, pass, index](QFuture<void>) { self->downloadNext(pass, index + 1); });
}

// ---- registration, map, clean-up -------------------------------------------------------

QFuture<void> MediaSyncService::registerTaskMedia(const QString& ownerId, const QStringList& imageRefs,
                                                  const QList<media::AttachmentItem>& attachments,
                                                  const QString& entityType,
                                                  std::function<void(db::Executor&)> alongside) {
  auto self = shared_from_this();
  // The file checks need the stores (GUI thread): look them up before the database job.
  QHash<QString, bool> exists;
  // The keys are kind, slash and reference, such as "image/abc". The job looks them up in the same
  // form, and a key that is not in the table counts as no file.
  for (const QString& r : imageRefs) exists.insert(kImage + QLatin1Char('/') + r, hasFile(kImage, r));
  for (const auto& item : attachments)
    exists.insert(QStringLiteral("attachment/") + item.localRef(), hasFile(QStringLiteral("attachment"), item.localRef()));
  const int64_t t = now();
  auto p = makePromise<void>();
  // Shared by the job, which collects log lines, and the callback, which writes them out. A
  // transaction that failed therefore logs none of its lines.
  auto lines = std::make_shared<QStringList>();
  whenDone(deps_.db->transaction([ownerId, imageRefs, attachments, entityType, t, exists, lines,
                                  isHeld = heldIn(deps_.images), alongside = std::move(alongside)](db::Executor& x) {
             // What the text this save replaces names: what it stops naming, this device
             // lets go.
             std::optional<QSet<QString>> before;
             // The old references must be read before alongside replaces the text, since they
             // cannot be seen afterwards. Without alongside no text is replaced here, and before
             // stays unset. All of this shares one transaction with the registration, so the text
             // and its media rows cannot drift apart.
             if (alongside) {
               before = mediadb::storedRefsOf(x, entityType, ownerId);
               alongside(x);
             }
             // The rows follow their owner: an owner deleted meanwhile (by a pull) took
             // no write, and its pictures are neither recorded nor uploaded.
             if (!mediadb::ownerIsLive(x, entityType, ownerId)) return std::vector<mediadb::FileToDelete>();
             return mediadb::registerOwnerMedia(
                 x, ownerId, imageRefs, attachments, entityType, t,
                 [&exists](const QString& kind, const QString& ref) {
                   return exists.value(kind + QLatin1Char('/') + ref, false);
                 },
                 lines.get(), isHeld, before);
           }),
           [self, p, lines](QFuture<std::vector<FileToDelete>> done) { self->finishRemoval(done, *lines, p); });
  PendingSaves::track(p->future());
  return p->future();
}

// Common end of registerTaskMedia and sweepReleased. moveResult throws if the transaction failed,
// so files are deleted only once the removal of their rows is committed; a rolled-back job leaves
// rows and files as they were.
void MediaSyncService::finishRemoval(QFuture<std::vector<FileToDelete>>& done, const QStringList& lines,
                                     const std::shared_ptr<QPromise<void>>& p) const {
  try {
    const auto files = moveResult(done);
    for (const QString& l : lines) debug(l);
    for (const FileToDelete& f : files) removeFile(f.kind, f.ref);
    resolve(p);
  } catch (...) {
    reject(p, std::current_exception());
  }
}

// Rows without a server reference are left out rather than mapped to an empty string. A downloaded
// file has the same reference on both sides and maps to itself.
QFuture<QMap<QString, QString>> MediaSyncService::localRefToServerRefMap() {
  return deps_.db->run([](db::Executor& x) {
    QMap<QString, QString> map;
    for (const MediaRow& r : mediadb::mediaRows(x, QStringLiteral("server_ref IS NOT NULL AND server_ref <> ''")))
      map.insert(r.localRef, *r.serverRef);
    return map;
  });
}

QFuture<void> MediaSyncService::gcOrphanMediaRefs() {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  auto lines = std::make_shared<QStringList>();
  // The row clean-up is one transaction and gets the image store's hold check, so it can take
  // account of pictures that an open editor or a running save still holds.
  whenDone(deps_.db->transaction([lines, isHeld = heldIn(deps_.images)](db::Executor& x) {
             return mediadb::dropOrphanRows(x, lines.get(), isHeld);
           }),
           [self, p, lines](QFuture<std::vector<FileToDelete>> done) {
             vorlenta::memory::releaseFreedHeap();  // after a walk over every live detail
             try {
               const auto files = moveResult(done);
               for (const QString& l : *lines) self->debug(l);
               // A stop skips only the removal of the files. The transaction is already committed
               // by then, so the promise still resolves.
               if (!self->stopped_)
                 for (const FileToDelete& f : files) self->removeFile(f.kind, f.ref);
               resolve(p);
             } catch (...) {
               reject(p, std::current_exception());
             }
           });
  PendingSaves::track(p->future());
  return p->future();
}

// Works like gcOrphanMediaRefs, but only on the given references. finishRemoval writes the log
// lines, deletes the files and settles the promise.
QFuture<void> MediaSyncService::sweepReleased(const QStringList& refs) {
  auto self = shared_from_this();
  auto p = makePromise<void>();
  auto lines = std::make_shared<QStringList>();
  whenDone(deps_.db->transaction([refs, lines, isHeld = heldIn(deps_.images)](db::Executor& x) {
             return mediadb::sweepReleased(x, refs, isHeld, lines.get());
           }),
           [self, p, lines](QFuture<std::vector<FileToDelete>> done) { self->finishRemoval(done, *lines, p); });
  PendingSaves::track(p->future());
  return p->future();
}

}  // namespace app::sync
