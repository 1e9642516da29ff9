#pragma once
// The task editor's time points: one list per repeat type (switching the type and back
// shows the earlier list unchanged), their labels, and adding, editing and deleting.

#include "app/core/database/tables.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace app::alarm::editing {

using TimePointList = std::vector<db::Reminder>;
using TimePointLists = std::map<int, TimePointList>;  // by RepeatType code

struct TimePointResult {
  RepeatRule rule;
  QString time;  // "HH:MM"
  int64_t advance = 0;
};

// The list of the rule's current type (empty when there is none).
const TimePointList& currentTimePoints(const TimePointLists& lists, const RepeatRule& rule);
// An interval rule holds at most one time point.
bool intervalAddDisabled(const TimePointLists& lists, const RepeatRule& rule);

// Takes the result's rule; appends a time point unless one with the same time exists.
// Answers whether it was appended (then the name field is cleared).
bool addTimePoint(TimePointLists& lists, RepeatRule& rule, const TimePointResult& result, const QString& name,
                  const QString& taskId, const QString& newId);
// Takes the result's rule and gives the time point of that id the result's time and lead.
void editTimePoint(TimePointLists& lists, RepeatRule& rule, const QString& id, const TimePointResult& result);
void deleteTimePoint(TimePointLists& lists, const RepeatRule& rule, const QString& id);
// "tmp_" and a random UUID.
QString newTimePointId();

// "2025/03/07 09:05"
QString fullTime(const QDateTime& t);
// "开始时间 …  ·  结束时间 …", empty without start and end.
QString intervalCycleText(const RepeatRule& rule);
// The cycle line above the rows (empty: no line).
QString cycleLine(const RepeatRule& rule, const TimePointList& list);
// "08:30（提前10分钟） · 开会"
QString reminderLabel(const RepeatRule& rule, const db::Reminder& r);

// The time-point panel: whether "确定" is enabled, and the lead it hands back.
bool canConfirm(const RepeatRule& rule);
int64_t confirmedAdvance(const RepeatRule& rule, int64_t advance);
// The panel's start: an interval rule without a start starts now.
RepeatRule panelStartRule(const RepeatRule& rule, const QDateTime& now);
bool showCalendarRow(const RepeatRule& rule);
// Estimated heights of the panel's sub panels.
int timePointSubPanelHeight(const QString& name);
// Top of a sub panel in an area of the given height: below its row, or upwards when
// it would not fit.
double subPanelTop(double rowTop, int estimatedHeight, double areaHeight);

// Where the time-point panel puts its main panel and an open sub panel, in the panel's
// own coordinates. With room for it (or no bound), the main panel stands between two
// 280 px gaps and a sub panel 5 px right of it. In less room the panel takes all of it
// and moves the main panel left just enough for a sub panel to fit on its right; a sub
// panel that cannot fit beside it is laid over the main panel's right part, never past
// the panel's edge.
struct TimePointPanelLayout {
  int width = 0;      // the panel's width
  int mainLeft = 0;
  int mainWidth = 0;
  int subLeft = 0;    // left edge of a sub panel when one is open
};
inline constexpr int kTimePointSideGap = 280;
inline constexpr int kTimePointSubWidth = 280;
inline constexpr int kTimePointSubGap = 5;
TimePointPanelLayout timePointPanelLayout(int formWidth, bool subOpen, std::optional<int> room);

// The local date-time of a picked date and a time text; unreadable parts of the time
// are taken from `now`.
QDateTime combineDateAndTime(const QDateTime& date, const std::optional<QString>& time, const QDateTime& now);

}  // namespace app::alarm::editing
