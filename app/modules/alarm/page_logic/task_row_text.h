#pragma once
// The texts and colours of a task row: the relative time, the second line of a tile,
// the time prefix of the recent view, the labels of shutdown and program tasks, the
// short chip names and the entries of the task menu.

#include "app/core/database/tables.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace app::alarm {

// "即将" under a minute (also when past), else "N分钟后", "N小时后" or "N天后".
QString relativeTime(int64_t fireAt, int64_t now);

// "重启" or "关机" for a shutdown task (task type 2 or category "sys_shutdown"), else none.
std::optional<QString> shutdownActionLabel(const db::Task& task);
// The program's name and run mode ("y.exe · 最大化") for a run-program task (task type 3
// or category "sys_exec") with a path, else none.
std::optional<QString> execLabel(const db::Task& task);

// The second line of a tile; empty without a fire time.
QString taskSubtitle(const db::Task& task, std::optional<int64_t> fireAt, const QDateTime& now);

// The meta prefix of a row of the recent view: the rule's description and the fire
// time "HH:mm"; empty without a fire time.
QString recentTimePrefix(const db::Task& task, std::optional<int64_t> fireAt);

// A chip name: at most 4 characters unchanged, else the first 4 and "…". Characters are
// whole code points, so an emoji is never cut in half.
QString shortChipName(const QString& name);

// The task menu of a task status: the entry texts in order and the height hint.
struct TaskMenuEntry {
  QString text;
  QString action;  // "focus", "priority", "move", "pin", "copy", "edit", "delete", "uncomplete", "restore", "purge"
  bool enabled = true;
};
std::vector<TaskMenuEntry> taskMenuEntries(const db::Task& task);
int taskMenuHeightHint(const db::Task& task);

}  // namespace app::alarm
