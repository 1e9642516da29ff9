/*
 * Keeps the media_refs and pending_deletes tables in step with the content that names media files,
 * through SQL on the Executor it is given. Saving a detail brings its owner's rows in line,
 * uploaded files have their new references written back into details and phrases, and two
 * clean-ups drop rows that live content no longer names. Nothing here touches the disk: functions
 * that give a file up return it as a FileToDelete for the caller to remove. A picture can go by a
 * local and a server reference, so most decisions test both names. released_at carries a release
 * from the save that made it to the sweep that acts on it.
 */
#include "app/core/sync/media_sync_store.h"

#include "app/core/media/attachment_item.h"
#include "app/core/richdoc/delta_image.h"
#include "app/core/richdoc/delta_image_refs.h"

namespace app::sync::mediadb {

using db::Executor;
using db::SqlParams;
using media::AttachmentItem;

namespace {

// Keeps SQL NULL apart from an empty string: a NULL column gives nullopt, an empty text gives a
// set but empty value.
std::optional<QString> optText(const db::SqlValue& v) {
  if (v.isNull()) return std::nullopt;
  return v.toString();
}

// mediaRows reads these columns by position, so a column added or moved here needs the matching
// index changed there.
const QString kSelectRows = QStringLiteral(
    "SELECT local_ref, server_ref, kind, task_id, entity_type, file_name, size, created_at, fail_reason, "
    "released_at FROM media_refs");

// The server reference wins as soon as it is set, even if it is empty, so callers test the result
// for emptiness.
QString itemRef(const AttachmentItem& item) {
  return item.serverRef() ? *item.serverRef() : item.localRef();
}

// Holds texts as read in the live scans, and the already rewritten texts in rewriteReferences.
struct DetailRow {
  QString ownerId;
  QString detail;
  QString attachments;
};

// The details of live owners, one row at a time: only the row at hand is in memory,
// however many documents the account holds.
void forEachLiveDetail(Executor& x, const QString& detailTable, const QString& idColumn, const QString& ownerTable,
                       const std::function<void(const DetailRow&)>& fn) {
  // The join leaves out details whose owner row is missing as well as those whose owner carries a
  // deletion mark. Table and column names cannot be bound as parameters, so they are pasted in;
  // they must stay constants of this code.
  x.forEachRow(QStringLiteral("SELECT d.%1, d.detail, d.attachments FROM %2 d JOIN %3 o ON o.id = d.%1 "
                              "WHERE o.deleted_at IS NULL")
                   .arg(idColumn, detailTable, ownerTable),
               {}, [&](const db::StatementRow& r) { fn(DetailRow{r.text(0), r.text(1), r.text(2)}); });
}

// Both kinds of detail, tasks first.
void forEachLiveDetail(Executor& x, const std::function<void(const DetailRow&, const QString& type)>& fn) {
  forEachLiveDetail(x, QStringLiteral("task_details"), QStringLiteral("task_id"), QStringLiteral("tasks"),
                    [&](const DetailRow& d) { fn(d, QStringLiteral("task")); });
  forEachLiveDetail(x, QStringLiteral("document_details"), QStringLiteral("doc_id"), QStringLiteral("documents"),
                    [&](const DetailRow& d) { fn(d, QStringLiteral("document")); });
}

// Phrases keep their single image reference in a column of their own rather than in a detail text,
// so they need a separate query beside the detail scans.
std::vector<std::pair<QString, QString>> livePhraseImages(Executor& x) {
  std::vector<std::pair<QString, QString>> out;
  x.forEachRow(QStringLiteral("SELECT id, image_file FROM phrases WHERE deleted_at IS NULL AND image_file IS NOT NULL "
                              "AND image_file <> ''"),
               {}, [&](const db::StatementRow& r) { out.emplace_back(r.text(0), r.text(1)); });
  return out;
}

// No release of this device waits for the picture of `ref` any more: content names it.
void clearRelease(Executor& x, const QString& ref) {
  // Callers may hold either name of a picture, so the one bound value is compared with both
  // columns. Several rows can match, and each of them is cleared.
  x.execute(QStringLiteral("UPDATE media_refs SET released_at = NULL WHERE released_at IS NOT NULL AND "
                           "(local_ref = ?1 OR server_ref = ?1)"),
            {ref});
}

// The image references of a stored detail in document order, each once (its first
// mention); none when the text is not readable.
QStringList imageRefsOf(const QString& detail) {
  QStringList list;
  const std::optional<richdoc::Json> ops = richdoc::parseDeltaOps(detail.toStdString());
  if (!ops) return list;
  QSet<QString> seen;
  for (const richdoc::StoredImage& image : richdoc::storedImages(*ops)) {
    const QString ref = QString::fromStdString(image.ref);
    if (!seen.contains(ref)) {
      seen.insert(ref);
      list << ref;
    }
  }
  return list;
}

}  // namespace

// The condition is pasted into the statement as it stands, so values belong in params. An empty
// condition reads the whole table.
std::vector<MediaRow> mediaRows(Executor& x, const QString& where, const SqlParams& params) {
  std::vector<MediaRow> out;
  const QString sql = where.isEmpty() ? kSelectRows : kSelectRows + QStringLiteral(" WHERE ") + where;
  for (const auto& r : x.select(sql, params)) {
    MediaRow m;
    m.localRef = r.at(0).toString();
    m.serverRef = optText(r.at(1));
    m.kind = r.at(2).toString();
    m.taskId = r.at(3).toString();
    m.entityType = r.at(4).toString();
    m.fileName = optText(r.at(5));
    m.size = r.at(6).toInt64();
    m.createdAt = r.at(7).toInt64();
    m.failReason = optText(r.at(8));
    // Left unset for NULL, because callers take the mere presence of a time as the sign that this
    // device released the picture.
    if (!r.at(9).isNull()) m.releasedAt = r.at(9).toInt64();
    out.push_back(std::move(m));
  }
  return out;
}

bool rowExists(Executor& x, const QString& localRef) {
  return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM media_refs WHERE local_ref = ?"), {localRef})
             .value_or(0) > 0;
}

// A row that clashes with a stored one on a unique key is left as it was, without an error.
// released_at is not among the columns, so a time set in m is not stored.
void insertRowOrIgnore(Executor& x, const MediaRow& m) {
  x.execute(QStringLiteral("INSERT OR IGNORE INTO media_refs (local_ref, server_ref, kind, task_id, entity_type, "
                           "file_name, size, created_at, fail_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {m.localRef, m.serverRef, m.kind, m.taskId, m.entityType, m.fileName, m.size, m.createdAt, m.failReason});
}

// Collects the names in the detail stored at the moment of the call, whether or not the owner is
// live. To learn what a text named before a save replaces it, call this before the new text is
// written. Attachments contribute both of their references, so a later comparison works under
// either name.
QSet<QString> storedRefsOf(Executor& x, const QString& entityType, const QString& ownerId) {
  QSet<QString> refs;
  QString table;
  QString column;
  if (entityType == QLatin1String("task")) {
    table = QStringLiteral("task_details");
    column = QStringLiteral("task_id");
  } else if (entityType == QLatin1String("document")) {
    table = QStringLiteral("document_details");
    column = QStringLiteral("doc_id");
  } else {
    // Other types, phrases included, give an empty set. For registerOwnerMedia that differs from
    // passing no set: with an empty set, only rows that already have a release time are let go.
    return refs;
  }
  x.forEachRow(QStringLiteral("SELECT detail, attachments FROM %1 WHERE %2 = ?").arg(table, column), {ownerId},
               [&](const db::StatementRow& r) {
                 refs.unite(richdoc::DeltaImage::collectRefUuids(r.text(0)));
                 for (const AttachmentItem& item : AttachmentItem::listFromJson(r.text(1))) {
                   if (const QString ref = itemRef(item); !ref.isEmpty()) refs.insert(ref);
                   if (!item.localRef().isEmpty()) refs.insert(item.localRef());
                 }
               });
  return refs;
}

void queueServerDelete(Executor& x, const QString& serverRef, const QString& kind) {
  x.execute(QStringLiteral("INSERT OR IGNORE INTO pending_deletes (server_ref, kind) VALUES (?, ?)"), {serverRef, kind});
}

// Gives one entry for each reference, with the owner that named it first: tasks come before
// documents, and documents before phrases. An attachment is listed under one name, the server
// reference when it has one. An attachment with local L and server S therefore appears as S, and L
// is not listed for it.
std::vector<LiveRef> liveRefs(Executor& x) {
  std::vector<LiveRef> out;
  QSet<QString> seen;
  auto add = [&](LiveRef r) {
    if (r.ref.isEmpty() || seen.contains(r.ref)) return;
    seen.insert(r.ref);
    out.push_back(std::move(r));
  };
  forEachLiveDetail(x, [&](const DetailRow& d, const QString& type) {
    for (const QString& ref : imageRefsOf(d.detail)) add({ref, QStringLiteral("image"), type, d.ownerId, {}, 0});
    for (const AttachmentItem& item : AttachmentItem::listFromJson(d.attachments)) {
      add({itemRef(item), QStringLiteral("attachment"), type, d.ownerId, item.name(), item.size()});
    }
  });
  for (const auto& [id, image] : livePhraseImages(x)) add({image, QStringLiteral("image"), QStringLiteral("phrase"), id, {}, 0});
  return out;
}

// Unlike liveRefs, this takes both names of an attachment, because the callers use it to decide
// what may be deleted: a missing name could cost a file that is in use. The excepted owner is
// matched by type and id together, so a document with the same id as a task still counts.
QSet<QString> liveRefSet(Executor& x, const std::optional<std::pair<QString, QString>>& exceptOwner) {
  QSet<QString> live;
  auto skip = [&](const QString& type, const QString& id) {
    return exceptOwner && exceptOwner->first == type && exceptOwner->second == id;
  };
  forEachLiveDetail(x, [&](const DetailRow& d, const QString& type) {
    if (skip(type, d.ownerId)) return;
    for (const QString& ref : richdoc::DeltaImage::collectRefUuids(d.detail)) live.insert(ref);
    for (const AttachmentItem& item : AttachmentItem::listFromJson(d.attachments)) {
      if (const QString r = itemRef(item); !r.isEmpty()) live.insert(r);
      if (!item.localRef().isEmpty()) live.insert(item.localRef());
    }
  });
  for (const auto& [id, image] : livePhraseImages(x)) {
    if (!skip(QStringLiteral("phrase"), id)) live.insert(image);
  }
  return live;
}

// Both maps go from local to server reference. The two outputs are filled even when nothing
// changes, so they can be used whatever the result. The result is true only when a text really
// differs, which keeps unaffected owners from being marked as changed.
bool rewriteDetail(const QMap<QString, QString>& images, const QMap<QString, QString>& attachments,
                   const QString& detail, const QString& attachmentsText, QString* newDetail, QString* newAttachments) {
  bool changed = false;
  *newDetail = detail;
  *newAttachments = attachmentsText;
  if (!images.isEmpty()) {
    *newDetail = richdoc::DeltaImage::replaceRefs(detail, images);
    changed = *newDetail != detail;
  }
  if (!attachments.isEmpty()) {
    QList<AttachmentItem> items = AttachmentItem::listFromJson(attachmentsText);
    bool replaced = false;
    for (AttachmentItem& item : items) {
      const auto it = attachments.constFind(item.localRef());
      // An item that already has this server reference is passed over, so running the same map
      // again reports no change. The item keeps its place in the list and is replaced by a copy
      // with the new server reference.
      if (it == attachments.cend() || it->isEmpty() || item.serverRef() == *it) continue;
      item = item.copyWith(*it);
      replaced = true;
    }
    if (replaced) {
      const QString text = AttachmentItem::listToJson(items);
      if (text != attachmentsText) {
        *newAttachments = text;
        changed = true;
      }
    }
  }
  return changed;
}

// Applies a finished upload's references to stored content and returns the sum of the row counts
// from the owner updates. With one image used in two tasks and one phrase, that is 3. The details,
// their owners and the phrases are written by separate statements, so the caller has to wrap the
// call in a transaction to keep them together.
int rewriteReferences(Executor& x, const QMap<QString, QString>& images, const QMap<QString, QString>& attachments,
                      int64_t now) {
  int owners = 0;
  if (!images.isEmpty() || !attachments.isEmpty()) {
    struct Target {
      const char* details;
      const char* idColumn;
      const char* owners;
    };
    for (const Target& t : {Target{"task_details", "task_id", "tasks"}, Target{"document_details", "doc_id", "documents"}}) {
      // Changed details are gathered first and written after the scan has ended, so the table is
      // not updated while it is being read. Unchanged texts are dropped at once and do not pile up
      // in memory.
      std::vector<DetailRow> changed;
      // There is no filter on the deletion mark here, unlike in the live scans: details of deleted
      // owners take the new references too.
      x.forEachRow(QStringLiteral("SELECT %1, detail, attachments FROM %2")
                       .arg(QLatin1String(t.idColumn), QLatin1String(t.details)),
                   {}, [&](const db::StatementRow& r) {
                     DetailRow d{r.text(0), {}, {}};
                     if (rewriteDetail(images, attachments, r.text(1), r.text(2), &d.detail, &d.attachments))
                       changed.push_back(std::move(d));
                   });
      for (const DetailRow& d : changed) {
        x.execute(QStringLiteral("UPDATE %1 SET detail = ?, attachments = ? WHERE %2 = ?")
                      .arg(QLatin1String(t.details), QLatin1String(t.idColumn)),
                  {d.detail, d.attachments, d.ownerId});
        // The change time and sync state live on the owner's row, not on the detail's, so a
        // rewritten detail has to touch its owner as well.
        owners += x.execute(QStringLiteral("UPDATE %1 SET updated_at = ?, sync_state = 1 WHERE id = ?")
                                .arg(QLatin1String(t.owners)),
                            {now, d.ownerId});
      }
    }
  }
  // A phrase stores the bare reference, so comparing the whole column is enough. Pairs without a
  // server reference are skipped, since they would blank the phrase's image.
  for (auto it = images.cbegin(); it != images.cend(); ++it) {
    if (it.value().isEmpty()) continue;
    owners += x.execute(QStringLiteral("UPDATE phrases SET image_file = ?, updated_at = ?, sync_state = 1 "
                                       "WHERE image_file = ?"),
                        {it.value(), now, it.key()});
  }
  return owners;
}

// An unknown type counts as not live, as does an owner whose row is gone.
bool ownerIsLive(Executor& x, const QString& entityType, const QString& ownerId) {
  QString table;
  if (entityType == QLatin1String("task")) table = QStringLiteral("tasks");
  else if (entityType == QLatin1String("document")) table = QStringLiteral("documents");
  else if (entityType == QLatin1String("phrase")) table = QStringLiteral("phrases");
  else return false;
  return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM %1 WHERE id = ? AND deleted_at IS NULL").arg(table),
                                {ownerId})
             .value_or(0) > 0;
}

// Compares the owner's rows with the references its content now has. It first cancels deletes and
// releases of names in use, then adds or updates rows, and last lets go of rows that are no longer
// named. The returned files are still on disk; they should be removed only once the surrounding
// transaction has held, or a rollback would leave rows without their files.
std::vector<FileToDelete> registerOwnerMedia(Executor& x, const QString& ownerId, const QStringList& imageRefs,
                                             const QList<AttachmentItem>& items, const QString& entityType,
                                             int64_t now,
                                             const std::function<bool(const QString&, const QString&)>& fileExists,
                                             QStringList* debug, const IsHeld& isHeld,
                                             const std::optional<QSet<QString>>& storedBefore) {
  std::vector<FileToDelete> files;
  std::vector<MediaRow> rows = mediaRows(x, QStringLiteral("task_id = ? AND entity_type = ?"), {ownerId, entityType});
  // An owner with rows but empty content must go on: that is how the removal of its last picture
  // is noticed.
  if (imageRefs.isEmpty() && items.isEmpty() && rows.empty()) return files;
  // Points into rows, which must therefore not be changed or grown below. The lookups show the
  // rows as they were at the start, without those inserted later in this call.
  QHash<QString, const MediaRow*> byLocal;
  for (const MediaRow& r : rows) byLocal.insert(r.localRef, &r);
  // Needed because content may already name the server reference while the row is still keyed by
  // the local one.
  auto rowWithServerRef = [&](const QString& ref) -> const MediaRow* {
    for (const MediaRow& r : rows)
      if (r.serverRef && *r.serverRef == ref) return &r;
    return nullptr;
  };

  // The names the content uses, each once: image references as written, which may be local or
  // server ones, then the local references of attachments. Server references of attachments are
  // kept apart in itemServerRefs, so that no row is created under them.
  QStringList current;
  for (const QString& r : imageRefs)
    if (!r.isEmpty() && !current.contains(r)) current << r;
  QHash<QString, const AttachmentItem*> itemByLocal;
  QSet<QString> itemServerRefs;
  for (const AttachmentItem& item : items) {
    if (!item.localRef().isEmpty()) {
      if (!current.contains(item.localRef())) current << item.localRef();
      if (!itemByLocal.contains(item.localRef())) itemByLocal.insert(item.localRef(), &item);
    }
    if (item.serverRef() && !item.serverRef()->isEmpty()) itemServerRefs.insert(*item.serverRef());
  }

  // The content names these again: a server delete still waiting for one of them would
  // take a picture that is in use, and a release of this device is undone.
  for (const QString& ref : current) {
    x.execute(QStringLiteral("DELETE FROM pending_deletes WHERE server_ref = ?"), {ref});
    clearRelease(x, ref);
  }
  for (const QString& ref : itemServerRefs) clearRelease(x, ref);
  // The content may name the local reference while the queue holds the server one. With a row L/S
  // and content naming L, the loop above looks for L in the queue and misses S; this one removes
  // S.
  for (const MediaRow& r : rows) {
    if (r.onServer() && current.contains(r.localRef))
      x.execute(QStringLiteral("DELETE FROM pending_deletes WHERE server_ref = ?"), {*r.serverRef});
  }

  int changes = 0;
  for (const QString& ref : current) {
    const AttachmentItem* item = itemByLocal.value(ref);
    const QString kind = item ? QStringLiteral("attachment") : QStringLiteral("image");
    if (const MediaRow* row = byLocal.value(ref)) {
      // An image has no name or size to bring up to date, so an existing row is enough.
      if (!item) continue;
      if (row->serverRef == item->serverRef() && row->fileName == std::optional<QString>(item->name()) &&
          row->size == item->size())
        continue;
      x.execute(QStringLiteral("UPDATE media_refs SET server_ref = ?, file_name = ?, size = ? WHERE local_ref = ?"),
                {item->serverRef(), item->name(), item->size(), ref});
      ++changes;
      continue;
    }
    // The name is the server reference of a row this owner already has, so a second row for the
    // same picture is avoided.
    if (rowWithServerRef(ref)) continue;
    if (item && item->serverRef() && !item->serverRef()->isEmpty()) {
      // The same server file under a new local reference: the existing row is brought up to date
      // and keeps its old key. With a row L1/S and an item L2/S, the row stays L1 and no row L2 is
      // added.
      if (const MediaRow* other = rowWithServerRef(*item->serverRef())) {
        x.execute(QStringLiteral("UPDATE media_refs SET server_ref = ?, file_name = ?, size = ? WHERE local_ref = ?"),
                  {item->serverRef(), item->name(), item->size(), other->localRef});
        continue;
      }
    }
    // A reference without a server copy is recorded only when its file is here, as otherwise there
    // would be nothing to upload. An item with a server reference gets its row without the file.
    if ((!item || !item->serverRef()) && !fileExists(kind, ref)) {
      if (debug)
        *debug << QStringLiteral("[MEDIA] registerTaskMedia 跳过无文件引用 kind=%1 ref=%2（跨端未上传成功的引用，交给下载对账自愈）")
                      .arg(kind, ref);
      continue;
    }
    MediaRow m;
    m.localRef = ref;
    m.serverRef = item ? item->serverRef() : std::nullopt;
    m.kind = kind;
    m.taskId = ownerId;
    m.entityType = entityType;
    if (item) m.fileName = item->name();
    m.size = item ? item->size() : 0;
    m.createdAt = now;
    insertRowOrIgnore(x, m);
    ++changes;
  }

  // Rows whose reference the detail no longer names.
  std::optional<QSet<QString>> others;  // references still in use by other owners
  // Built on first use and then reused, since it scans the details of all live owners and most
  // saves let nothing go. This owner is left out of both sources, so neither its stored text nor
  // the rows deleted in the loop below can make the set stale. Rows of other owners count even
  // when no live content names them.
  auto usedElsewhere = [&](const QString& ref) {
    if (!others) {
      others = liveRefSet(x, std::make_pair(entityType, ownerId));
      for (const MediaRow& r : mediaRows(x, QStringLiteral("NOT (task_id = ? AND entity_type = ?)"), {ownerId, entityType})) {
        others->insert(r.localRef);
        if (r.serverRef) others->insert(*r.serverRef);
      }
    }
    return others->contains(ref);
  };
  for (const MediaRow& r : rows) {
    if (current.contains(r.localRef)) continue;
    // Still in use under its server name, either by an image or by an attachment.
    if (r.serverRef && (current.contains(*r.serverRef) || itemServerRefs.contains(*r.serverRef))) continue;
    // This save lets it go when the text it replaces named it (or an earlier save of this
    // device did). A row whose name went before, with a text pulled from another device
    // (maybe a pull that failed half-way), is not this save's to decide: the clean-up
    // after a complete pull drops this device's copy, and the server copy stays.
    const bool ownRelease = r.releasedAt || !storedBefore || storedBefore->contains(r.localRef) ||
                            (r.serverRef && storedBefore->contains(*r.serverRef));
    if (!ownRelease) continue;
    // An editor's undo or a save on its way can name it again: the end of the hold decides,
    // and a release of this save is recorded for it (kept over a crash before that end).
    if (isHeld && (isHeld(r.localRef) || (r.serverRef && isHeld(*r.serverRef)))) {
      // A time from an earlier save is kept, so repeated saves during one hold do not move it.
      if (!r.releasedAt)
        x.execute(QStringLiteral("UPDATE media_refs SET released_at = ? WHERE local_ref = ?"), {now, r.localRef});
      continue;
    }
    if (debug)
      *debug << QStringLiteral("[MEDIA] diff 判消失 kind=%1 local=%2 server=%3 currentLocal=%4")
                    .arg(r.kind, r.localRef, r.serverRef.value_or(QStringLiteral("null")),
                         QStringLiteral("[") + current.join(QStringLiteral(", ")) + QStringLiteral("]"));
    // The two names are checked separately, because another owner may use just one of them. If
    // another task names S but not L, the server copy S stays, while the local file L is given up.
    if (r.serverRef && !r.serverRef->isEmpty() && !usedElsewhere(*r.serverRef)) queueServerDelete(x, *r.serverRef, r.kind);
    if (!usedElsewhere(r.localRef)) files.push_back({r.kind, r.localRef});
    x.execute(QStringLiteral("DELETE FROM media_refs WHERE local_ref = ?"), {r.localRef});
    ++changes;
  }
  if (changes > 0 && debug) {
    QStringList attRefs;
    for (const AttachmentItem& item : items) attRefs << itemRef(item);
    *debug << QStringLiteral("[MEDIA] registerTaskMedia %1 %2 有变化 ✓ images=%3 atts=%4 attsRefs=[%5]（本次改动 %6 处）")
                  .arg(entityType, ownerId)
                  .arg(imageRefs.size())
                  .arg(items.size())
                  .arg(attRefs.join(QStringLiteral(", ")))
                  .arg(changes);
  }
  return files;
}

// Goes through the whole table and sorts rows without live content into two groups: those this
// device released, which go through sweepReleased and may have their server copy queued, and the
// rest, which lose just their row and local files.
std::vector<FileToDelete> dropOrphanRows(Executor& x, QStringList* debug, const IsHeld& isHeld) {
  std::vector<FileToDelete> files;
  const std::vector<MediaRow> rows = mediaRows(x);
  if (rows.empty()) return files;
  const QSet<QString> live = liveRefSet(x);
  QStringList ownReleases;
  for (const MediaRow& r : rows) {
    if (live.contains(r.localRef) || (r.serverRef && live.contains(*r.serverRef))) {
      if (r.releasedAt) clearRelease(x, r.localRef);  // named again (a pull brought it back)
      continue;
    }
    // A held row is left untouched, with its release time if it has one, so a later run or the end
    // of the hold can still decide.
    if (isHeld && (isHeld(r.localRef) || (r.serverRef && isHeld(*r.serverRef)))) continue;
    if (r.releasedAt) {
      // Set aside rather than deleted here, because sweepReleased reads released_at from the row
      // to decide about the server copy.
      ownReleases << r.localRef;
      continue;
    }
    // Nothing of this device let it go (a pulled text, an owner deleted elsewhere): only
    // this device's row and files go; the server copy is the releasing device's to delete.
    if (debug)
      *debug << QStringLiteral("[MEDIA] gc 孤立引用 kind=%1 local=%2 server=%3")
                    .arg(r.kind, r.localRef, r.serverRef.value_or(QStringLiteral("null")));
    // Both names are given up, since the file may lie under either one, depending on whether it
    // was renamed after its upload.
    files.push_back({r.kind, r.localRef});
    if (r.onServer()) files.push_back({r.kind, *r.serverRef});
    x.execute(QStringLiteral("DELETE FROM media_refs WHERE local_ref = ?"), {r.localRef});
  }
  // Releases of this device that no sweep took (the program ended between the save and
  // the end of the hold) are swept as that end would have swept them.
  std::vector<FileToDelete> swept = sweepReleased(x, ownReleases, isHeld, debug);
  files.insert(files.end(), swept.begin(), swept.end());
  return files;
}

// Decides for each reference whether its picture can go, looking at all its names together. Live
// content is read once for the whole list, while holds are asked for each picture. A picture that
// is live or held under any name stays whole; otherwise its rows are deleted and its files
// returned.
std::vector<FileToDelete> sweepReleased(Executor& x, const QStringList& refs, const IsHeld& isHeld,
                                        QStringList* debug) {
  std::vector<FileToDelete> files;
  if (refs.isEmpty()) return files;
  const QSet<QString> live = liveRefSet(x);
  auto held = [&](const QString& ref) { return !ref.isEmpty() && isHeld && isHeld(ref); };
  QSet<QString> done;
  for (const QString& ref : refs) {
    if (ref.isEmpty() || done.contains(ref)) continue;
    done.insert(ref);
    // The picture's names: the reference and the other reference of each of its rows.
    const std::vector<MediaRow> rows = mediaRows(x, QStringLiteral("local_ref = ? OR server_ref = ?"), {ref, ref});
    // With a row L/S, passing either L or S gives the set {L, S}. Several rows with the same
    // server reference add all their local names, so the picture is kept if any one of them is in
    // use.
    QSet<QString> names{ref};
    for (const MediaRow& r : rows) {
      names.insert(r.localRef);
      if (r.serverRef && !r.serverRef->isEmpty()) names.insert(*r.serverRef);
    }
    bool named = false;
    for (const QString& n : names) named = named || live.contains(n) || held(n);
    if (named) {
      // Still held, or named again: a release of this device waits or is undone.
      bool stored = false;
      // Being held and being named by live content differ here. Stored content undoes the release,
      // so its time is cleared; a mere hold leaves the time in place for the sweep that follows
      // the last hold.
      for (const QString& n : names) stored = stored || live.contains(n);
      if (stored)
        for (const MediaRow& r : rows)
          if (r.releasedAt) clearRelease(x, r.localRef);
      continue;
    }
    // The list may contain both names of one picture. After L has been handled, S is skipped, so
    // its files are not listed twice.
    done.unite(names);
    // A reference without rows still has its file given up, and counts as an image because no row
    // tells its kind.
    const QString kind = rows.empty() ? QStringLiteral("image") : rows.front().kind;
    for (const MediaRow& r : rows) {
      if (debug)
        *debug << QStringLiteral("[MEDIA] diff 判消失 kind=%1 local=%2 server=%3 currentLocal=[]")
                      .arg(r.kind, r.localRef, r.serverRef.value_or(QStringLiteral("null")));
      // Only a save of this device that let it go deletes the server copy; a picture whose
      // name a text pulled from another device took is this device's copy only.
      if (r.onServer() && r.releasedAt) queueServerDelete(x, *r.serverRef, r.kind);
      x.execute(QStringLiteral("DELETE FROM media_refs WHERE local_ref = ?"), {r.localRef});
    }
    // Covers the passed reference and the other names from its rows, so a file is found whether or
    // not it had been renamed.
    for (const QString& n : names) files.push_back({kind, n});
  }
  return files;
}

}  // namespace app::sync::mediadb
