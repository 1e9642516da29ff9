/*
 * Reads and writes document categories, groups, documents and their bodies through one database
 * executor. Deletion is soft for the first three: the row stays as a tombstone with deleted_at
 * set, while edits write updated_at and sync_state = 1. Inserts and moves into a group look the
 * group up in the transaction that writes, take the category it has now, and report a vanished
 * target through DocWrite. Copying has two steps, reading a source and later inserting it with
 * bodies the caller supplies. Purging a document returns the media files that no other checked row
 * names and touches no file itself.
 */
#include "app/modules/docs/data/doc_store.h"

#include "app/core/database/group_move_target.h"
#include "app/core/sync/media_release.h"

#include "common/json.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace app::docs {

using db::DocCategoriesCompanion;
using db::DocCategoriesTable;
using db::DocCategory;
using db::DocGroup;
using db::DocGroupsCompanion;
using db::DocGroupsTable;
using db::Document;
using db::DocumentDetail;
using db::DocumentDetailsTable;
using db::DocumentsCompanion;
using db::DocumentsTable;

namespace {

const QString kById = QStringLiteral("id = ?");
// Trashed documents pass this filter as well, because trashing changes status and leaves
// deleted_at null; queries for documents add their own status condition.
const QString kLive = QStringLiteral("deleted_at IS NULL");
// Makes an update of a tombstone match no row, so a late edit neither changes it nor marks it for
// sync again.
const QString kByIdLive = QStringLiteral("id = ? AND deleted_at IS NULL");

QString newRowId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Adds the edit time and the sync mark to a partial update, the same pair that raw statements such
// as the one in stampDocument write by hand.
template <class C>
void stamp(C& c, int64_t now) {
  c.updatedAt = now;
  c.syncState = int64_t{1};
}

// The operations of a stored body when it is a JSON array of objects.
std::optional<vorlenta::json::Json> parseDeltaOps(const QString& body) {
  // The view given to the parser points into this array, so the array has to live until parse
  // returns.
  const QByteArray utf8 = body.toUtf8();
  auto doc = vorlenta::json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!doc || !doc->is_array()) return std::nullopt;
  // One element that is not an object rejects the whole body, which lets the callers use find on
  // an op without testing its type.
  for (const auto& op : *doc)
    if (!op.is_object()) return std::nullopt;
  return doc;
}

// Key inside an op's insert object whose string value is the image reference. Reading and
// replacing share it, so both address the same ops.
const char* const kImageKey = "vorlenta_image";

}  // namespace

// Walks the ops in order and keeps the first occurrence of a reference: a body with images a, b, a
// yields a, b. A body that is not an array of objects yields an empty list.
QStringList deltaImageRefs(const QString& body) {
  QStringList refs;
  auto ops = parseDeltaOps(body);
  if (!ops) return refs;
  for (const auto& op : *ops) {
    auto it = op.find("insert");
    // A text op has a string as its insert value, so the type is tested before looking for the
    // image key inside it.
    if (it == op.end() || !it->is_object()) continue;
    auto img = it->find(kImageKey);
    if (img == it->end() || !img->is_string()) continue;
    const QString ref = QString::fromStdString(img->get<std::string>());
    if (!refs.contains(ref)) refs << ref;
  }
  return refs;
}

// Replaces references by exact match and leaves those without an entry in newRefs alone: with a
// mapped to x, a body with images a and b comes out with x and b.
QString replaceDeltaImageRefs(const QString& body, const QHash<QString, QString>& newRefs) {
  auto ops = parseDeltaOps(body);
  if (!ops || newRefs.isEmpty()) return body;
  bool changed = false;
  for (auto& op : *ops) {
    auto it = op.find("insert");
    if (it == op.end() || !it->is_object()) continue;
    auto img = it->find(kImageKey);
    if (img == it->end() || !img->is_string()) continue;
    const auto found = newRefs.constFind(QString::fromStdString(img->get<std::string>()));
    if (found == newRefs.constEnd()) continue;
    *img = found.value().toStdString();
    changed = true;
  }
  // Without a match the input itself goes back, since writing the parsed JSON out again could
  // change its spacing although no reference changed.
  return changed ? QString::fromStdString(ops->dump()) : body;
}

// --- reads -------------------------------------------------------------------------

