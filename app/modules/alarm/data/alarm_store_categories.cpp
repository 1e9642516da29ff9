// AlarmStore: categories, groups, category copies and the preset categories.

#include "app/modules/alarm/data/alarm_store.h"

#include "app/core/database/group_move_target.h"
#include "app/core/database/preset_categories.h"
#include "app/modules/alarm/data/alarm_store_rows.h"
#include "app/modules/alarm/data/alarm_text.h"

#include <algorithm>

namespace app::alarm {

using db::Category;
using db::CategoriesCompanion;
using db::CategoriesTable;
using db::GroupsCompanion;
using db::GroupsTable;
using db::Task;
using db::TaskGroup;
using db::TasksTable;
using store_rows::kById;
using store_rows::kByIdLive;
using store_rows::mark;

namespace {

// Moves the row `id` by `offset` places in `list` (ordered by sort) by swapping its sort
// with the row at the new place; both rows are stamped for sync. Nothing happens when
// the row is not listed or the new place is outside the list.
template <class Companion, class Row>
void swapSortWithNeighbour(db::Executor& x, const std::vector<Row>& list, const QString& id, int offset,
                           int64_t now) {
  // The template relies only on the rows having `id` and `sort` and on the companion having `sort`
  // and what `mark` stamps, so categories and groups share it. This is a swap, not a shift: with
  // sorts 1, 2, 5, moving the first row by 2 gives 5, 2, 1, and the row between keeps its place.
  auto it = std::find_if(list.begin(), list.end(), [&](const Row& r) { return r.id == id; });
  if (it == list.end()) return;
  // Signed indexes matter: the first row with an offset of -1 gives b = -1, which the range test
  // catches. An unsigned index would wrap round to a huge number instead.
  const qsizetype a = it - list.begin();
  const qsizetype b = a + offset;
  if (b < 0 || b >= qsizetype(list.size())) return;
  Companion ca;
  // Both sorts come from the list read earlier, not from the table, so the first update cannot
  // spoil the value the second one needs.
  ca.sort = list[size_t(b)].sort;
  mark(ca, now);
  x.update(ca, kById, {list[size_t(a)].id});
  Companion cb;
  cb.sort = list[size_t(a)].sort;
  mark(cb, now);
  x.update(cb, kById, {list[size_t(b)].id});
}
}  // namespace

// --- categories -----------------------------------------------------------------------

std::vector<Category> AlarmStore::categories() {
  return x_.selectRows<CategoriesTable>(QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("sort ASC"));
}

// Finds a row that carries a deletion mark as well, so callers that need a live category test
// `deletedAt` themselves or go through `liveCategory`.
std::optional<Category> AlarmStore::getCategory(const QString& id) {
  return x_.selectRow<CategoriesTable>(kById, {id});
}

// False both for an id that is unknown and for one that is tombstoned. The write methods call it
// inside their transaction, so the answer still holds when they write.
bool AlarmStore::liveCategory(const QString& id) {
  const auto c = getCategory(id);
  return c && !c->deletedAt;
}

bool AlarmStore::liveGroup(const QString& id) {
  const auto g = getGroup(id);
  return g && !g->deletedAt;
}

// Deleted categories count towards the maximum, so a new one sorts after them too. MAX over no
// rows is NULL, which falls back to 0: the first category gets 1, and with sorts 1, 2, 7 the next
// gets 8.
int64_t AlarmStore::nextSortForCategory() {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM categories WHERE is_system = 0"))
             .value_or(0) +
         1;
}

// A caller passes `id` when the row must have a known key, as `addMissingPresets` does; otherwise
// a fresh one is made.
Category AlarmStore::addCategory(const QString& name, const std::optional<QString>& icon,
                                 const std::optional<QString>& id) {
  const int64_t now = nowSec();
  CategoriesCompanion c;
  c.id = id ? *id : newRowId();
  c.name = name;
  c.icon = icon;
  c.isSystem = false;
  c.sort = nextSortForCategory();
  c.createdAt = now;
  c.updatedAt = now;
  return x_.insertReturning(CategoriesCompanion::insert(c));
}

// An argument left empty means "keep the column": the companion field stays unset and is not part
// of the update. The row is stamped for sync even when neither name nor icon is given.
void AlarmStore::updateCategory(const QString& id, const std::optional<QString>& name,
                                const std::optional<QString>& icon, bool clearIcon) {
  x_.transaction([&] {
    auto cat = getCategory(id);
    if (!cat || cat->isSystem || cat->deletedAt) return;  // a category deleted elsewhere stays as it is
    CategoriesCompanion c;
    if (name) c.name = *name;
    // `clearIcon` wins over `icon`. Assigning an empty optional writes NULL, which differs from
    // not assigning the field at all; a plain empty `icon` argument therefore cannot remove an
    // icon.
    if (clearIcon) c.icon = std::optional<QString>();
    else if (icon) c.icon = icon;
    mark(c, nowSec());
    x_.update(c, kById, {id});
  });
}

// A row that already carries a deletion mark keeps it as it is: stamping it again would
// push the tombstone once more.
void AlarmStore::tombstoneGroupCascade(const QString& groupId, int64_t now) {
  // The reminder rows stay and just lose their next firing time, so that nothing is due for a
  // deleted task. Both callers, `deleteCategory` and `deleteGroup`, open the transaction that
  // holds these three updates together.
  x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL WHERE next_fire_at IS NOT NULL"
                            " AND task_id IN (SELECT id FROM tasks WHERE group_id = ?)"),
             {groupId});
  x_.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ?, sync_state = 1"
                            " WHERE group_id = ? AND deleted_at IS NULL"),
             {now, now, groupId});
  GroupsCompanion g;
  g.deletedAt = std::optional<int64_t>(now);
  mark(g, now);
  x_.update(g, kByIdLive, {groupId});
}

