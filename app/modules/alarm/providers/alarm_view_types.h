#pragma once
// The view choices of the reminders page (filter, time range, grouping, sort key and
// order), each with its label and stored position, the list view of one selection
// (AlarmViewPrefs) and the row of the task list (TaskWithFire).

#include "app/core/database/tables.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace app::alarm {

// Selection ids of the reminders page besides the category ids.
inline constexpr const char* kVirtualRecent = "virtual:recent";        // 最近任务
inline constexpr const char* kVirtualCompleted = "virtual:completed";  // 已完成
inline constexpr const char* kVirtualDeleted = "virtual:deleted";      // 回收站

// The stored position of each value is its integer value.
enum class TaskFilter : int { all = 0, active = 1, completed = 2 };
enum class TimeRange : int {
  all = 0,
  today = 1,
  yesterday = 2,
  last3Days = 3,
  next7Days = 4,
  lastMonth = 5,
  lastHalfYear = 6,
  lastYear = 7,
};
enum class GroupBy : int { groupName = 0, priority = 1, fireTime = 2, createdAt = 3, none = 4 };
enum class SortBy : int { createdAt = 0, updatedAt = 1, fireTime = 2, title = 3, priority = 4 };
enum class SortOrder : int { asc = 0, desc = 1 };

inline constexpr int kTaskFilterCount = 3;
inline constexpr int kTimeRangeCount = 8;
inline constexpr int kGroupByCount = 5;
inline constexpr int kSortByCount = 5;
inline constexpr int kSortOrderCount = 2;

// "所有任务", "有效任务", "已完成"
QString label(TaskFilter v);
// "所有时间", "今天", "昨天", "近3天", "近7天", "近1月", "近半年", "近1年"
QString label(TimeRange v);
// "分组名称", "优先级", "提醒时间", "创建时间", "无"
QString label(GroupBy v);
// "创建时间", "修改时间", "提醒时间", "标题首字", "优先级"
QString label(SortBy v);
// "升序", "降序"
QString label(SortOrder v);

// The list view of one selection.
struct AlarmViewPrefs {
  GroupBy groupBy = GroupBy::groupName;
  SortBy sortBy = SortBy::createdAt;
  SortOrder order = SortOrder::desc;

  friend bool operator==(const AlarmViewPrefs&, const AlarmViewPrefs&) = default;
};

// One row of the task list: a task and the earliest pending fire time of its
// reminders (epoch seconds), none when no reminder has one.
struct TaskWithFire {
  db::Task task;
  std::optional<int64_t> fireAt;

  friend bool operator==(const TaskWithFire&, const TaskWithFire&) = default;
};

}  // namespace app::alarm
