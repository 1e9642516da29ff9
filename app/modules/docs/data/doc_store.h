#pragma once
// DocStore: the documents module's reads and writes of doc_categories, doc_groups,
// documents and document_details, as synchronous operations over the database
// worker's Executor. DocumentDao runs them on the worker; tests may call them
// directly inside AppDatabase::runSync.
//
// Conventions:
//   - New rows get random UUID v4 ids; times are whole seconds from the clock.
//   - "Stamping" a row writes updated_at = now and sync_state = 1 in the same
//     statement; every write stamps unless its comment says otherwise.
//   - Live categories and groups have no deleted_at; live documents have no
//     deleted_at and status 0; trashed documents have status 2 and no deleted_at.
//   - Updates, moves and renames of an id without a row do nothing.
//   - A write that puts a row into a category, group or parent reads that target inside
//     its own transaction: a document always takes the category of the group it goes
//     into, and nothing goes into a target that is gone (see DocWrite).
//   - Every failure is a db::DbError; the operations documented as one transaction
//     open it themselves, the others write row by row.

#include "app/core/database/executor.h"
#include "app/core/database/tables.h"
#include "common/clock.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace app::docs {

namespace doc_status {
inline constexpr int64_t live = 0;
inline constexpr int64_t trashed = 2;
}  // namespace doc_status

// The built-in category.
inline constexpr const char* kDefaultDocCategoryId = "doc_sys_default";
// The hidden group whose sort places a category's ungrouped documents among its groups.
// It is stored and synchronised like any group but never listed as one.
inline constexpr const char* kUngroupedAnchorName = "__vorlenta_ungrouped__";
// The entity type of document media in media_refs.
inline constexpr const char* kDocumentEntityType = "document";
// The argument error of duplicateDocCategory.
inline constexpr const char* kMissingCategoryMessage = "文档分类不存在";
// The argument error of an add whose group (the parent of a new group, the group of a new
// document) is gone.
inline constexpr const char* kMissingGroupMessage = "分组不存在";

// What a write that names a target did. `skipped`: the row it acts on is absent or no
// longer in the state the write is for, nothing written. `categoryGone` / `groupGone`:
// the category or group to move into has no row or a deletion mark (or, for a group,
// its category is gone); nothing was moved there.
enum class DocWrite { written, skipped, categoryGone, groupGone };

// An insert into a category, group or parent read in the insert's own transaction: the
// new row, or none with the reason (categoryGone, groupGone).
template <class Row>
struct DocInserted {
  std::optional<Row> row;
  DocWrite outcome = DocWrite::written;
};

// The values of a new document (addDocument).
struct NewDocument {
  QString categoryId;
  std::optional<QString> groupId;
  QString title;
  std::optional<QString> icon;
  int64_t priority = 0;
};

// The changes of updateDocument: a value left unset keeps the stored one;
// clearIcon / clearGroup set none whatever icon / groupId say.
struct DocumentChanges {
  std::optional<QString> title;
  std::optional<QString> icon;
  bool clearIcon = false;
  std::optional<int64_t> priority;
  std::optional<QString> categoryId;
  std::optional<QString> groupId;
  bool clearGroup = false;
};

// One local media file released by an erase, named by its reference in its store.
struct DocMediaFile {
  enum class Store { image, attachment };
  Store store = Store::image;
  QString ref;
  friend bool operator==(const DocMediaFile&, const DocMediaFile&) = default;
};
using DocMediaFiles = std::vector<DocMediaFile>;

// A document to copy, with its detail row when it has one.
struct DocCopySource {
  db::Document doc;
  std::optional<db::DocumentDetail> detail;
};

// What a category copy reads before its pictures are cloned.
struct DocCategoryCopySource {
  db::DocCategory category;
  std::vector<db::DocGroup> groups;  // live, by sort ascending
  std::vector<DocCopySource> docs;   // live documents of the category
};

