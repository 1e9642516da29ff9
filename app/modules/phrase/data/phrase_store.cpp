/*
 * Keeps the rules for phrase, category and group rows and for the records of their images, all
 * through one executor and one fixed time, now_. Deleting normally leaves the row in place with
 * deleted_at set, and later updates skip such rows; purgePhrasePending alone removes a phrase row
 * outright. A chosen group or category is checked against the stored rows before a phrase is put
 * into it, as it may have been deleted meanwhile. Methods that release images touch no files: they
 * return file references or phrase ids for the caller to act on.
 */
#include "app/modules/phrase/data/phrase_store.h"

#include "app/core/database/group_move_target.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/shortcut.h"

#include <QSet>
#include <QUuid>

namespace app::phrase {

using db::Executor;
using db::Phrase;
using db::PhraseCategoriesCompanion;
using db::PhraseCategoriesTable;
using db::PhraseCategory;
using db::PhraseGroup;
using db::PhraseGroupsCompanion;
using db::PhraseGroupsTable;
using db::PhrasesCompanion;
using db::PhrasesTable;

namespace {

// Finds deletion records too, so lookups that use it must test deletedAt themselves.
const QString kById = QStringLiteral("\"id\" = ?");
// A row that is not a deletion record (live or in the trash), and a live row.
const QString kStoredById = QStringLiteral("\"id\" = ? AND deleted_at IS NULL");
// Status 0 is live and 2 is in the trash. A deletion record also carries status 0, so the status
// alone does not tell a live row from a deleted one.
const QString kLiveById = QStringLiteral("\"id\" = ? AND deleted_at IS NULL AND status = 0");

// Stamps an update with the store's time and sets sync_state to 1, which marks the row as changed
// for syncing. Each companion passed to x_.update goes through here; incrementUseCount, which is
// plain SQL, sets the same columns by hand.
template <class C>
C marked(C c, int64_t now) {
  c.updatedAt = now;
  c.syncState = int64_t{1};
  return c;
}

}  // namespace

QString newPhraseRowId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// --- reads ------------------------------------------------------------------------------

std::vector<PhraseCategory> PhraseStore::liveCategories() {
  return x_.selectRows<PhraseCategoriesTable>(QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("sort ASC"));
}

std::vector<PhraseGroup> PhraseStore::liveGroups() {
  return x_.selectRows<PhraseGroupsTable>(QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("sort ASC"));
}

std::vector<Phrase> PhraseStore::livePhrases() {
  return x_.selectRows<PhrasesTable>(QStringLiteral("deleted_at IS NULL AND status = 0"), {},
                                     QStringLiteral("sort ASC"));
}

// Newest change first: trashing stamps updated_at, so the phrase trashed last leads the list.
// Another write to a trashed phrase, such as a new priority, moves it to the front as well.
std::vector<Phrase> PhraseStore::trashedPhrases() {
  return x_.selectRows<PhrasesTable>(QStringLiteral("status = 2 AND deleted_at IS NULL"), {},
                                     QStringLiteral("updated_at DESC"));
}

// Includes trashed phrases and deletion records; categoryCopySource filters them out itself.
std::vector<Phrase> PhraseStore::allPhrases() { return x_.selectRows<PhrasesTable>(); }

std::optional<Phrase> PhraseStore::getPhrase(const QString& id) { return x_.selectRow<PhrasesTable>(kById, {id}); }

// Compares normalized forms in code, not in SQL, because a stored shortcut may be spelled
// differently from the one asked for. A shortcut that normalizes to nothing matches no phrase.
// Trashed phrases do not count as holders, and ignoreId lets a phrase being edited keep its own
// shortcut.
std::optional<Phrase> PhraseStore::findPhraseByShortcut(const QString& shortcut,
                                                        const std::optional<QString>& ignoreId) {
  const QString key = normalizeShortcut(shortcut);
  if (key.isEmpty()) return std::nullopt;
  for (Phrase& p : x_.selectRows<PhrasesTable>(QStringLiteral("deleted_at IS NULL AND status = 0"))) {
    if (!p.shortcut || p.shortcut->isEmpty()) continue;
    if (ignoreId && p.id == *ignoreId) continue;
    if (normalizeShortcut(*p.shortcut) == key) return std::move(p);
  }
  return std::nullopt;
}

bool PhraseStore::isTrashed(const QString& id) {
  const std::optional<Phrase> p = getPhrase(id);
  return p && p->status == kStatusTrashed && !p->deletedAt;
}

// --- phrase writes ------------------------------------------------------------------------

PhraseMembership PhraseStore::membershipFor(const std::optional<QString>& groupId,
                                            const std::optional<QString>& categoryId) {
  // Decides where a phrase may be stored: in a group with no category, or in a category with no
  // group. The group wins when both are given. The system default category is accepted without
  // looking for its row.
  const QString sysDefault = QString::fromLatin1(kSysDefaultCategory);
  auto liveCategory = [this, &sysDefault](const QString& id) {
    if (id == sysDefault) return true;
    const auto row = x_.selectRow<PhraseCategoriesTable>(kById, {id});
    return row && !row->deletedAt;
  };
  if (groupId) {
    // A group g in category c gives {g, none} while g is live. Once g is deleted the answer is
    // {none, c} if c is still live, and otherwise the system default category. A missing group
    // therefore never fails the write, unlike a missing category given on its own below.
    const auto group = x_.selectRow<PhraseGroupsTable>(kById, {*groupId});
    if (db::groupMoveTarget(groupId, {}, [&group](const QString&) { return group; })) return {groupId, std::nullopt};
    // Deleted since it was chosen (by a pull): ungrouped, where its phrases went.
    if (group && liveCategory(group->categoryId)) return {std::nullopt, group->categoryId};
    return {std::nullopt, sysDefault};
  }
  if (categoryId && !liveCategory(*categoryId)) throw PhraseArgumentError(kMsgCategoryMissing);
  return {std::nullopt, categoryId};
}

// A deletion record stays as its deletion left it.
void PhraseStore::markPhrase(const QString& id, PhrasesCompanion c) {
  x_.update(marked(std::move(c), now_), kStoredById, {id});
}

int64_t PhraseStore::nextPhraseSort() {
  // Counts trashed phrases and deletion records too, so a new phrase sorts after every stored row:
  // with a highest sort of 7 it gets 8.
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM phrases")).value_or(0) + 1;
}

// A phrase without a group or category goes into the system default category. membershipFor runs
// first, so a category that is gone throws before anything is written. The image is stored here
// only as a reference in the row; its media record is the work of syncPhraseMedia.
Phrase PhraseStore::insertPhrase(const NewPhrase& p) {
  const PhraseMembership where =
      membershipFor(p.groupId, p.categoryId.value_or(QString::fromLatin1(kSysDefaultCategory)));
  PhrasesCompanion c;
  c.id = newPhraseRowId();
  c.content = p.content;
  c.groupId = where.groupId;
  c.categoryId = where.categoryId;
  c.icon = p.icon;
  c.imageFile = p.imageFile;
  c.imagePos = p.imagePos;
  c.priority = p.priority;
  c.shortcut = p.shortcut;
  c.sort = nextPhraseSort();
  c.useCount = int64_t{0};
  c.isPinned = false;
  c.status = int64_t{kStatusLive};
  c.lastUsedAt = std::optional<int64_t>();
  c.createdAt = now_;
  c.updatedAt = now_;
  return x_.insertReturning(PhrasesCompanion::insert(c));
}

// Takes the shortcut away from those of the given phrases that still hold it. Each row is read
// again, since the holder may have been given another shortcut after the caller picked it; that
// newer one is left alone. An empty shortcut clears nothing.
QStringList PhraseStore::clearShortcutHolders(const QStringList& ids, const std::optional<QString>& shortcut) {
  QStringList cleared;
  const QString key = shortcut ? normalizeShortcut(*shortcut) : QString();
  if (key.isEmpty()) return cleared;
  for (const QString& id : ids) {
    const std::optional<Phrase> p = getPhrase(id);
    if (!p || !p->shortcut || normalizeShortcut(*p->shortcut) != key) continue;
    PhraseChanges ch;
    ch.clearShortcut = true;
    updatePhrase(id, ch);
    cleared << id;
  }
  return cleared;
}

// Writes only the fields that the change names; a clear flag wins over a value given for the same
// field. Answers false, with nothing written, when the phrase is missing or a deletion record. A
// trashed phrase can be edited. A new image changes only the row here, not its media records.
bool PhraseStore::updatePhrase(const QString& id, const PhraseChanges& ch) {
  const std::optional<Phrase> row = getPhrase(id);
  if (!row || row->deletedAt) return false;
  PhrasesCompanion c;
  if (ch.clearGroup) c.groupId = std::optional<QString>();
  else if (ch.groupId) c.groupId = ch.groupId;
  if (ch.clearCategory) c.categoryId = std::optional<QString>();
  else if (ch.categoryId) c.categoryId = ch.categoryId;
  // The final group and category are worked out together, with stored values filling in what the
  // change leaves out, and they replace what was set above. Example: for a phrase in group g, a
  // change with only categoryId c still yields group g and no category, because the group wins;
  // moving it to c needs clearGroup as well.
  if (ch.clearGroup || ch.groupId || ch.clearCategory || ch.categoryId) {
    // The membership after the edit, checked now; a grouped phrase stores no category.
    const std::optional<QString> group = ch.clearGroup ? std::nullopt : ch.groupId ? ch.groupId : row->groupId;
    const std::optional<QString> category =
        ch.clearCategory ? std::nullopt : ch.categoryId ? ch.categoryId : row->categoryId;
    const PhraseMembership where = membershipFor(group, category);
    c.groupId = where.groupId;
    c.categoryId = where.categoryId;
  }
  if (ch.clearIcon) c.icon = std::optional<QString>();
  else if (ch.icon) c.icon = ch.icon;
  if (ch.clearImage) c.imageFile = std::optional<QString>();
  else if (ch.imageFile) c.imageFile = ch.imageFile;
  if (ch.content) c.content = *ch.content;
  if (ch.priority) c.priority = *ch.priority;
  if (ch.imagePos) c.imagePos = *ch.imagePos;
  if (ch.clearShortcut) c.shortcut = std::optional<QString>();
  else if (ch.shortcut) c.shortcut = ch.shortcut;
  markPhrase(id, c);
  return true;
}

// Written without marked(), so it sets updated_at and sync_state itself. Using a phrase thus also
// counts as a change to sync.
void PhraseStore::incrementUseCount(const QString& id) {
  // One statement, so that two presses in a row both count.
  x_.execute(QStringLiteral("UPDATE phrases SET use_count = use_count + 1, last_used_at = ?, updated_at = ?, "
                            "sync_state = 1 WHERE id = ? AND deleted_at IS NULL"),
             {now_, now_, id});
}

void PhraseStore::setPriority(const QString& id, int64_t priority) {
  PhrasesCompanion c;
  c.priority = priority;
  x_.update(marked(c, now_), kStoredById, {id});
}

// Moves the phrase into a group, or into a category when no group is given. With neither, both
// columns are emptied.
void PhraseStore::movePhraseToGroup(const QString& id, const std::optional<QString>& groupId,
                                    const std::optional<QString>& categoryId) {
  // A group deleted since the dialog offered it (by a pull) would hide the phrase from
  // every tab: the phrase stays where it is.
  if (groupId && !db::groupMoveTarget(groupId, {}, [this](const QString& g) {
        return x_.selectRow<PhraseGroupsTable>(kById, {g});
      }))
    return;
  // Nor is it put into a category that is gone (PhraseArgumentError).
  if (!groupId) membershipFor(std::nullopt, categoryId);
  // Both columns are written each time, so the old group or category cannot linger beside the new
  // one.
  PhrasesCompanion c;
  c.groupId = groupId;
  c.categoryId = groupId ? std::nullopt : categoryId;
  markPhrase(id, c);
}

void PhraseStore::togglePhrasePin(const QString& id, bool pinned) {
  PhrasesCompanion c;
  c.isPinned = pinned;
  x_.update(marked(c, now_), kStoredById, {id});
}

void PhraseStore::trashPhrase(const QString& id) {
  PhrasesCompanion c;
  c.status = int64_t{kStatusTrashed};
  // Matches live rows only: trashing a phrase that is already in the trash must not renew
  // updated_at, which orders the trash list.
  x_.update(marked(c, now_), kLiveById, {id});
}

// Answers whether the phrase was in the trash. The caller passes clearShortcut when the phrase
// should come back without its shortcut, which another phrase may have taken while this one, being
// in the trash, did not count as a holder.
bool PhraseStore::restorePhrase(const QString& id, bool clearShortcut) {
  // Restored or deleted for good meanwhile (another device): nothing to bring back.
  if (!isTrashed(id)) return false;
  PhrasesCompanion c;
  c.status = int64_t{kStatusLive};
  c.deletedAt = std::optional<int64_t>();
  if (clearShortcut) c.shortcut = std::optional<QString>();
  markPhrase(id, c);
  return true;
}

// Sort follows the position in the list, starting at 1: for ids c, a the phrase c gets 1 and a
// gets 2. Phrases not in the list keep their old sort, so a partial list can produce equal values.
void PhraseStore::reorderPhrases(const QStringList& ids) {
  for (int i = 0; i < ids.size(); ++i) {
    PhrasesCompanion c;
    c.sort = int64_t{i + 1};
    x_.update(marked(c, now_), kStoredById, {ids[i]});
  }
}

void PhraseStore::reorderRecentPhrases(const QStringList& ids) {
  for (int i = 0; i < ids.size(); ++i) {
    PhrasesCompanion c;
    // The recent order is kept in last_used_at, so the times are replaced by made-up ones a second
    // apart: with now_ at 1000, three phrases get 1000, 999 and 998. A later use stamps the
    // current time and so moves its phrase ahead again.
    c.lastUsedAt = std::optional<int64_t>(now_ - i);
    markPhrase(ids[i], c);
  }
}

// Leaves a deletion record and returns the image files that no other phrase needs. The files may
// be deleted only after the transaction commits, since a rollback would bring back a phrase that
// still refers to them. Status goes back to live because deleted_at now carries the state.
QStringList PhraseStore::permanentlyDeletePhrase(const QString& id) {
  QStringList files = syncPhraseMedia(id, std::nullopt, std::nullopt);
  PhrasesCompanion c;
  c.status = int64_t{kStatusLive};
  c.deletedAt = std::optional<int64_t>(now_);
  markPhrase(id, c);
  return files;
}

// Testing and deleting belong in one transaction, so that a restore cannot slip in between. None
// means the phrase was not in the trash, whereas an empty list means it was deleted but released
// no files.
std::optional<QStringList> PhraseStore::permanentlyDeleteTrashedPhrase(const QString& id) {
  if (!isTrashed(id)) return std::nullopt;
  return permanentlyDeletePhrase(id);
}

// Removes the row itself, leaving no deletion record. The media records are settled first, and the
// released files are returned as with permanentlyDeletePhrase.
QStringList PhraseStore::purgePhrasePending(const QString& id) {
  QStringList files = syncPhraseMedia(id, std::nullopt, std::nullopt);
  x_.deleteWhere<PhrasesTable>(kById, {id});
  return files;
}

// --- categories and groups ------------------------------------------------------------------

int64_t PhraseStore::nextCategorySort() {
  // System categories are left out, so their sort values do not affect where a new category lands.
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM phrase_categories WHERE is_system = 0"))
             .value_or(0) +
         1;
}

// Numbered within one category: the first group of a category gets 1 whatever the other categories
// contain.
int64_t PhraseStore::nextGroupSort(const QString& categoryId) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) FROM phrase_groups WHERE category_id = ?"),
                                 {categoryId})
             .value_or(0) +
         1;
}

