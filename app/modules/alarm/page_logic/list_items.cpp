/*
 * Turns the sorted rows of a selection into one flat sequence of headers, rows and inline input.
 * buildListItems splits off the pinned rows, then lets the selection and the grouping pick one
 * block function for the rest. The block functions collect row indices in input order, so the
 * sorting of the input carries into each block, and append their items through a shared Builder.
 * Items refer to rows by index, so they are meaningful only together with the row vector they were
 * built from.
 */
#include "app/modules/alarm/page_logic/list_items.h"

#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/models/repeat_type.h"

#include <QHash>

#include <algorithm>

namespace app::alarm {
namespace {

const QString kNoFire = QStringLiteral("__no_fire__");
const QString kNoCreated = QStringLiteral("__no_created__");

// No selection counts as the recent view. buildListItems relies on this when it dereferences the
// selection after this check.
bool isRecent(const std::optional<QString>& selection) {
  return !selection || *selection == QLatin1String(kVirtualRecent);
}

class Builder {
 public:
  explicit Builder(const ListBuildInput& in) : in_(in) {}

  std::vector<ListItem> items;

  void header(const QString& id, const QString& title, int count, HeaderActions actions = HeaderActions::none,
              const QString& categoryId = {}) {
    ListItem h;
    h.kind = ListItemKind::header;
    h.id = id;
    h.title = title;
    h.count = count;
    h.actions = actions;
    h.categoryId = categoryId;
    items.push_back(std::move(h));
  }
  void row(int index, ListItemKind kind = ListItemKind::taskRow) {
    ListItem r;
    r.kind = kind;
    r.id = (*in_.rows)[index].task.id;
    r.row = index;
    items.push_back(std::move(r));
  }
  // Adds the input only when this block is the one it was opened for; the other blocks get
  // nothing.
  void inlineInput(const QString& blockId) {
    if (in_.inlineGroupId && *in_.inlineGroupId == blockId) {
      ListItem r;
      r.kind = ListItemKind::inlineInput;
      r.id = blockId;
      items.push_back(std::move(r));
    }
  }
  // A header and, unless collapsed, its rows.
  void block(const QString& id, const QString& title, const std::vector<int>& rows) {
    // The count covers the hidden rows too, so a collapsed block still shows its size.
    header(id, title, int(rows.size()));
    if (collapsed(id)) return;
    for (int i : rows) row(i);
  }
  bool collapsed(const QString& id) const { return in_.collapsed.contains(id); }

 private:
  // Held by reference, so the input must outlive the builder.
  const ListBuildInput& in_;
};

// Groups rows by the local day of their reminder or creation. Rows without a time share one
// special key, whose block comes last.
void dayBlocks(Builder& b, const ListBuildInput& in, const std::vector<int>& rows, bool byFire) {
  const QString special = byFire ? kNoFire : kNoCreated;
  QHash<QString, std::vector<int>> byKey;
  QStringList keys;
  for (int i : rows) {
    const TaskWithFire& r = (*in.rows)[i];
    std::optional<int64_t> at = byFire ? r.fireAt : std::optional<int64_t>(r.task.createdAt);
    const QString key = at ? dayKey(*at) : special;
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      keys << key;
      it = byKey.insert(key, {});
    }
    it->push_back(i);
  }
  // Keys of the form "yyyy-MM-dd" order by date when compared as text, so the descending
  // comparison puts the latest day first: "2024-03-02" before "2024-02-28".
  std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
    if (a == special) return false;
    if (b == special) return true;
    return a > b;
  });
  const int64_t nowSec = in.now.toSecsSinceEpoch();
  // The relative titles are measured from the input's `now`, not from the clock, so the result
  // depends on the input alone.
  const QString today = dayKey(nowSec);
  const QString yesterday = dayKey(nowSec - 86400);
  const QString tomorrow = dayKey(nowSec + 86400);
  // The prefix keeps the collapse ids of the two day groupings apart: a day folded under one stays
  // open under the other.
  const QString prefix = byFire ? QStringLiteral("fire:") : QStringLiteral("created:");
  for (const QString& key : keys) {
    QString title = key;
    if (key == kNoFire) title = QStringLiteral("无提醒时间");
    else if (key == kNoCreated) title = QStringLiteral("无创建时间");
    else if (key == today) title = QStringLiteral("今天");
    else if (key == yesterday) title = QStringLiteral("昨天");
    else if (key == tomorrow) title = QStringLiteral("明天");
    b.block(prefix + key, title, byKey.value(key));
  }
}