std::vector<DocCategory> DocStore::categories() {
  return x_.selectRows<DocCategoriesTable>(kLive, {}, QStringLiteral("sort ASC"));
}
std::vector<DocGroup> DocStore::liveGroups() { return x_.selectRows<DocGroupsTable>(kLive); }
// Both conditions are needed: a trashed document still has a null deleted_at, and an erased one
// has its status set back to 0.
std::vector<Document> DocStore::liveDocuments() {
  return x_.selectRows<DocumentsTable>(QStringLiteral("deleted_at IS NULL AND status = 0"));
}
std::vector<Document> DocStore::trashedDocuments() {
  return x_.selectRows<DocumentsTable>(QStringLiteral("deleted_at IS NULL AND status = 2"));
}
// Looks up the body without checking the document row. An empty result means that no body row
// exists, which the copy code keeps apart from a body that is blank.
std::optional<DocumentDetail> DocStore::getDetail(const QString& docId) {
  return x_.selectRow<DocumentDetailsTable>(QStringLiteral("doc_id = ?"), {docId});
}
// Takes just the category; the name searched for is the fixed kUngroupedAnchorName.
std::optional<DocGroup> DocStore::getDocGroupByName(const QString& categoryId) {
  return x_.selectRow<DocGroupsTable>(QStringLiteral("category_id = ? AND name = ? AND deleted_at IS NULL"),
                                      {categoryId, QString::fromUtf8(kUngroupedAnchorName)});
}
// This lookup and the two below also return tombstones, so a caller that needs a live row tests
// deletedAt or goes through isLiveCategory or liveGroup.
std::optional<DocCategory> DocStore::getCategory(const QString& id) {
  return x_.selectRow<DocCategoriesTable>(kById, {id});
}
std::optional<DocGroup> DocStore::getGroup(const QString& id) { return x_.selectRow<DocGroupsTable>(kById, {id}); }
std::optional<Document> DocStore::getDocument(const QString& id) {
  return x_.selectRow<DocumentsTable>(kById, {id});
}
bool DocStore::isLiveCategory(const QString& id) {
  const auto c = getCategory(id);
  return c && !c->deletedAt;
}
// Demands a live category too, because a group without a deletion mark of its own can still point
// at a deleted or absent category. Its parent groups are not checked.
std::optional<DocGroup> DocStore::liveGroup(const QString& id) {
  auto g = getGroup(id);
  if (!g || g->deletedAt || !isLiveCategory(g->categoryId)) return std::nullopt;
  return g;
}

// --- categories ----------------------------------------------------------------------

int64_t DocStore::nextCategorySort() {
  auto m = x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM doc_categories WHERE deleted_at IS NULL"));
  // An absent maximum gives 0. Live sorts 0, 1 and 4 give 5, as gaps are not filled.
  return m ? *m + 1 : 0;
}

DocCategory DocStore::addDocCategory(const QString& name, const std::optional<QString>& icon) {
  const int64_t sort = nextCategorySort();
  const int64_t now = nowSec();
  DocCategoriesCompanion c;
  c.id = newRowId();
  c.name = name;
  c.icon = icon;
  c.isSystem = false;
  c.sort = sort;
  c.createdAt = now;
  c.updatedAt = now;
  return x_.insertReturning(DocCategoriesCompanion::insert(c));
}

void DocStore::updateDocCategory(const QString& id, const std::optional<QString>& name,
                                 const std::optional<QString>& icon, bool clearIcon) {
  DocCategoriesCompanion c;
  if (name) c.name = *name;
  // The empty optional writes NULL, whereas a field that is not assigned stays out of the update.
  // So clearIcon wins over a new icon, and passing neither keeps the stored one.
  if (clearIcon) c.icon = std::optional<QString>();
  else if (icon) c.icon = icon;
  stamp(c, nowSec());
  // A category deleted meanwhile stays a tombstone.
  x_.update(c, kByIdLive, {id});
}

void DocStore::moveDocCategory(const QString& id, int delta) {
  // The order is read in the transaction that writes it.
  x_.transaction([&] {
    QStringList ids;
    for (const auto& c : categories()) ids << c.id;
    const qsizetype i = ids.indexOf(id);
    // An id that is not in the live list, such as a category deleted meanwhile, leaves the order
    // as it is.
    if (i < 0) return;
    // delta counts places, not sort values: in A, B, C moving A by 2 gives B, C, A. A move beyond
    // either end is dropped, not cut down to the last possible place.
    const qsizetype j = i + delta;
    if (j < 0 || j >= ids.size()) return;
    ids.move(i, j);
    reorderDocCategories(ids);
  });
}

// Stores the list index as the sort, starting at 0, and opens no transaction of its own. A deleted
// id matches no row but still uses up its number: for A, deleted, C the result is A = 0 and C = 2.
void DocStore::reorderDocCategories(const QStringList& ids) {
  const int64_t now = nowSec();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    DocCategoriesCompanion c;
    c.sort = int64_t(i);
    stamp(c, now);
    x_.update(c, kByIdLive, {ids[i]});
  }
}

// Loads the parent links once and walks them in memory from the roots. The result includes the
// roots themselves, even one without a row, and holds no id twice; callers should not rely on its
// order beyond that.
QStringList DocStore::groupSubtree(const QStringList& roots, bool liveOnly) {
  QHash<QString, QStringList> children;
  // With liveOnly the walk ends at a deleted group: for R > D > L with D deleted, the link from R
  // to D is not loaded, so L is left out although it is live itself.
  x_.forEachRow(liveOnly ? QStringLiteral("SELECT id, parent_id FROM doc_groups"
                                          " WHERE deleted_at IS NULL AND parent_id IS NOT NULL")
                         : QStringLiteral("SELECT id, parent_id FROM doc_groups WHERE parent_id IS NOT NULL"),
                {}, [&](const db::StatementRow& r) { children[r.text(1)] << r.text(0); });
  QStringList out;
  QSet<QString> seen;
  QStringList work = roots;
  while (!work.isEmpty()) {
    const QString g = work.takeLast();
    // Ends the walk when the parent links form a cycle, and drops a root that was already reached
    // from another root.
    if (seen.contains(g)) continue;
    seen.insert(g);
    out << g;
    work << children.value(g);
  }
  return out;
}

