/*
 * Keeps the time points being edited in one list per repeat type, and works out the texts, checks
 * and positions shown for them. Adding and editing first copy the result's rule into the caller's
 * rule and then pick the list by that rule's type code, so the type that was confirmed decides
 * which list is touched. Looking up and deleting go by the rule passed in and create no list.
 * Lists, rule and current time all come from the caller.
 */
#include "app/modules/alarm/editing/time_points.h"

#include "app/modules/alarm/editing/time_lists.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace app::alarm::editing {

const TimePointList& currentTimePoints(const TimePointLists& lists, const RepeatRule& rule) {
  // Static because the function returns a reference: an empty list local to the call would be gone
  // before the caller could read it.
  static const TimePointList kEmpty;
  const auto it = lists.find(rule.type.code());
  return it == lists.end() ? kEmpty : it->second;
}

bool intervalAddDisabled(const TimePointLists& lists, const RepeatRule& rule) {
  return rule.type == RepeatType::interval && !currentTimePoints(lists, rule).empty();
}

bool addTimePoint(TimePointLists& lists, RepeatRule& rule, const TimePointResult& result, const QString& name,
                  const QString& taskId, const QString& newId) {
  // The rule is taken over before the duplicate check, so it changes even when the answer is
  // false.
  rule = result.rule;
  TimePointList& list = lists[result.rule.type.code()];
  // Times are compared as text within this one type's list, so the same time may stand in the list
  // of another type.
  const bool exists =
      std::any_of(list.begin(), list.end(), [&](const db::Reminder& r) { return r.time == result.time; });
  if (exists) return false;
  db::Reminder r;
  r.id = newId;
  r.taskId = taskId;
  r.name = name.trimmed();
  r.time = result.time;
  r.advance = result.advance;
  r.sort = static_cast<int64_t>(list.size());
  r.createdAt = 0;
  list.push_back(r);
  return true;
}

void editTimePoint(TimePointLists& lists, RepeatRule& rule, const QString& id, const TimePointResult& result) {
  rule = result.rule;
  TimePointList& list = lists[result.rule.type.code()];
  // An id that is not in this list changes no time point, though the rule has been taken over by
  // then. Name and sort order stay as they were.
  for (auto& r : list) {
    if (r.id == id) {
      r.time = result.time;
      r.advance = result.advance;
    }
  }
}

void deleteTimePoint(TimePointLists& lists, const RepeatRule& rule, const QString& id) {
  auto it = lists.find(rule.type.code());
  if (it == lists.end()) return;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const db::Reminder& r) { return r.id == id; }), list.end());
}