// The picture references ("vorlenta_image" inserts) of a stored body, in order, each
// once; a body that is not a JSON array of objects has none.
QStringList deltaImageRefs(const QString& body);
// The body with each picture reference found in `newRefs` replaced; the text
// unchanged when no reference changed.
QString replaceDeltaImageRefs(const QString& body, const QHash<QString, QString>& newRefs);

class DocStore {
 public:
  DocStore(db::Executor& x, const vorlenta::Clock& clock) : x_(x), clock_(clock) {}

  int64_t nowSec() const { return clock_.nowSeconds(); }
  db::Executor& x() { return x_; }

  // --- reads ---------------------------------------------------------------------
  std::vector<db::DocCategory> categories();  // live, by sort ascending
  std::vector<db::DocGroup> liveGroups();     // all categories, unordered
  std::vector<db::Document> liveDocuments();
  std::vector<db::Document> trashedDocuments();
  std::optional<db::DocumentDetail> getDetail(const QString& docId);
  // The live anchor group of the category.
  std::optional<db::DocGroup> getDocGroupByName(const QString& categoryId);
  // One row by id, whatever its state.
  std::optional<db::DocCategory> getCategory(const QString& id);
  std::optional<db::DocGroup> getGroup(const QString& id);
  std::optional<db::Document> getDocument(const QString& id);
  // A category without a deletion mark.
  bool isLiveCategory(const QString& id);
  // A group without a deletion mark whose category is live too.
  std::optional<db::DocGroup> liveGroup(const QString& id);

  // --- categories ------------------------------------------------------------------
  int64_t nextCategorySort();
  db::DocCategory addDocCategory(const QString& name, const std::optional<QString>& icon);
  // Writes only a live category: one deleted meanwhile stays as its deletion left it.
  // A name or icon left unset (and clearIcon false) keeps the stored one.
  void updateDocCategory(const QString& id, const std::optional<QString>& name, const std::optional<QString>& icon,
                         bool clearIcon);
  // One transaction: the live order is read and rewritten.
  void moveDocCategory(const QString& id, int delta);
  // Row by row; a listed category deleted meanwhile is left out.
  void reorderDocCategories(const QStringList& ids);
  // One transaction: every document of the category (any state) is erased, its groups
  // and their descendants and the category become tombstones. Bodies and media stay.
  void deleteDocCategory(const QString& id);
  // Reads what a copy needs; throws std::invalid_argument(kMissingCategoryMessage)
  // when the category does not exist.
  DocCategoryCopySource readCategoryCopy(const QString& id);
  // One transaction: inserts the copy " 副本" with the groups (nesting rebuilt) and the
  // documents; `bodies` maps a source document id to its copy's body (pictures
  // already cloned). Answers the new category and the ids of the copied documents;
  // none, and nothing written, when the source category is gone by now.
  std::optional<db::DocCategory> insertCategoryCopy(const DocCategoryCopySource& src, const QHash<QString, QString>& bodies,
                                     QStringList* copiedDocIds = nullptr);

  // --- groups ----------------------------------------------------------------------
  int64_t nextGroupSort(const QString& categoryId, const std::optional<QString>& parentId);
  // One transaction each. Under a parent the group goes into the parent's stored
  // category; nothing is inserted under a parent or into a category that is gone.
  DocInserted<db::DocGroup> addDocGroup(const QString& categoryId, const QString& name,
                                        const std::optional<QString>& parentId);
  DocInserted<db::DocGroup> addDocGroupAt(const QString& categoryId, const QString& name,
                                          const std::optional<QString>& beforeGroupId,
                                          const std::optional<QString>& parentId);
  // Renames only a live group.
  void updateDocGroup(const QString& id, const QString& name);
  // One transaction: the siblings are read and renumbered.
  void moveDocGroup(const QString& id, int delta);
  // One transaction, then the target level is renumbered. With a parent the group goes
  // into the parent's stored category, whatever `targetCategoryId` says. Skipped (and
  // nothing written) when the group is absent or deleted or the move would make it its
  // own ancestor; groupGone when the parent is gone, categoryGone when the category is.
  DocWrite moveDocGroupTo(const QString& id, const std::optional<QString>& targetCategoryId,
                          const std::optional<QString>& parentId);
  // Deletes the group's subtree and erases or moves its documents; a move target that
  // is deleted, missing or inside the subtree makes them ungrouped instead.
  void deleteDocGroup(const QString& id, bool deleteDocs, const std::optional<QString>& moveToGroupId);