PhraseCategory PhraseStore::addPhraseCategory(const QString& name, const std::optional<QString>& icon) {
  PhraseCategoriesCompanion c;
  c.id = newPhraseRowId();
  c.name = name;
  c.icon = icon;
  c.isSystem = false;
  c.sort = nextCategorySort();
  c.createdAt = now_;
  c.updatedAt = now_;
  return x_.insertReturning(PhraseCategoriesCompanion::insert(c));
}

// Even a call that changes neither name nor icon stamps the row as changed.
void PhraseStore::updatePhraseCategory(const QString& id, const std::optional<QString>& name,
                                       const std::optional<QString>& icon, bool clearIcon) {
  PhraseCategoriesCompanion c;
  if (name) c.name = *name;
  if (clearIcon) c.icon = std::optional<QString>();
  else if (icon) c.icon = icon;
  // A category deleted meanwhile stays as its deletion left it.
  x_.update(marked(c, now_), kStoredById, {id});
}

void PhraseStore::reorderPhraseCategories(const QStringList& ids) {
  for (int i = 0; i < ids.size(); ++i) {
    PhraseCategoriesCompanion c;
    c.sort = int64_t{i + 1};
    x_.update(marked(c, now_), kStoredById, {ids[i]});
  }
}

// The check runs for its exception only; its result is not needed.
PhraseGroup PhraseStore::addPhraseGroup(const QString& categoryId, const QString& name) {
  membershipFor(std::nullopt, categoryId);  // a category that is gone takes no group
  PhraseGroupsCompanion g;
  g.id = newPhraseRowId();
  g.categoryId = categoryId;
  g.name = name;
  g.icon = std::optional<QString>();
  g.sort = nextGroupSort(categoryId);
  g.createdAt = now_;
  g.updatedAt = now_;
  return x_.insertReturning(PhraseGroupsCompanion::insert(g));
}