// Scans the rows once per priority, from urgent down to none, and skips priorities without rows.
void priorityBlocks(Builder& b, const ListBuildInput& in, const std::vector<int>& rows) {
  for (Priority p : {Priority::urgent, Priority::high, Priority::medium, Priority::low, Priority::none}) {
    std::vector<int> mine;
    for (int i : rows) {
      // A code outside 0..4 counts as none, so no task is left out.
      if (Priority::fromCode(int((*in.rows)[i].task.priority)) == p) mine.push_back(i);
    }
    if (mine.empty()) continue;
    b.block(QStringLiteral("pri:%1").arg(p.code()), p.icon() + QStringLiteral("优先级：") + p.label(), mine);
  }
}

// Blocks appear in the order in which their categories first occur in the rows. A category missing
// from the list keeps its rows under a fallback title.
void categoryBlocks(Builder& b, const ListBuildInput& in, const std::vector<int>& rows) {
  QHash<QString, std::vector<int>> byCat;
  QStringList order;
  for (int i : rows) {
    const QString& c = (*in.rows)[i].task.categoryId;
    auto it = byCat.find(c);
    if (it == byCat.end()) {
      order << c;
      it = byCat.insert(c, {});
    }
    it->push_back(i);
  }
  for (const QString& c : order) {
    QString title = QStringLiteral("未知分类");
    if (in.categories) {
      for (const db::Category& cat : *in.categories) {
        if (cat.id == c) {
          title = cat.name;
          break;
        }
      }
    }
    b.block(QStringLiteral("cat:") + c, title, byCat.value(c));
  }
}

void groupBlocks(Builder& b, const ListBuildInput& in, const std::vector<int>& rows, const QString& categoryId) {
  std::optional<db::TaskGroup> anchor;
  std::vector<db::TaskGroup> groups;
  if (in.groups) {
    for (const db::TaskGroup& g : *in.groups) {
      if (g.categoryId != categoryId || g.deletedAt) continue;
      if (g.name == QLatin1String(kUngroupedAnchorName)) {
        // Only the first anchor sets the position of the ungrouped block; a further one is ignored
        // and gets no block.
        if (!anchor) anchor = g;
      } else {
        groups.push_back(g);
      }
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const db::TaskGroup& a, const db::TaskGroup& c) { return a.sort < c.sort; });
  QHash<QString, std::vector<int>> byGroup;
  std::vector<int> ungrouped;
  const QSet<QString> known = in.groups ? ownBlockGroupIds(*in.groups, categoryId) : QSet<QString>();
  for (int i : rows) {
    const db::Task& task = (*in.rows)[i].task;
    if (listedAsUngrouped(task, known)) ungrouped.push_back(i);
    else byGroup[*task.groupId].push_back(i);
  }
  struct Block {
    int64_t sort;
    bool ungrouped;
    // Points into the local `groups`, which must not be changed once the blocks are filled.
    const db::TaskGroup* group;
  };
  std::vector<Block> blocks;
  // With an anchor the ungrouped block is shown even when empty. Without one it appears only if it
  // has tasks, and its sort of -1 puts it ahead of groups sorted from 0 up.
  if (anchor) blocks.push_back({anchor->sort, true, nullptr});
  else if (!ungrouped.empty()) blocks.push_back({-1, true, nullptr});
  for (const db::TaskGroup& g : groups) blocks.push_back({g.sort, false, &g});
  // On equal sort the ungrouped block goes first: group A at 1, the anchor at 2 and group B at 2
  // give A, ungrouped, B.
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& c) {
    if (a.sort != c.sort) return a.sort < c.sort;
    return a.ungrouped && !c.ungrouped;
  });
  for (const Block& blk : blocks) {
    const QString id = blk.ungrouped ? QString::fromLatin1(kUngroupedBlockId) : blk.group->id;
    // A group without tasks gets an empty vector from the lookup, so its header still appears with
    // count 0.
    const std::vector<int>& mine = blk.ungrouped ? ungrouped : byGroup[blk.group->id];
    b.header(id, blk.ungrouped ? QStringLiteral("未分组") : blk.group->name, int(mine.size()),
             blk.ungrouped ? HeaderActions::ungrouped : HeaderActions::group, categoryId);
    if (b.collapsed(id)) continue;
    // The input sits between the header and the first row, and is hidden along with the rows of a
    // collapsed block.
    b.inlineInput(id);
    for (int i : mine) b.row(i);
  }
}

}  // namespace