  // --- documents -------------------------------------------------------------------
  // One transaction. In a group the document takes the group's stored category; nothing
  // is inserted into a group or category that is gone.
  DocInserted<db::Document> addDocument(const NewDocument& doc);
  // One transaction. A group to go into gives the document that group's stored category
  // as well; a category or group that is gone leaves category and group as they are
  // (answered as categoryGone / groupGone) while the other changes are written.
  DocWrite updateDocument(const QString& id, const DocumentChanges& changes);
  // A move of a document that is not erased: updateDocument's category and group
  // changes; skipped when the document is absent or erased.
  DocWrite moveDocument(const QString& id, const DocumentChanges& changes);
  // Only a document that is not erased.
  void trashDocument(const QString& id);
  // Any state back to live (one transaction). A document whose group lives takes the
  // group's category: a group moved while the document was in the trash took its live
  // documents along, not this one.
  void restoreDocument(const QString& id);
  // restoreDocument for a document still in the trash; false (nothing written) for one
  // that is live or erased by now.
  bool restoreTrashedDocument(const QString& id);
  void toggleDocPin(const QString& id, bool pinned);
  // One transaction, one write per document. A target group gives its stored category;
  // nothing moves when the target group (groupGone) or category (categoryGone) is gone.
  DocWrite moveUngroupedDocuments(const QString& categoryId, const std::optional<QString>& targetCategoryId,
                                  const std::optional<QString>& targetGroupId);
  void saveDetail(const QString& docId, const QString& attachments, const QString& body);
  std::optional<DocCopySource> readCopySource(const QString& id);
  // Inserts a copy of the document into the category and group with `body` as its
  // detail (when the source had one); answers the new document.
  db::Document insertDocumentCopy(const DocCopySource& src, const QString& categoryId,
                                  const std::optional<QString>& groupId, const QString& body);
  // One transaction: a copy of the document as it is stored now (its category and
  // group, ungrouped when its group is gone) with `body` and src's detail stamp. None,
  // and nothing written, when the source is absent or erased or its category is gone.
  std::optional<db::Document> duplicateDocument(const DocCopySource& src, const QString& body);
  // One transaction: removes the body's pictures, the document's media rows (queueing
  // for deletion the server copies the stored body names or a save of this device
  // released) and its detail, and leaves a tombstone. A file or server copy that another
  // owner still references is kept. Answers the local files to delete once the
  // transaction committed.
  DocMediaFiles permanentlyDeleteDocument(const QString& id);
  // permanentlyDeleteDocument for a document still in the trash (read in the same
  // transaction); none, and nothing erased, for one that is live or erased by now.
  std::optional<DocMediaFiles> purgeTrashedDocument(const QString& id);
  QStringList trashedDocumentIds();

 private:
  // The roots and every group below them (any state, or only live ones), each once.
  QStringList groupSubtree(const QStringList& roots, bool liveOnly);
  // The category a new group of (categoryId, parentId) goes into: the parent's stored
  // one under a parent; none with the reason when the parent or category is gone.
  std::optional<QString> groupInsertCategory(const QString& categoryId, const std::optional<QString>& parentId,
                                             DocWrite& outcome);
  bool referencedElsewhere(const QString& ref, const QString& docId);
  void stampDocument(const QString& id, int64_t now);
  void writeRestore(const db::Document& doc);

  db::Executor& x_;
  const vorlenta::Clock& clock_;
};

}  // namespace app::docs
