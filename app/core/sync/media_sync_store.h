#pragma once
// The database side of media sync: reads and writes of `media_refs`, `pending_deletes`
// and the content that names media (task and document details, phrases). Synchronous
// functions for the database's worker (AppDatabase::run).

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/core/database/executor.h"

namespace app::media {
class AttachmentItem;
}

namespace app::sync::mediadb {

struct MediaRow {
  QString localRef;
  std::optional<QString> serverRef;  // null while not on the server
  QString kind;                      // "image" or "attachment"
  QString taskId;
  QString entityType;
  std::optional<QString> fileName;
  qint64 size = 0;
  qint64 createdAt = 0;
  std::optional<QString> failReason;
  // Set when a save of this device stopped naming it while it was held: this device let
  // it go, and the sweep may delete its server copy.
  std::optional<qint64> releasedAt;

  bool onServer() const { return serverRef && !serverRef->isEmpty(); }
};

std::vector<MediaRow> mediaRows(db::Executor& x, const QString& where = {}, const db::SqlParams& params = {});
bool rowExists(db::Executor& x, const QString& localRef);
void insertRowOrIgnore(db::Executor& x, const MediaRow& row);
void queueServerDelete(db::Executor& x, const QString& serverRef, const QString& kind);
// The references the stored detail of one task ("task") or document ("document") names:
// its images and both references of each attachment item.
QSet<QString> storedRefsOf(db::Executor& x, const QString& entityType, const QString& ownerId);

// One reference met in live content, with its first owner.
struct LiveRef {
  QString ref;
  QString kind;        // "image" or "attachment"
  QString entityType;  // "task", "document" or "phrase"
  QString ownerId;
  std::optional<QString> name;  // attachments: the item's name and size
  qint64 size = 0;
};

// References of live content (live tasks' details, live documents' details — trash
// included —, live phrases) in walk order, each once with its first owner: per detail
// its images, then its attachment items' references (serverRef, else localRef).
// The details are read one row at a time (this and liveRefSet): memory holds the
// references found, never the account's content.
std::vector<LiveRef> liveRefs(db::Executor& x);
// Every reference live content names: images, both references of each attachment
// item, phrase images. `exceptOwner` leaves one owner's content out.
QSet<QString> liveRefSet(db::Executor& x, const std::optional<std::pair<QString, QString>>& exceptOwner = {});

// Local → server references in task and document details (images and attachment
// items) and phrase images; every owner that changed gets updated_at = now and
// sync_state = 1. Answers how many owners changed.
int rewriteReferences(db::Executor& x, const QMap<QString, QString>& images, const QMap<QString, QString>& attachments,
                      int64_t now);

// The rewrite of one detail; false when nothing changed.
bool rewriteDetail(const QMap<QString, QString>& images, const QMap<QString, QString>& attachments,
                   const QString& detail, const QString& attachmentsText, QString* newDetail, QString* newAttachments);

// A local file to delete after the database work.
struct FileToDelete {
  QString kind;
  QString ref;
};

// Whether the owner's row is stored without a deletion mark ("task": tasks, "document":
// documents, trash included, "phrase": phrases). The owners' writers write nothing
// into a row with a deletion mark, so its media rows are not written either.
bool ownerIsLive(db::Executor& x, const QString& entityType, const QString& ownerId);

// Whether something open (an editor, a save on its way) can still name a reference.
using IsHeld = std::function<bool(const QString& ref)>;

// registerTaskMedia on the worker. `fileExists` tells whether the store of a kind holds
// a file of a reference. A row the content no longer names goes (with its file, where no
// other live content names it) unless `isHeld` says an editor or a save can bring it
// back: then it stays for sweepReleased to decide, marked as released by this device
// (released_at). Only rows this save lets go are looked at: those `storedBefore` (the
// references of the detail the save replaces; nullopt: unknown) named, or an earlier
// save of this device released. A row whose name a pulled text took earlier (maybe in a
// pull that failed half-way) is left to the clean-up after a complete pull. A server
// delete still queued, or a release recorded, for a reference the content names is
// dropped. Answers the files to delete; the debug lines go to `debug`.
std::vector<FileToDelete> registerOwnerMedia(db::Executor& x, const QString& ownerId, const QStringList& imageRefs,
                                             const QList<media::AttachmentItem>& items, const QString& entityType,
                                             int64_t now,
                                             const std::function<bool(const QString& kind, const QString& ref)>& fileExists,
                                             QStringList* debug, const IsHeld& isHeld = {},
                                             const std::optional<QSet<QString>>& storedBefore = std::nullopt);

// The orphan clean-up on the worker: deletes the rows no live content names and nothing
// holds, and answers their files. A row that a save of this device released (a crash
// between the save and the sweep of its picture leaves one) is swept as sweepReleased
// sweeps it, its server copy queued for deletion; any other (a pulled text or deletion
// took its name) loses only this device's row and files: the server copy stays for the
// device that let it go. A row that content names again loses its release mark. Only
// the rows of this database are looked at, never the folder: a database replaced by a
// fresh one has no rows and deletes nothing. The sync cycle runs it only after a pull
// that ended well: content half received decides nothing.
std::vector<FileToDelete> dropOrphanRows(db::Executor& x, QStringList* debug, const IsHeld& isHeld = {});

// After the last hold of `refs` ended: each picture (a reference with the other
// reference of its row) that no live content names and nothing holds any more goes:
// its rows and its files, a file without a row included, and its server copy (queued)
// when a save of this device released it (released_at). A picture that stored content
// names again loses its release mark.
std::vector<FileToDelete> sweepReleased(db::Executor& x, const QStringList& refs, const IsHeld& isHeld,
                                        QStringList* debug);

}  // namespace app::sync::mediadb