void PhraseStore::updatePhraseGroup(const QString& id, const std::optional<QString>& name,
                                    const std::optional<QString>& icon, bool clearIcon) {
  PhraseGroupsCompanion g;
  if (name) g.name = *name;
  if (clearIcon) g.icon = std::optional<QString>();
  else if (icon) g.icon = icon;
  // A group deleted meanwhile stays as its deletion left it.
  x_.update(marked(g, now_), kStoredById, {id});
}

// The ids are expected to be the groups of one category, in their new order, since nextGroupSort
// also counts per category.
void PhraseStore::reorderPhraseGroups(const QStringList& ids) {
  for (int i = 0; i < ids.size(); ++i) {
    PhraseGroupsCompanion g;
    g.sort = int64_t{i + 1};
    x_.update(marked(g, now_), kStoredById, {ids[i]});
  }
}

// Rows that already carry a deletion mark keep it as it is in the deletes below:
// stamping a tombstone again would push it once more.
QStringList PhraseStore::deletePhraseCategoryRows(const QString& id) {
  // The system default category cannot be deleted: membershipFor falls back on it without checking
  // that it exists.
  if (id == QLatin1String(kSysDefaultCategory)) return {};
  // Deleted already (a pull brought the same deletion while it was being confirmed).
  const auto category = x_.selectRow<PhraseCategoriesTable>(kById, {id});
  if (category && category->deletedAt) return {};
  QStringList withImage;
  QStringList groupIds;
  // Groups already deleted are collected too, so that a phrase still pointing at one of them is
  // deleted with the category. The update below skips those groups and leaves their deletion marks
  // alone.
  for (const PhraseGroup& g : x_.selectRows<PhraseGroupsTable>(QStringLiteral("category_id = ?"), {id}))
    groupIds << g.id;
  std::vector<Phrase> doomed;
  for (const QString& gid : groupIds) {
    auto rows = x_.selectRows<PhrasesTable>(QStringLiteral("group_id = ? AND deleted_at IS NULL"), {gid});
    doomed.insert(doomed.end(), rows.begin(), rows.end());
  }
  // A phrase in a group is found through its group, as it stores no category; this finds the ones
  // placed directly in the category.
  auto direct = x_.selectRows<PhrasesTable>(
      QStringLiteral("group_id IS NULL AND category_id = ? AND deleted_at IS NULL"), {id});
  doomed.insert(doomed.end(), direct.begin(), direct.end());
  // Only phrases with an image are reported back. Their media records are not touched here, so the
  // caller still has to settle them, for example with syncPhraseMedia.
  for (const Phrase& p : doomed) {
    if (p.imageFile) withImage << p.id;
    PhrasesCompanion c;
    c.status = int64_t{kStatusLive};
    // The shortcut column is reused to hold a marker, which sets these deletion records apart from
    // those of permanentlyDeletePhrase, where the shortcut is kept.
    c.shortcut = std::optional<QString>(QString::fromLatin1(kPurgeMarker));
    c.deletedAt = std::optional<int64_t>(now_);
    markPhrase(p.id, c);
  }
  for (const QString& gid : groupIds) {
    PhraseGroupsCompanion g;
    g.deletedAt = std::optional<int64_t>(now_);
    x_.update(marked(g, now_), kStoredById, {gid});
  }
  PhraseCategoriesCompanion c;
  c.deletedAt = std::optional<int64_t>(now_);
  x_.update(marked(c, now_), kById, {id});
  return withImage;
}