// Rows that already carry a deletion mark keep it as it is in the deletes below:
// stamping a tombstone again would push it once more.
void DocStore::deleteDocCategory(const QString& id) {
  const int64_t now = nowSec();
  x_.transaction([&] {
    // Deleted already (a pull brought the same deletion while it was being confirmed).
    const auto cat = getCategory(id);
    if (cat && cat->deletedAt) return;
    QStringList roots;
    x_.forEachRow(QStringLiteral("SELECT id FROM doc_groups WHERE category_id = ?"), {id},
                  [&](const db::StatementRow& r) { roots << r.text(0); });
    // Neither the query for the roots nor this walk skips deleted groups, so a live group below a
    // deleted one gets its mark too.
    const QStringList groups = groupSubtree(roots, false);
    // Trashed documents are erased along with the live ones, since the condition tests deleted_at
    // alone; status 0 takes them out of the trash.
    x_.execute(QStringLiteral("UPDATE documents SET status = 0, deleted_at = ?, updated_at = ?, sync_state = 1"
                              " WHERE category_id = ? AND deleted_at IS NULL"),
               {now, now, id});
    for (const QString& g : groups)
      x_.execute(QStringLiteral("UPDATE doc_groups SET deleted_at = ?, updated_at = ?, sync_state = 1"
                                " WHERE id = ? AND deleted_at IS NULL"),
                 {now, now, g});
    // Needs no condition on deleted_at, because a category that already has the mark returned
    // above.
    x_.execute(QStringLiteral("UPDATE doc_categories SET deleted_at = ?, updated_at = ?, sync_state = 1 WHERE id = ?"),
               {now, now, id});
  });
}

// Collects the category, its live groups and its untrashed documents with their bodies, and writes
// nothing. A category without a row throws std::invalid_argument; one with a deletion mark is
// still read here and turned down later by insertCategoryCopy.
DocCategoryCopySource DocStore::readCategoryCopy(const QString& id) {
  auto cat = getCategory(id);
  if (!cat) throw std::invalid_argument(kMissingCategoryMessage);
  DocCategoryCopySource src;
  src.category = *cat;
  src.groups = x_.selectRows<DocGroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {id},
                                             QStringLiteral("sort ASC"));
  for (auto& d : x_.selectRows<DocumentsTable>(
           QStringLiteral("category_id = ? AND deleted_at IS NULL AND status = 0"), {id})) {
    DocCopySource s{std::move(d), std::nullopt};
    // The document was moved into s on the line above, so its id has to be read from there and not
    // from d.
    s.detail = getDetail(s.doc.id);
    src.docs.push_back(std::move(s));
  }
  return src;
}

// Builds the copy under new ids in one transaction, and returns nothing when the source category
// was deleted after it was read. `bodies` maps an original document id to the body to store; an
// original without an entry keeps the body read with it. copiedDocIds may be null.
std::optional<DocCategory> DocStore::insertCategoryCopy(const DocCategoryCopySource& src,
                                                        const QHash<QString, QString>& bodies,
                                                        QStringList* copiedDocIds) {
  const int64_t now = nowSec();
  const QString newId = newRowId();
  return x_.transaction([&]() -> std::optional<DocCategory> {
    if (!isLiveCategory(src.category.id)) return std::nullopt;
    DocCategoriesCompanion c;
    c.id = newId;
    c.name = src.category.name + QStringLiteral(" 副本");
    c.icon = src.category.icon;
    c.isSystem = false;
    c.sort = nextCategorySort();
    c.createdAt = now;
    c.updatedAt = now;
    DocCategory inserted = x_.insertReturning(DocCategoriesCompanion::insert(c));
    QHash<QString, QString> groupIds;
    for (const DocGroup& g : src.groups) {
      DocGroupsCompanion gc;
      gc.id = newRowId();
      gc.categoryId = newId;
      gc.name = g.name;
      gc.sort = g.sort;
      // The first pass inserts the groups without a parent: a parent can come later in the list,
      // and its new id is not known until it has been inserted.
      gc.parentId = std::optional<QString>();
      gc.createdAt = now;
      gc.updatedAt = now;
      x_.insert(DocGroupsCompanion::insert(gc));
      groupIds.insert(g.id, gc.id.get());
    }
    for (const DocGroup& g : src.groups) {
      // A group whose parent was not among the groups read stays at the top level of the copy.
      if (!g.parentId || !groupIds.contains(*g.parentId)) continue;
      // The copies are new and already marked: only the parent changes.
      x_.execute(QStringLiteral("UPDATE doc_groups SET parent_id = ? WHERE id = ?"),
                 {groupIds.value(*g.parentId), groupIds.value(g.id)});
    }
    for (const DocCopySource& d : src.docs) {
      std::optional<QString> group;
      // Translates the old group id to the new one; a document whose group was not copied becomes
      // ungrouped.
      if (d.doc.groupId && groupIds.contains(*d.doc.groupId)) group = groupIds.value(*d.doc.groupId);
      // For a source without a body row the blank string goes unused, because insertDocumentCopy
      // then writes no body row either.
      const QString body = d.detail ? bodies.value(d.doc.id, d.detail->detail) : QString();
      const Document copy = insertDocumentCopy(d, newId, group, body);
      if (copiedDocIds) *copiedDocIds << copy.id;
    }
    return inserted;
  });
}

