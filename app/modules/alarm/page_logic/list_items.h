#pragma once
// The flat item list of the task list pane, built from the visible rows of a selection:
// the pinned section, then the blocks of the view's grouping (task groups, priorities,
// days of the next reminder or of creation, categories for the finished and deleted
// views), each block a header followed by its rows unless it is collapsed.

#include "app/core/database/tables.h"
#include "app/modules/alarm/providers/alarm_view_types.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace app::alarm {

inline constexpr const char* kPinnedHeaderId = "__pinned__";
inline constexpr const char* kUngroupedBlockId = "__ungrouped__";
inline constexpr const char* kChimeSelection = "sys_chime";

enum class ListItemKind {
  header,       // a block header
  taskRow,      // a task tile
  recentRow,    // a row of the recent view (time prefix, pin mark, check box)
  inlineInput,  // the inline new-task input under a group header
};

// What the actions of a header act on.
enum class HeaderActions { none, group, ungrouped };

struct ListItem {
  ListItemKind kind = ListItemKind::taskRow;
  // Header: its collapse id. Rows: the task id. Inline input: the block id.
  QString id;
  QString title;  // headers only
  int count = 0;  // headers only; 0 shows no count
  HeaderActions actions = HeaderActions::none;
  QString categoryId;  // headers with actions: the category of the block
  int row = -1;        // rows: index into the input rows
};

struct ListBuildInput {
  const std::vector<TaskWithFire>* rows = nullptr;  // filtered and sorted
  std::optional<QString> selection;
  GroupBy groupBy = GroupBy::groupName;
  const std::vector<db::Category>* categories = nullptr;
  const std::vector<db::TaskGroup>* groups = nullptr;  // live groups of every category
  QSet<QString> collapsed;
  std::optional<QString> inlineGroupId;
  QDateTime now;
};

// True for "virtual:recent", "virtual:completed" and "virtual:deleted".
bool isVirtualSelection(const QString& id);

// The local calendar day of an instant as "yyyy-MM-dd".
QString dayKey(int64_t epochSeconds);

// Whether an empty list of the selection still shows its group headers: a category
// grouped by group name that has at least one live group (the anchor counts).
bool hasGroupShell(const std::optional<QString>& selection, GroupBy groupBy, const std::vector<db::TaskGroup>& groups);

// The items of the list. A task whose group is not among the category's ordinary live
// groups is listed in the "未分组" block (else it would be counted but never shown).
std::vector<ListItem> buildListItems(const ListBuildInput& in);

// The groups of a category that the list shows as blocks of their own: its live groups
// other than the ungrouped anchor (`groups` may hold deleted ones and other categories').
QSet<QString> ownBlockGroupIds(const std::vector<db::TaskGroup>& groups, const QString& categoryId);
// Whether a task of the category is listed in its "未分组" block: it has no group, or
// its group is none of `ownBlocks` (deleted, missing, the anchor, another category's).
// The block's count and its move take exactly these tasks.
bool listedAsUngrouped(const db::Task& task, const QSet<QString>& ownBlocks);

}  // namespace app::alarm