// Works from the inside out: each group with its tasks, then the tasks without a group, then the
// category itself. All rows get the same `now`, and a failure on the way must undo the whole,
// hence the single transaction. System categories are refused.
void AlarmStore::deleteCategory(const QString& id) {
  x_.transaction([&] {
    auto cat = getCategory(id);
    // Deleted already (a pull brought the same deletion while it was being confirmed):
    // nothing is left to do.
    if (!cat || cat->isSystem || cat->deletedAt) return;
    const int64_t now = nowSec();
    QStringList groupIds;
    // Groups already deleted are listed too, so a live task still pointing at one is caught by the
    // cascade. The ids are collected first, so no row reader is open on the table while the
    // cascade updates it.
    x_.forEachRow(QStringLiteral("SELECT id FROM \"groups\" WHERE category_id = ?"), {id},
                  [&](const db::StatementRow& row) { groupIds << row.text(0); });
    for (const QString& g : groupIds) tombstoneGroupCascade(g, now);
    // Tasks inside groups were handled by the cascades above; the `group_id IS NULL` condition
    // here and below picks up those that sit directly in the category.
    x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL WHERE next_fire_at IS NOT NULL"
                              " AND task_id IN (SELECT id FROM tasks WHERE category_id = ? AND group_id IS NULL)"),
               {id});
    x_.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ?, sync_state = 1"
                              " WHERE category_id = ? AND group_id IS NULL AND deleted_at IS NULL"),
               {now, now, id});
    CategoriesCompanion c;
    c.deletedAt = std::optional<int64_t>(now);
    mark(c, now);
    x_.update(c, kById, {id});
  });
}