// --- groups --------------------------------------------------------------------------

int64_t DocStore::nextGroupSort(const QString& categoryId, const std::optional<QString>& parentId) {
  // The two cases need separate SQL, since comparing parent_id with NULL by = matches no row and
  // top-level groups have to be found with IS NULL.
  std::optional<int64_t> m;
  if (parentId)
    m = x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM doc_groups WHERE deleted_at IS NULL"
                                               " AND category_id = ? AND parent_id = ?"),
                                {categoryId, *parentId});
  else
    m = x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM doc_groups WHERE deleted_at IS NULL"
                                               " AND category_id = ? AND parent_id IS NULL"),
                                {categoryId});
  // Groups are numbered from 1 within their parent, unlike categories, which start at 0: an empty
  // level gives 1, and sorts 1 and 2 give 3.
  return m ? *m + 1 : 1;
}

namespace {
// Lists the level within which a group is ordered: live groups of the same category and the same
// parent, where an empty parentId means the top level.
std::vector<DocGroup> siblingsOf(db::Executor& x, const QString& categoryId, const std::optional<QString>& parentId) {
  if (parentId)
    return x.selectRows<DocGroupsTable>(
        QStringLiteral("deleted_at IS NULL AND category_id = ? AND parent_id = ?"), {categoryId, *parentId},
        QStringLiteral("sort ASC"));
  return x.selectRows<DocGroupsTable>(QStringLiteral("deleted_at IS NULL AND category_id = ? AND parent_id IS NULL"),
                                      {categoryId}, QStringLiteral("sort ASC"));
}
}  // namespace

// Settles which category a new group belongs to. The stored category of the parent wins over
// categoryId, so a caller that still shows the parent in its former place does not split the two.
// An empty result comes with the reason in outcome; on success outcome is left untouched. Callers
// run it inside their writing transaction.
std::optional<QString> DocStore::groupInsertCategory(const QString& categoryId,
                                                     const std::optional<QString>& parentId, DocWrite& outcome) {
  QString category = categoryId;
  if (parentId) {
    const auto parent = liveGroup(*parentId);
    if (!parent) {
      outcome = DocWrite::groupGone;
      return std::nullopt;
    }
    category = parent->categoryId;
  }
  if (!isLiveCategory(category)) {
    outcome = DocWrite::categoryGone;
    return std::nullopt;
  }
  return category;
}

DocInserted<DocGroup> DocStore::addDocGroup(const QString& categoryId, const QString& name,
                                            const std::optional<QString>& parentId) {
  const int64_t now = nowSec();
  return x_.transaction([&] {
    DocInserted<DocGroup> out;
    const auto category = groupInsertCategory(categoryId, parentId, out.outcome);
    // Returns before a row is inserted; groupInsertCategory has already put the reason into
    // out.outcome.
    if (!category) return out;
    DocGroupsCompanion g;
    g.id = newRowId();
    g.categoryId = *category;
    g.name = name;
    g.parentId = parentId;
    g.sort = nextGroupSort(*category, parentId);
    g.createdAt = now;
    g.updatedAt = now;
    out.row = x_.insertReturning(DocGroupsCompanion::insert(g));
    return out;
  });
}

// Inserts in front of beforeGroupId, or at the end when that id is empty or is not a live sibling
// on the target level.
DocInserted<DocGroup> DocStore::addDocGroupAt(const QString& categoryId, const QString& name,
                                              const std::optional<QString>& beforeGroupId,
                                              const std::optional<QString>& parentId) {
  const int64_t now = nowSec();
  return x_.transaction([&] {
    DocInserted<DocGroup> out;
    const auto category = groupInsertCategory(categoryId, parentId, out.outcome);
    if (!category) return out;
    const auto siblings = siblingsOf(x_, *category, parentId);
    // The siblings are ordered by sort, so the last one has the highest number.
    int64_t sort = siblings.empty() ? 1 : siblings.back().sort + 1;
    if (beforeGroupId) {
      auto it = std::find_if(siblings.begin(), siblings.end(), [&](const DocGroup& g) { return g.id == *beforeGroupId; });
      if (it != siblings.end()) {
        sort = it->sort;
        for (const DocGroup& s : siblings) {
          // Siblings from the insertion point on move up by one. With A = 1, B = 2, C = 3,
          // inserting before B gives the new group 2, B 3 and C 4; A is not written and so is not
          // marked for sync.
          if (s.sort < sort) continue;
          DocGroupsCompanion c;
          c.sort = s.sort + 1;
          stamp(c, now);
          x_.update(c, kById, {s.id});
        }
      }
    }
    DocGroupsCompanion g;
    g.id = newRowId();
    g.categoryId = *category;
    g.name = name;
    g.parentId = parentId;
    g.sort = sort;
    g.createdAt = now;
    g.updatedAt = now;
    out.row = x_.insertReturning(DocGroupsCompanion::insert(g));
    return out;
  });
}

void DocStore::updateDocGroup(const QString& id, const QString& name) {
  DocGroupsCompanion c;
  c.name = name;
  stamp(c, nowSec());
  // A group deleted meanwhile stays a tombstone.
  x_.update(c, kByIdLive, {id});
}