QSet<QString> ownBlockGroupIds(const std::vector<db::TaskGroup>& groups, const QString& categoryId) {
  QSet<QString> out;
  for (const db::TaskGroup& g : groups) {
    if (g.categoryId == categoryId && !g.deletedAt && g.name != QLatin1String(kUngroupedAnchorName)) out.insert(g.id);
  }
  return out;
}

bool listedAsUngrouped(const db::Task& task, const QSet<QString>& ownBlocks) {
  return !task.groupId || !ownBlocks.contains(*task.groupId);
}

bool isVirtualSelection(const QString& id) {
  return id == QLatin1String(kVirtualRecent) || id == QLatin1String(kVirtualCompleted) ||
         id == QLatin1String(kVirtualDeleted);
}

QString dayKey(int64_t epochSeconds) {
  return QDateTime::fromSecsSinceEpoch(epochSeconds).date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool hasGroupShell(const std::optional<QString>& selection, GroupBy groupBy, const std::vector<db::TaskGroup>& groups) {
  if (!selection || isVirtualSelection(*selection) || groupBy != GroupBy::groupName) return false;
  return std::any_of(groups.begin(), groups.end(),
                     [&](const db::TaskGroup& g) { return g.categoryId == *selection && !g.deletedAt; });
}

std::vector<ListItem> buildListItems(const ListBuildInput& in) {
  Builder b(in);
  if (!in.rows) return {};
  const std::vector<TaskWithFire>& rows = *in.rows;
  std::vector<int> pinned;
  std::vector<int> others;
  // Pinned tasks leave their usual blocks, so the counts of those blocks cover unpinned tasks
  // only.
  for (int i = 0; i < int(rows.size()); ++i) (rows[i].task.isPinned ? pinned : others).push_back(i);
  b.items.reserve(rows.size() + 16);

  if (isRecent(in.selection)) {
    for (int i : pinned) b.row(i, ListItemKind::recentRow);
    for (int i : others) b.row(i, ListItemKind::recentRow);
    // `items` is a member and not a local variable, so without the explicit move the return would
    // copy it.
    return std::move(b.items);
  }
  if (!pinned.empty()) b.block(QString::fromLatin1(kPinnedHeaderId), QStringLiteral("📌 置顶"), pinned);

  const QString& sel = *in.selection;
  if (sel == QLatin1String(kVirtualCompleted) || sel == QLatin1String(kVirtualDeleted)) {
    categoryBlocks(b, in, others);
    return std::move(b.items);
  }
  switch (in.groupBy) {
    case GroupBy::groupName: groupBlocks(b, in, others, sel); break;
    case GroupBy::priority: priorityBlocks(b, in, others); break;
    case GroupBy::fireTime: dayBlocks(b, in, others, true); break;
    case GroupBy::createdAt: dayBlocks(b, in, others, false); break;
    case GroupBy::none:
      for (int i : others) b.row(i);
      break;
  }
  return std::move(b.items);
}

}  // namespace app::alarm