// Lists the tasks `duplicateCategory` would copy, each with its detail, or nothing when it has no
// detail row. The filter (live, status 0, ungrouped or in a live group) must stay in step with the
// queries in `duplicateCategory` and `duplicateGroup`, or the caller prepares details for the
// wrong set of tasks.
std::vector<AlarmStore::CopySource> AlarmStore::categoryCopySources(const QString& categoryId) {
  std::vector<CopySource> out;
  const std::vector<Task> tasks = x_.selectRows<TasksTable>(
      QStringLiteral("deleted_at IS NULL AND status = 0 AND ((category_id = ?1 AND group_id IS NULL)"
                     " OR group_id IN (SELECT id FROM \"groups\" WHERE category_id = ?1 AND deleted_at IS NULL))"),
      {categoryId});
  for (const Task& t : tasks) out.push_back(CopySource{t, getDetail(t.id)});
  return out;
}

// `cloned` holds replacement details keyed by the source task's id and is handed down to
// `duplicateTask`. Tasks with a status other than 0 are left out of the copy.
std::optional<Category> AlarmStore::duplicateCategory(const QString& id, const ClonedDetails& cloned) {
  return x_.transaction([&]() -> std::optional<Category> {
    auto src = getCategory(id);
    if (!src || src->deletedAt) return std::nullopt;  // deleted meanwhile: no copy
    const int64_t now = nowSec();
    CategoriesCompanion c;
    c.id = newRowId();
    // "Work" becomes "Work 副本"; copying that copy appends the suffix once more. A copy of a system
    // category is an ordinary one, so it can be renamed, moved and deleted.
    c.name = src->name + QStringLiteral(" 副本");
    c.icon = src->icon;
    c.isSystem = false;
    c.sort = nextSortForCategory();
    c.createdAt = now;
    c.updatedAt = now;
    // The new category is inserted first because the groups and tasks below need its id.
    const Category copy = x_.insertReturning(CategoriesCompanion::insert(c));
    const auto groups = x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {id},
                                                   QStringLiteral("sort ASC"));
    for (const TaskGroup& g : groups) duplicateGroup(g, copy.id, cloned);
    for (const Task& t : x_.selectRows<TasksTable>(
             QStringLiteral("category_id = ? AND group_id IS NULL AND deleted_at IS NULL AND status = 0"), {id},
             QStringLiteral("created_at ASC"))) {
      // These tasks had no group in the source, so their copies get none either.
      duplicateTask(t, copy.id, std::nullopt, cloned);
    }
    return copy;
  });
}

// Expects a live group, since it does not check for itself. The source's `sort` can be reused
// unchanged because the target category is new and holds nothing but copies from the same source,
// which keeps their order.
void AlarmStore::duplicateGroup(const TaskGroup& group, const QString& categoryId, const ClonedDetails& cloned) {
  const TaskGroup copy = insertGroup(newRowId(), categoryId, group.name, group.sort, nowSec());
  for (const Task& t : x_.selectRows<TasksTable>(QStringLiteral("group_id = ? AND deleted_at IS NULL AND status = 0"),
                                                 {group.id}, QStringLiteral("created_at ASC"))) {
    duplicateTask(t, categoryId, copy.id, cloned);
  }
}

// Position becomes sort, counted from 1: the ids c, a, b get 1, 2, 3. A category missing from
// `ids` keeps its old sort and may then tie with a listed one, so pass the complete list.
void AlarmStore::reorderCategories(const QStringList& ids) {
  x_.transaction([&] {
    const int64_t now = nowSec();
    for (qsizetype i = 0; i < ids.size(); ++i) {
      CategoriesCompanion c;
      c.sort = int64_t(i + 1);
      mark(c, now);
      // A category deleted meanwhile stays as its deletion left it.
      x_.update(c, QStringLiteral("id = ? AND deleted_at IS NULL"), {ids.at(i)});
    }
  });
}

void AlarmStore::moveCategory(const QString& id, int offset) {
  x_.transaction([&] {
    std::vector<Category> list = categories();
    // With system categories removed, `offset` counts places among the others, and a system row
    // can neither move nor be swapped with.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Category& c) { return c.isSystem; }), list.end());
    swapSortWithNeighbour<CategoriesCompanion>(x_, list, id, offset, nowSec());
  });
}

// --- groups ---------------------------------------------------------------------------