void DocStore::moveDocGroup(const QString& id, int delta) {
  const int64_t now = nowSec();
  // The siblings are read in the transaction that renumbers them.
  x_.transaction([&] {
    auto g = getGroup(id);
    if (!g) return;
    const auto siblings = siblingsOf(x_, g->categoryId, g->parentId);
    QStringList ids;
    for (const auto& s : siblings) ids << s.id;
    const qsizetype i = ids.indexOf(id);
    // A deleted group is not among its live siblings, so this test also ends a move of a group
    // that was deleted meanwhile.
    if (i < 0) return;
    const qsizetype j = i + delta;
    if (j < 0 || j >= ids.size()) return;
    ids.move(i, j);
    for (qsizetype k = 0; k < ids.size(); ++k) {
      DocGroupsCompanion c;
      // Renumbers the whole level from 1, so sorts 1, 4, 4 become 1, 2, 3. Exchanging just the two
      // numbers concerned would do nothing where they are equal.
      c.sort = int64_t(k + 1);
      stamp(c, now);
      x_.update(c, kById, {ids[k]});
    }
  });
}

// Moves a group together with its live descendants and their documents. The parent's stored
// category overrides targetCategoryId; without a parent the group goes to the top level of the
// target category, or of its own when none is given.
DocWrite DocStore::moveDocGroupTo(const QString& id, const std::optional<QString>& targetCategoryId,
                                  const std::optional<QString>& parentId) {
  const int64_t now = nowSec();
  QString category;
  const DocWrite outcome = x_.transaction([&]() -> DocWrite {
    auto g = getGroup(id);
    if (!g || g->deletedAt) return DocWrite::skipped;
    category = targetCategoryId.value_or(g->categoryId);
    if (parentId) {
      // A group never becomes its own ancestor; the walk stops at a cycle in the data.
      QSet<QString> seen;
      std::optional<QString> cur = parentId;
      while (cur && !seen.contains(*cur)) {
        // The walk begins at the new parent itself, so this turns down a group as its own parent
        // as well as a place under one of its descendants.
        if (*cur == id) return DocWrite::skipped;
        seen.insert(*cur);
        auto row = getGroup(*cur);
        cur = row ? row->parentId : std::nullopt;
      }
      // The parent as it is stored now: gone, nothing moves; moved elsewhere, the group
      // follows it into its category.
      auto parent = getGroup(*parentId);
      if (!parent || parent->deletedAt) return DocWrite::groupGone;
      category = parent->categoryId;
    }
    if (!isLiveCategory(category)) return DocWrite::categoryGone;
    // The list contains the group itself, so the loop below changes its category together with
    // that of its descendants.
    const QStringList subtree = groupSubtree({id}, true);
    for (const QString& s : subtree)
      x_.execute(QStringLiteral("UPDATE doc_groups SET category_id = ?, updated_at = ?, sync_state = 1 WHERE id = ?"),
                 {category, now, s});
    // Just the moved group gets a new parent; its descendants keep their links and follow it.
    x_.execute(QStringLiteral("UPDATE doc_groups SET parent_id = ?, updated_at = ?, sync_state = 1 WHERE id = ?"),
               {parentId, now, id});
    // Trashed documents keep their former category here; writeRestore brings it in line with the
    // group when they come back.
    for (const QString& s : subtree)
      x_.execute(QStringLiteral("UPDATE documents SET category_id = ?, updated_at = ?, sync_state = 1"
                                " WHERE group_id = ? AND deleted_at IS NULL AND status = 0"),
                 {category, now, s});
    return DocWrite::written;
  });
  if (outcome != DocWrite::written) return outcome;
  const auto level = siblingsOf(x_, category, parentId);
  for (size_t k = 0; k < level.size(); ++k) {
    DocGroupsCompanion c;
    c.sort = int64_t(k + 1);
    stamp(c, now);
    x_.update(c, kById, {level[k].id});
  }
  return outcome;
}

void DocStore::deleteDocGroup(const QString& id, bool deleteDocs, const std::optional<QString>& moveToGroupId) {
  const int64_t now = nowSec();
  x_.transaction([&] {
    // Deleted already (by a pull while the dialog was open): its documents went with
    // that deletion.
    const auto group = getGroup(id);
    if (group && group->deletedAt) return;
    // Deleted subgroups are walked as well, so live groups and documents below them are handled
    // with the rest.
    const QStringList subtree = groupSubtree({id}, false);
    const std::optional<QString> target =
        db::groupMoveTarget(moveToGroupId, subtree, [this](const QString& g) { return getGroup(g); });
    // Neither branch tests status, so trashed documents are erased or moved like the others. An
    // empty target writes NULL to group_id, which leaves the documents ungrouped.
    for (const QString& g : subtree) {
      if (deleteDocs)
        x_.execute(QStringLiteral("UPDATE documents SET status = 0, deleted_at = ?, updated_at = ?, sync_state = 1"
                                  " WHERE group_id = ? AND deleted_at IS NULL"),
                   {now, now, g});
      else
        x_.execute(QStringLiteral("UPDATE documents SET group_id = ?, updated_at = ?, sync_state = 1"
                                  " WHERE group_id = ? AND deleted_at IS NULL"),
                   {target, now, g});
    }
    for (const QString& g : subtree)
      x_.execute(QStringLiteral("UPDATE doc_groups SET deleted_at = ?, updated_at = ?, sync_state = 1"
                                " WHERE id = ? AND deleted_at IS NULL"),
                 {now, now, g});
  });
}

