/*
 * Turns each view choice into its fixed Chinese text, with one overload per enum and no state. The
 * argument's type picks the overload, so a stored position must be cast to the right enum first.
 */
#include "app/modules/alarm/providers/alarm_view_types.h"

namespace app::alarm {

// The switch has no default, so a compiler that checks enum switches can point out a value added
// without a label. An integer cast from outside the enum ends at the null string.
QString label(TaskFilter v) {
  switch (v) {
    case TaskFilter::all: return QStringLiteral("所有任务");
    case TaskFilter::active: return QStringLiteral("有效任务");
    case TaskFilter::completed: return QStringLiteral("已完成");
  }
  return {};
}

QString label(TimeRange v) {
  switch (v) {
    case TimeRange::all: return QStringLiteral("所有时间");
    case TimeRange::today: return QStringLiteral("今天");
    case TimeRange::yesterday: return QStringLiteral("昨天");
    case TimeRange::last3Days: return QStringLiteral("近3天");
    case TimeRange::next7Days: return QStringLiteral("近7天");
    case TimeRange::lastMonth: return QStringLiteral("近1月");
    case TimeRange::lastHalfYear: return QStringLiteral("近半年");
    case TimeRange::lastYear: return QStringLiteral("近1年");
  }
  return {};
}

// Labels shared with SortBy have other positions there: createdAt is 3 here and 0 in SortBy.
QString label(GroupBy v) {
  switch (v) {
    case GroupBy::groupName: return QStringLiteral("分组名称");
    case GroupBy::priority: return QStringLiteral("优先级");
    case GroupBy::fireTime: return QStringLiteral("提醒时间");
    case GroupBy::createdAt: return QStringLiteral("创建时间");
    case GroupBy::none: return QStringLiteral("无");
  }
  return {};
}

QString label(SortBy v) {
  switch (v) {
    case SortBy::createdAt: return QStringLiteral("创建时间");
    case SortBy::updatedAt: return QStringLiteral("修改时间");
    case SortBy::fireTime: return QStringLiteral("提醒时间");
    case SortBy::title: return QStringLiteral("标题首字");
    case SortBy::priority: return QStringLiteral("优先级");
  }
  return {};
}

QString label(SortOrder v) {
  switch (v) {
    case SortOrder::asc: return QStringLiteral("升序");
    case SortOrder::desc: return QStringLiteral("降序");
  }
  return {};
}

}  // namespace app::alarm