QString newTimePointId() { return QStringLiteral("tmp_") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString fullTime(const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")); }

QString intervalCycleText(const RepeatRule& rule) {
  QString out;
  if (rule.startAt && rule.startAt->isValid()) out = QStringLiteral("开始时间 ") + fullTime(*rule.startAt);
  if (rule.endAt && rule.endAt->isValid()) {
    if (!out.isEmpty()) out += QStringLiteral("  ·  ");
    out += QStringLiteral("结束时间 ") + fullTime(*rule.endAt);
  }
  return out;
}

QString cycleLine(const RepeatRule& rule, const TimePointList& list) {
  if (list.empty()) return {};
  return rule.type == RepeatType::interval ? intervalCycleText(rule) : rule.reminderCyclePrefix();
}

QString reminderLabel(const RepeatRule& rule, const db::Reminder& r) {
  QString out;
  if (rule.type == RepeatType::interval) {
    out = rule.intervalReminderLabel();
  } else {
    out = r.time;
    // A lead below 1 adds no bracket.
    if (r.advance >= 1) out += QStringLiteral("（") + formatAdvance(r.advance) + QStringLiteral("）");
  }
  const QString name = r.name.trimmed();
  if (!name.isEmpty()) out += QStringLiteral(" · ") + name;
  return out;
}

namespace {
bool anyPartPositive(const RepeatRule& rule) {
  if (!rule.parts || !rule.parts->is_object()) return false;
  // One positive number is enough: {"day": 0, "hour": 2} passes, while texts and zeros do not
  // count.
  for (const auto& [key, value] : rule.parts->items()) {
    if (value.is_number() && value.get<double>() > 0) return true;
  }
  return false;
}
}  // namespace

bool canConfirm(const RepeatRule& rule) {
  switch (rule.type) {
    case RepeatType::interval:
      if (!rule.startAt) return false;
      // A missing mode counts as "regular", which needs a positive step to repeat by. Any other
      // mode needs the start alone.
      return rule.intervalMode.value_or(QStringLiteral("regular")) != QLatin1String("regular") || anyPartPositive(rule);
    case RepeatType::monthly: {
      const QString mode = rule.monthMode.value_or(QStringLiteral("date"));
      if (mode != QLatin1String("date")) return true;
      return rule.monthDays && !rule.monthDays->empty();
    }
    case RepeatType::weekly:
      return !rule.weekdays.empty();
    default:
      return true;
  }
}

int64_t confirmedAdvance(const RepeatRule& rule, int64_t advance) {
  if (rule.type == RepeatType::interval) return 0;
  return clampAdvance(rule.type, static_cast<int>(advance));
}

RepeatRule panelStartRule(const RepeatRule& rule, const QDateTime& now) {
  RepeatRule r = rule;
  // Works on a copy, so the caller's rule keeps its missing start until a result is confirmed.
  if (r.type == RepeatType::interval && !r.startAt) r.startAt = now;
  return r;
}

bool showCalendarRow(const RepeatRule& rule) {
  return rule.type == RepeatType::monthly && rule.monthMode.value_or(QStringLiteral("date")) == QLatin1String("date");
}

int timePointSubPanelHeight(const QString& name) {
  if (name == QLatin1String("time")) return 312;
  if (name == QLatin1String("advance")) return 340;
  if (name == QLatin1String("end") || name == QLatin1String("calendar")) return 121;
  if (name == QLatin1String("repeat")) return 340;
  return 0;
}

double subPanelTop(double rowTop, int estimatedHeight, double areaHeight) {
  // With a height of 312 in an area of 700, a row at 500 would end at 812, so the top moves up to
  // 188. The lower bound of 0 keeps the top edge visible when there is too little space above the
  // row as well.
  if (rowTop + estimatedHeight > areaHeight) return std::max(0.0, rowTop - estimatedHeight);
  return rowTop;
}

TimePointPanelLayout timePointPanelLayout(int formWidth, bool subOpen, std::optional<int> room) {
  const int form = std::max(0, formWidth);
  const int besideMain = kTimePointSubGap + kTimePointSubWidth;  // a sub panel and its gap
  const int natural = kTimePointSideGap + form + kTimePointSideGap;
  // For a form of 400 this is 280 + 400 + 285 = 965, against a natural width of 960, so an open
  // sub panel needs 5 px more.
  const int withSub = std::max(natural, kTimePointSideGap + form + besideMain);
  if (!room || *room >= withSub) {
    return {subOpen ? withSub : natural, kTimePointSideGap, form, kTimePointSideGap + form + kTimePointSubGap};
  }
  // The panel is as wide as the room whether a sub panel is open or not, so nothing
  // moves when one opens.
  const int r = std::max(0, *room);
  TimePointPanelLayout l;
  l.width = r;
  l.mainWidth = std::min(form, r);
  // With a form of 400 and room for 800, the main panel starts at 115 and the sub panel at 520,
  // ending exactly at 800. With room for 500, the main panel starts at 0 and the sub panel at 220,
  // covering the form from there on.
  l.mainLeft = std::max(0, r - l.mainWidth - besideMain);
  l.subLeft = std::max(0, std::min(l.mainLeft + l.mainWidth + kTimePointSubGap, r - kTimePointSubWidth));
  return l;
}

QDateTime combineDateAndTime(const QDateTime& date, const std::optional<QString>& time, const QDateTime& now) {
  const QDateTime localNow = now.toLocalTime();
  int hour = localNow.time().hour();
  int minute = localNow.time().minute();
  if (time) {
    const QStringList parts = time->split(QLatin1Char(':'));
    bool ok = false;
    // Hour and minute fall back separately: "7:xx" at 09:45 gives 07:45, and "7" alone does the
    // same. Numbers out of range are clamped at the end, not carried, so "25:70" becomes 23:59.
    const int h = parts.value(0).toInt(&ok);
    if (ok) hour = h;
    const int m = parts.size() > 1 ? parts[1].toInt(&ok) : (ok = false, 0);
    if (ok) minute = m;
  }
  return QDateTime(date.toLocalTime().date(), QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59)));
}

}  // namespace app::alarm::editing