// --- documents -----------------------------------------------------------------------

DocInserted<Document> DocStore::addDocument(const NewDocument& d) {
  const int64_t now = nowSec();
  return x_.transaction([&] {
    DocInserted<Document> out;
    QString category = d.categoryId;
    if (d.groupId) {
      const auto g = liveGroup(*d.groupId);
      if (!g) {
        out.outcome = DocWrite::groupGone;
        return out;
      }
      // The group decides the category: if it moved from X to Y after the caller read it, the
      // document is stored in Y although d.categoryId still says X.
      category = g->categoryId;
    }
    if (!isLiveCategory(category)) {
      out.outcome = DocWrite::categoryGone;
      return out;
    }
    DocumentsCompanion c;
    c.id = newRowId();
    c.title = d.title;
    c.icon = d.icon;
    c.priority = d.priority;
    c.categoryId = category;
    c.groupId = d.groupId;
    c.isPinned = false;
    c.status = doc_status::live;
    c.createdAt = now;
    c.updatedAt = now;
    out.row = x_.insertReturning(DocumentsCompanion::insert(c));
    return out;
  });
}

// Writes the given changes in one update. A failed change of place does not hold back the others:
// with a new title and a group that is gone, the title is saved and groupGone is returned.
DocWrite DocStore::updateDocument(const QString& id, const DocumentChanges& ch) {
  return x_.transaction([&]() -> DocWrite {
    const auto stored = getDocument(id);
    if (!stored || stored->deletedAt) return DocWrite::skipped;  // erased elsewhere: stays as it is
    DocumentsCompanion c;
    if (ch.title) c.title = *ch.title;
    if (ch.clearIcon) c.icon = std::optional<QString>();
    else if (ch.icon) c.icon = ch.icon;
    if (ch.priority) c.priority = *ch.priority;
    const bool other = ch.title || ch.clearIcon || ch.icon || ch.priority;
    DocWrite outcome = DocWrite::written;
    // Order of precedence for the place: clearGroup beats groupId, and a groupId in effect makes
    // categoryId irrelevant, because the group brings its own category.
    if (!ch.clearGroup && ch.groupId) {
      // The group as it is stored now, with its category: a document listed under a
      // group of another category would be in no view.
      if (auto g = liveGroup(*ch.groupId)) {
        c.groupId = std::optional<QString>(g->id);
        c.categoryId = g->categoryId;
      } else {
        outcome = DocWrite::groupGone;
      }
    } else if (ch.categoryId && !isLiveCategory(*ch.categoryId)) {
      outcome = DocWrite::categoryGone;
    } else {
      if (ch.categoryId) c.categoryId = *ch.categoryId;
      if (ch.clearGroup) c.groupId = std::optional<QString>();
    }
    // With nothing else to save, a failed move returns before the stamp, so the document is not
    // marked as changed without a change.
    if (outcome != DocWrite::written && !other) return outcome;
    stamp(c, nowSec());
    x_.update(c, kById, {id});
    return outcome;
  });
}

DocWrite DocStore::moveDocument(const QString& id, const DocumentChanges& changes) {
  return x_.transaction([&] {
    const auto d = getDocument(id);
    if (!d || d->deletedAt) return DocWrite::skipped;
    // updateDocument opens a transaction inside this one, so the executor has to accept nested
    // transactions.
    return updateDocument(id, changes);
  });
}

void DocStore::trashDocument(const QString& id) {
  DocumentsCompanion c;
  // Trashing changes the status alone. Group, category, body and media rows stay, so a restore
  // finds them in place.
  c.status = doc_status::trashed;
  stamp(c, nowSec());
  // A document erased meanwhile stays erased.
  x_.update(c, kByIdLive, {id});
}

void DocStore::writeRestore(const Document& d) {
  DocumentsCompanion c;
  c.status = doc_status::live;
  c.deletedAt = std::optional<int64_t>();
  if (d.groupId) {
    // The group can move to another category while the document lies in the trash. If the document
    // says X and its live group now says Y, the document is restored into Y.
    if (auto g = liveGroup(*d.groupId); g && g->categoryId != d.categoryId) c.categoryId = g->categoryId;
  }
  stamp(c, nowSec());
  x_.update(c, kById, {d.id});
}

// Applies to a document in whatever state it is stored; an unknown id does nothing.
// restoreTrashedDocument is the variant that checks the state first.
void DocStore::restoreDocument(const QString& id) {
  x_.transaction([&] {
    if (const auto d = getDocument(id)) writeRestore(*d);
  });
}

// Answers false, with nothing written, when the document is missing, erased or no longer in the
// trash. The test and the write share a transaction, so the state cannot change between them.
bool DocStore::restoreTrashedDocument(const QString& id) {
  return x_.transaction([&] {
    const auto d = getDocument(id);
    if (!d || d->deletedAt || d->status != doc_status::trashed) return false;
    writeRestore(*d);
    return true;
  });
}