QStringList PhraseStore::deletePhraseGroupRows(const QString& id, bool deletePhrases,
                                               const std::optional<QString>& moveToGroupId) {
  QStringList removed;
  // Deleted already (by a pull while the dialog was open): its phrases went with that
  // deletion.
  const auto group = x_.selectRow<PhraseGroupsTable>(kById, {id});
  if (group && group->deletedAt) return removed;
  // Phrases deleted before keep what their deletion left them.
  const auto phrases = x_.selectRows<PhrasesTable>(QStringLiteral("group_id = ? AND deleted_at IS NULL"), {id});
  if (deletePhrases) {
    for (const Phrase& p : phrases) {
      // Every deleted phrase is reported, with or without an image, unlike in
      // deletePhraseCategoryRows.
      removed << p.id;
      PhrasesCompanion c;
      c.status = int64_t{kStatusLive};
      c.shortcut = std::optional<QString>(QString::fromLatin1(kPurgeMarker));
      c.deletedAt = std::optional<int64_t>(now_);
      markPhrase(p.id, c);
    }
  } else {
    // When no usable target group remains, the phrases fall back to the category of the group
    // being deleted. Example: deleting g in category c moves its phrases to the target t as {t,
    // none}, or without a target to {none, c}. Trashed phrases move along, so a later restore does
    // not bring them back into a deleted group.
    const std::optional<QString> target = db::groupMoveTarget(
        moveToGroupId, {id}, [this](const QString& g) { return x_.selectRow<PhraseGroupsTable>(kById, {g}); });
    for (const Phrase& p : phrases) {
      PhrasesCompanion c;
      c.groupId = target;
      c.categoryId = (!target && group) ? std::optional<QString>(group->categoryId) : std::nullopt;
      markPhrase(p.id, c);
    }
  }
  PhraseGroupsCompanion g;
  g.deletedAt = std::optional<int64_t>(now_);
  x_.update(marked(g, now_), kStoredById, {id});
  return removed;
}