std::optional<TaskGroup> AlarmStore::getGroup(const QString& id) { return x_.selectRow<GroupsTable>(kById, {id}); }

// The name searched for is fixed, `kUngroupedAnchorName`. The comparison in the ordering yields 1
// for live rows and 0 for deleted ones, so a live group wins; a deleted one is returned when there
// is no live one, and callers must check `deletedAt`.
std::optional<TaskGroup> AlarmStore::getGroupByName(const QString& categoryId) {
  auto rows = x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND name = ?"),
                                         {categoryId, QString::fromLatin1(kUngroupedAnchorName)},
                                         QStringLiteral("(deleted_at IS NULL) DESC, sort ASC"), 1);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<TaskGroup> AlarmStore::groupsOfCategory(const QString& categoryId) {
  return x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {categoryId},
                                    QStringLiteral("sort ASC"));
}

// No order is requested, so callers must not rely on one.
std::vector<TaskGroup> AlarmStore::allLiveGroups() {
  return x_.selectRows<GroupsTable>(QStringLiteral("deleted_at IS NULL"));
}

// Deleted groups count here as well. A category without any groups gives 1.
int64_t AlarmStore::nextSortForGroup(const QString& categoryId) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM \"groups\" WHERE category_id = ?"),
                                 {categoryId})
             .value_or(0) +
         1;
}

TaskGroup AlarmStore::insertGroup(const QString& id, const QString& categoryId, const QString& name, int64_t sort,
                                  int64_t now) {
  GroupsCompanion g;
  g.id = id;
  g.categoryId = categoryId;
  g.name = name;
  g.sort = sort;
  g.createdAt = now;
  g.updatedAt = now;
  return x_.insertReturning(GroupsCompanion::insert(g));
}

// Returns nothing when the category is gone. An unknown `beforeGroupId`, or one from another
// category, is no error: the group is then appended at the end.
std::optional<TaskGroup> AlarmStore::addGroup(const QString& categoryId, const QString& name,
                                              const std::optional<QString>& beforeGroupId) {
  return x_.transaction([&]() -> std::optional<TaskGroup> {
    if (!liveCategory(categoryId)) return std::nullopt;
    const int64_t now = nowSec();
    const QString id = newRowId();
    if (beforeGroupId) {
      auto before = getGroup(*beforeGroupId);
      if (before && before->categoryId == categoryId) {
        // Makes room before inserting: with sorts 1, 2, 3 and a new group before the second, the
        // rows become 1, 3, 4 and the new one takes 2. Inserting first would shift the new row
        // along with the rest.
        x_.execute(QStringLiteral("UPDATE \"groups\" SET sort = sort + 1, updated_at = ?, sync_state = 1"
                                  " WHERE category_id = ? AND sort >= ?"),
                   {now, categoryId, before->sort});
        return insertGroup(id, categoryId, name, before->sort, now);
      }
    }
    return insertGroup(id, categoryId, name, nextSortForGroup(categoryId), now);
  });
}

void AlarmStore::updateGroup(const QString& id, const QString& name) {
  x_.transaction([&] {
    if (!liveGroup(id)) return;  // a group deleted elsewhere stays as it is
    GroupsCompanion g;
    g.name = name;
    mark(g, nowSec());
    x_.update(g, kById, {id});
  });
}

// False means just one thing, that the target category is not live. A group that is missing or
// deleted gives true with nothing changed.
bool AlarmStore::moveGroup(const QString& id, const QString& categoryId) {
  return x_.transaction([&] {
    if (!liveCategory(categoryId)) return false;
    if (!liveGroup(id)) return true;
    const int64_t now = nowSec();
    GroupsCompanion g;
    g.categoryId = categoryId;
    // The group goes to the end of the target. Moving it within its own category does the same:
    // with sorts 1, 2, 3 the first group gets 4. Tasks store their own `category_id`, so they have
    // to be updated along with it.
    g.sort = nextSortForGroup(categoryId);
    mark(g, now);
    x_.update(g, kById, {id});
    // Tasks deleted before keep the category their deletion left them in.
    x_.execute(QStringLiteral("UPDATE tasks SET category_id = ?, updated_at = ?, sync_state = 1"
                              " WHERE group_id = ? AND deleted_at IS NULL"),
               {categoryId, now, id});
    return true;
  });
}