// Sets the pin to the given value instead of flipping the stored one, so a repeated call ends in
// the same state.
void DocStore::toggleDocPin(const QString& id, bool pinned) {
  DocumentsCompanion c;
  c.isPinned = pinned;
  stamp(c, nowSec());
  // A document erased meanwhile stays erased.
  x_.update(c, kByIdLive, {id});
}

// Moves the untrashed documents of a category that have no group. A target group brings its own
// stored category; without one the documents stay ungrouped in the target category. Having no
// document to move also counts as written.
DocWrite DocStore::moveUngroupedDocuments(const QString& categoryId, const std::optional<QString>& targetCategoryId,
                                          const std::optional<QString>& targetGroupId) {
  const int64_t now = nowSec();
  return x_.transaction([&]() -> DocWrite {
    QString category = targetCategoryId.value_or(categoryId);
    if (targetGroupId) {
      const auto g = liveGroup(*targetGroupId);
      if (!g) return DocWrite::groupGone;
      category = g->categoryId;
    } else if (!isLiveCategory(category)) {
      return DocWrite::categoryGone;
    }
    // The ids are gathered first and updated afterwards, because the updates change the very
    // columns that the query filters on.
    QStringList ids;
    x_.forEachRow(QStringLiteral("SELECT id FROM documents WHERE category_id = ? AND group_id IS NULL"
                                 " AND deleted_at IS NULL AND status = 0"),
                  {categoryId}, [&](const db::StatementRow& r) { ids << r.text(0); });
    for (const QString& d : ids) {
      DocumentsCompanion c;
      c.categoryId = category;
      c.groupId = targetGroupId;
      stamp(c, now);
      x_.update(c, kById, {d});
    }
    return DocWrite::written;
  });
}

// The body lives in a row of its own, so without this a saved body would leave the document's
// updated_at and sync_state as they were.
void DocStore::stampDocument(const QString& id, int64_t now) {
  x_.execute(QStringLiteral("UPDATE documents SET updated_at = ?, sync_state = 1 WHERE id = ?"), {now, id});
}

void DocStore::saveDetail(const QString& docId, const QString& attachments, const QString& body) {
  x_.transaction([&] {
    // The body of a document erased meanwhile is not written: it would outlive it.
    const auto d = getDocument(docId);
    if (!d || d->deletedAt) return;
    const int64_t now = nowSec();
    DocumentDetail row{docId, body, attachments, now};
    // Covers the first save and later ones alike. The row is replaced whole, so the caller has to
    // pass both the body and the attachments even if just one changed.
    x_.insertRow(row, db::InsertMode::OrReplace);
    stampDocument(docId, now);
  });
}

// A document with a deletion mark is returned too; duplicateDocument looks at the stored row again
// before it inserts.
std::optional<DocCopySource> DocStore::readCopySource(const QString& id) {
  auto d = getDocument(id);
  if (!d) return std::nullopt;
  return DocCopySource{*d, getDetail(id)};
}

// Inserts the document and, if the source had one, its body row. It opens no transaction itself;
// insertCategoryCopy and duplicateDocument call it inside theirs, so the two rows are stored
// together.
Document DocStore::insertDocumentCopy(const DocCopySource& src, const QString& categoryId,
                                      const std::optional<QString>& groupId, const QString& body) {
  const int64_t now = nowSec();
  DocumentsCompanion c;
  c.id = newRowId();
  c.title = src.doc.title;
  c.icon = src.doc.icon;
  c.priority = src.doc.priority;
  c.isPinned = src.doc.isPinned;
  c.categoryId = categoryId;
  c.groupId = groupId;
  c.status = doc_status::live;
  c.createdAt = now;
  c.updatedAt = now;
  Document copy = x_.insertReturning(DocumentsCompanion::insert(c));
  if (src.detail) {
    // The copy starts with an empty attachment list, and its body row keeps the source's time
    // instead of the time of copying.
    DocumentDetail row{copy.id, body, QStringLiteral("[]"), src.detail->updatedAt};
    x_.insertRow(row, db::InsertMode::OrReplace);
  }
  return copy;
}

std::optional<Document> DocStore::duplicateDocument(const DocCopySource& src, const QString& body) {
  return x_.transaction([&]() -> std::optional<Document> {
    // The source as it is stored now: its place may have changed since it was read.
    const auto now = getDocument(src.doc.id);
    if (!now || now->deletedAt) return std::nullopt;
    QString category = now->categoryId;
    std::optional<QString> group;
    if (now->groupId) {
      // If the group is gone, the copy becomes ungrouped in the category stored with the document.
      if (auto g = liveGroup(*now->groupId)) {
        group = g->id;
        category = g->categoryId;
      }
    }
    if (!isLiveCategory(category)) return std::nullopt;
    // Title, icon, priority and pin come from the stored row and the text from the caller;
    // src.detail settles whether a body row is written and which time it gets.
    return insertDocumentCopy(DocCopySource{*now, src.detail}, category, group, body);
  });
}