// Reads everything a copy needs before any picture is copied, so the slow copying can happen
// between this read and insertCategoryCopy. None when the category is missing or deleted.
std::optional<PhraseStore::CategoryCopySource> PhraseStore::categoryCopySource(const QString& categoryId) {
  auto category = x_.selectRow<PhraseCategoriesTable>(kById, {categoryId});
  if (!category || category->deletedAt) return std::nullopt;
  CategoryCopySource src;
  src.category = *category;
  src.groups = x_.selectRows<PhraseGroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {categoryId},
                                                QStringLiteral("sort ASC"));
  QSet<QString> groupIds;
  for (const PhraseGroup& g : src.groups) groupIds.insert(g.id);
  for (Phrase& p : allPhrases()) {
    if (p.deletedAt || p.status != kStatusLive) continue;
    // A grouped phrase belongs through its group, and only live groups are in the set, so
    // insertCategoryCopy finds a new id for every group named here.
    if (p.groupId ? groupIds.contains(*p.groupId) : (p.categoryId && *p.categoryId == categoryId))
      src.phrases.push_back(std::move(p));
  }
  return src;
}

// newImages and newImageSizes run parallel to src.phrases, index by index. An entry of none gives
// the copy no image, while a list that is too short keeps the source's reference for the rest.
// When the answer is none, nothing was inserted, and pictures copied beforehand have no owner.
std::optional<PhraseCategory> PhraseStore::insertCategoryCopy(const CategoryCopySource& src,
                                                              const std::vector<std::optional<QString>>& newImages,
                                                              const std::vector<std::optional<int64_t>>& newImageSizes) {
  // Deleted while its pictures were copied (a pull): no copy.
  const auto source = x_.selectRow<PhraseCategoriesTable>(kById, {src.category.id});
  if (!source || source->deletedAt) return std::nullopt;
  PhraseCategoriesCompanion c;
  c.id = newPhraseRowId();
  c.name = src.category.name + QString::fromUtf8(kCategoryCopySuffix);
  c.icon = src.category.icon;
  c.isSystem = false;
  c.sort = nextCategorySort();
  c.createdAt = now_;
  c.updatedAt = now_;
  const PhraseCategory copy = x_.insertReturning(PhraseCategoriesCompanion::insert(c));
  // Maps each old group id to its copy's id. The groups must be inserted before the phrases, which
  // look up their new group here.
  QHash<QString, QString> groupMap;
  for (const PhraseGroup& g : src.groups) {
    PhraseGroupsCompanion ng;
    ng.id = newPhraseRowId();
    groupMap.insert(g.id, ng.id.get());
    ng.categoryId = copy.id;
    ng.name = g.name;
    ng.icon = g.icon;
    ng.sort = g.sort;
    ng.createdAt = now_;
    ng.updatedAt = now_;
    x_.insert(PhraseGroupsCompanion::insert(ng));
  }
  for (size_t i = 0; i < src.phrases.size(); ++i) {
    const Phrase& p = src.phrases[i];
    PhrasesCompanion np;
    np.id = newPhraseRowId();
    if (p.groupId) {
      np.groupId = std::optional<QString>(groupMap.value(*p.groupId));
      np.categoryId = std::optional<QString>();
    } else {
      np.groupId = std::optional<QString>();
      np.categoryId = std::optional<QString>(copy.id);
    }
    np.content = p.content;
    np.icon = p.icon;
    np.priority = p.priority;
    np.imagePos = p.imagePos;
    np.isPinned = p.isPinned;
    np.sort = p.sort;
    const std::optional<QString> image = i < newImages.size() ? newImages[i] : p.imageFile;
    np.imageFile = image;
    // Shortcuts are not copied, as two live phrases would then answer to the same one. Use count
    // and last use start afresh too, while sort, pin and priority carry over.
    np.shortcut = std::optional<QString>();
    np.useCount = int64_t{0};
    np.lastUsedAt = std::optional<int64_t>();
    np.status = int64_t{kStatusLive};
    np.createdAt = now_;
    np.updatedAt = now_;
    x_.insert(PhrasesCompanion::insert(np));
    // Record a copied image so that it is uploaded like any other; a copy that kept
    // the source's reference adds nothing (the reference is recorded already).
    if (image && image != p.imageFile)
      syncPhraseMedia(np.id.get(), image, i < newImageSizes.size() ? newImageSizes[i] : std::nullopt);
  }
  return copy;
}