// Returns how many tasks moved, with 0 for an empty block, and nothing when the target category is
// not live.
std::optional<int> AlarmStore::moveUngroupedTasks(const QString& fromCategoryId, const QString& toCategoryId) {
  return x_.transaction([&]() -> std::optional<int> {
    if (!liveCategory(toCategoryId)) return std::nullopt;
    const int64_t now = nowSec();
    // The block's tasks: the same rule as the list's "未分组" block.
    const int moved = x_.execute(QStringLiteral(
                   "UPDATE tasks SET category_id = ?1, group_id = NULL, updated_at = ?2, sync_state = 1"
                   " WHERE category_id = ?3 AND deleted_at IS NULL AND (group_id IS NULL OR group_id NOT IN"
                   " (SELECT id FROM \"groups\" WHERE category_id = ?3 AND deleted_at IS NULL AND name <> ?4))"),
               {toCategoryId, now, fromCategoryId, QString::fromLatin1(kUngroupedAnchorName)});
    return moved;
  });
}

void AlarmStore::moveGroupSort(const QString& id, int offset) {
  x_.transaction([&] {
    // A group deleted meanwhile stays as its deletion left it (its deleted neighbours
    // keep their places in the order).
    auto group = getGroup(id);
    if (!group || group->deletedAt) return;
    const auto list =
        x_.selectRows<GroupsTable>(QStringLiteral("category_id = ?"), {group->categoryId}, QStringLiteral("sort ASC"));
    swapSortWithNeighbour<GroupsCompanion>(x_, list, id, offset, nowSec());
  });
}

// Either deletes the tasks with the group or keeps them and moves them to `targetGroupId`.
void AlarmStore::deleteGroup(const QString& id, bool deleteTasks, const std::optional<QString>& targetGroupId) {
  x_.transaction([&] {
    // Deleted already (by a pull while the dialog was open): its tasks went with that
    // deletion, and the tombstones stay as they are.
    const auto group = getGroup(id);
    // An id with no row at all passes this test: tasks that still name it are handled below, and
    // the update of the group matches nothing.
    if (group && group->deletedAt) return;
    const int64_t now = nowSec();
    if (deleteTasks) {
      // The cascade marks the group itself as well, hence the early return.
      tombstoneGroupCascade(id, now);
      return;
    }
    // When no target results, NULL is bound and the tasks stay in their category without a group.
    const std::optional<QString> target =
        db::groupMoveTarget(targetGroupId, {id}, [this](const QString& g) { return getGroup(g); });
    // Tasks deleted before keep the group their deletion left them in.
    x_.execute(QStringLiteral("UPDATE tasks SET group_id = ?, updated_at = ?, sync_state = 1"
                              " WHERE group_id = ? AND deleted_at IS NULL"),
               {target, now, id});
    GroupsCompanion g;
    g.deletedAt = std::optional<int64_t>(now);
    mark(g, now);
    x_.update(g, kByIdLive, {id});
  });
}

// --- preset categories --------------------------------------------------------------------

int AlarmStore::addMissingPresets() {
  // Safe to repeat: presets that exist are skipped, so a second run returns 0. New ones are
  // appended in the order of the table.
  return x_.transaction([&] {
    int added = 0;
    for (const db::PresetCategory& p : db::kPresetCategories) {
      const QString id = QString::fromUtf8(p.id);
      // Deleted rows count as present, so a preset that was removed does not come back, and its id
      // is not inserted twice.
      if (getCategory(id)) continue;
      addCategory(QString::fromUtf8(p.name), QString::fromUtf8(p.icon), id);
      ++added;
    }
    return added;
  });
}

}  // namespace app::alarm