// Tells whether something other than document docId still uses a media reference: media rows of
// other owners, other documents, tasks or phrases. Trashed documents count as users because they
// can be restored; tombstones of documents, tasks and phrases do not.
bool DocStore::referencedElsewhere(const QString& ref, const QString& docId) {
  if (ref.isEmpty()) return false;
  // instr searches the stored text for the reference, so img1 also counts as used where the text
  // has img10; such a match keeps a file rather than releasing it. The numbered parameters let two
  // values serve all the subqueries.
  const auto n = x_.selectValue<int64_t>(
      QStringLiteral(
          "SELECT (SELECT count(*) FROM media_refs WHERE (local_ref = ?1 OR server_ref = ?1) AND task_id <> ?2)"
          " + (SELECT count(*) FROM document_details d JOIN documents o ON o.id = d.doc_id"
          "    WHERE d.doc_id <> ?2 AND o.deleted_at IS NULL AND (instr(d.detail, ?1) > 0 OR instr(d.attachments, ?1) > 0))"
          " + (SELECT count(*) FROM task_details t JOIN tasks o ON o.id = t.task_id"
          "    WHERE o.deleted_at IS NULL AND (instr(t.detail, ?1) > 0 OR instr(t.attachments, ?1) > 0))"
          " + (SELECT count(*) FROM phrases WHERE deleted_at IS NULL AND image_file = ?1)"),
      {ref, docId});
  return n.value_or(0) > 0;
}

// Removes the body and the media rows, turns the document into a tombstone and returns the files
// that nothing else was found to use. Reading the references and deleting the rows happen in one
// transaction, so the list matches what was removed.
DocMediaFiles DocStore::permanentlyDeleteDocument(const QString& id) {
  const int64_t now = nowSec();
  return x_.transaction([&] {
    DocMediaFiles files;
    auto addFile = [&](DocMediaFile::Store store, const QString& ref) {
      DocMediaFile f{store, ref};
      // The same file can be reached through the body and through a media row, so duplicates are
      // dropped here.
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    };
    QSet<QString> images;
    QString attachments;
    if (auto detail = getDetail(id)) {
      for (const QString& ref : deltaImageRefs(detail->detail)) {
        // Recorded even if the file is used elsewhere, since `images` tells what this document
        // names and not what may be removed.
        images.insert(ref);
        if (!referencedElsewhere(ref, id)) addFile(DocMediaFile::Store::image, ref);
      }
      attachments = detail->attachments;
    }
    // For attachments this searches the raw column text instead of a parsed list.
    auto named = [&](const QString& ref) { return images.contains(ref) || attachments.contains(ref); };
    // task_id holds the document's id here; the entity type keeps out rows of another kind that
    // have the same id.
    const auto refs = x_.selectRows<db::MediaRefsTable>(QStringLiteral("task_id = ? AND entity_type = ?"),
                                                        {id, QString::fromUtf8(kDocumentEntityType)});
    for (const db::MediaRef& r : refs) {
      if (r.serverRef && !referencedElsewhere(*r.serverRef, id)) {
        if (sync::purgeDeletesServerCopy(r, named)) {
          db::PendingDelete p{*r.serverRef, r.kind};
          // OrIgnore skips the row when it conflicts with one already queued, so the purge does
          // not fail on it.
          x_.insertRow(p, db::InsertMode::OrIgnore);
        }
        // A server reference is listed for both stores whatever the kind of the row, so the result
        // can name a file that one of them does not have.
        addFile(DocMediaFile::Store::image, *r.serverRef);
        addFile(DocMediaFile::Store::attachment, *r.serverRef);
      }
      // Checked apart from the server reference, because a file can still be in use under one of
      // its two names and not under the other.
      if (!referencedElsewhere(r.localRef, id))
        addFile(r.kind == QLatin1String("image") ? DocMediaFile::Store::image : DocMediaFile::Store::attachment,
                r.localRef);
    }
    x_.execute(QStringLiteral("DELETE FROM media_refs WHERE task_id = ? AND entity_type = ?"),
               {id, QString::fromUtf8(kDocumentEntityType)});
    x_.execute(QStringLiteral("DELETE FROM document_details WHERE doc_id = ?"), {id});
    // Unlike the body and media rows, the document row is kept: it carries the deletion mark and
    // sync_state 1, and status 0 takes it out of the trash list.
    x_.execute(QStringLiteral("UPDATE documents SET status = 0, deleted_at = ?, updated_at = ?, sync_state = 1"
                              " WHERE id = ?"),
               {now, now, id});
    return files;
  });
}

// An empty optional means that nothing was purged, because the document is missing, was restored
// or is already erased. An empty list inside it means that the purge took place but left no file
// to remove.
std::optional<DocMediaFiles> DocStore::purgeTrashedDocument(const QString& id) {
  return x_.transaction([&]() -> std::optional<DocMediaFiles> {
    const auto d = getDocument(id);
    if (!d || d->deletedAt || d->status != doc_status::trashed) return std::nullopt;
    return permanentlyDeleteDocument(id);
  });
}

// An id can be out of date by the time it is used; purgeTrashedDocument tests the state again for
// that reason.
QStringList DocStore::trashedDocumentIds() {
  QStringList ids;
  x_.forEachRow(QStringLiteral("SELECT id FROM documents WHERE status = 2 AND deleted_at IS NULL"), {},
                [&](const db::StatementRow& r) { ids << r.text(0); });
  return ids;
}

}  // namespace app::docs