// --- media --------------------------------------------------------------------------------

bool PhraseStore::phraseMediaRecorded(const QString& phraseId, const QString& ref) {
  // The phrase may name its image by the local or the server reference, so either one counts as
  // recorded.
  return x_.count<db::MediaRefsTable>(
             QStringLiteral("task_id = ? AND entity_type = ? AND (local_ref = ? OR server_ref = ?)"),
             {phraseId, kMediaEntityPhrase, ref, ref}) > 0;
}

// Finds another phrase that shows one of these references. Phrases in the trash count as owners,
// because restoring one must bring its image back; deletion records do not.
std::optional<QString> PhraseStore::otherImageOwner(const QString& phraseId, const QStringList& refs) {
  for (const QString& ref : refs) {
    auto v = x_.selectValue<QString>(
        QStringLiteral("SELECT id FROM phrases WHERE image_file = ? AND id <> ? AND deleted_at IS NULL LIMIT 1"),
        {ref, phraseId});
    if (v) return v;
  }
  return std::nullopt;
}

// Makes the phrase's media records match its one image and returns the local files nobody needs
// any more. Example: the record is a with server copy s, and the new image is b with localSize
// 2048. Then b is recorded with no server reference and size 2048, s is queued in the pending
// deletes, the record of a is removed, and a is returned. With no ref, all of the phrase's records
// are released. A repeated call with the same image changes nothing.
QStringList PhraseStore::syncPhraseMedia(const QString& phraseId, const std::optional<QString>& ref,
                                         std::optional<int64_t> localSize) {
  const auto rows = x_.selectRows<db::MediaRefsTable>(QStringLiteral("task_id = ? AND entity_type = ?"),
                                                      {phraseId, kMediaEntityPhrase});
  QSet<QString> locals;
  QSet<QString> servers;
  for (const db::MediaRef& r : rows) {
    locals.insert(r.localRef);
    if (r.serverRef) servers.insert(*r.serverRef);
  }
  if (ref && !ref->isEmpty() && !locals.contains(*ref) && !servers.contains(*ref)) {
    db::MediaRefsCompanion m;
    m.createdAt = now_;
    m.entityType = QString::fromLatin1(kMediaEntityPhrase);
    m.kind = QString::fromLatin1(kMediaKindImage);
    m.localRef = *ref;
    // A known size means the file is here and has no server copy yet. Without one, the reference
    // itself is taken as the server's and the size is recorded as 0.
    m.serverRef = localSize ? std::nullopt : std::optional<QString>(*ref);
    m.size = localSize.value_or(0);
    m.taskId = phraseId;
    x_.insert(m, db::InsertMode::OrIgnore);
  }
  QStringList deleteFiles;
  // Goes through the rows read before the insert, so the record just added is not considered for
  // release.
  for (const db::MediaRef& r : rows) {
    if (ref && (r.localRef == *ref || (r.serverRef && *r.serverRef == *ref))) continue;
    // Both names are checked, since another phrase may refer to the same image by its server
    // reference.
    QStringList names{r.localRef};
    if (r.serverRef && *r.serverRef != r.localRef) names << *r.serverRef;
    if (const std::optional<QString> owner = otherImageOwner(phraseId, names)) {
      // Another phrase still shows this image: it keeps the file, the server copy and
      // the record.
      x_.execute(QStringLiteral("UPDATE media_refs SET task_id = ? WHERE local_ref = ?"), {*owner, r.localRef});
      continue;
    }
    // Only an image that has a server copy needs a deletion there; queuing the same reference
    // twice is ignored.
    if (r.serverRef) {
      db::PendingDeletesCompanion d;
      d.serverRef = *r.serverRef;
      d.kind = r.kind;
      x_.insert(d, db::InsertMode::OrIgnore);
    }
    // The file is only named here. Its record goes in the same transaction, and the caller deletes
    // the file after the commit.
    if (r.kind == QLatin1String(kMediaKindImage)) deleteFiles << r.localRef;
    x_.deleteWhere<db::MediaRefsTable>(QStringLiteral("local_ref = ?"), {r.localRef});
  }
  return deleteFiles;
}

}  // namespace app::phrase
