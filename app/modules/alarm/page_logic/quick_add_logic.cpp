/*
 * Builds task, reminder and chip label values from the quick-add choices without touching any
 * widget or store. quickAddTask derives the repeat rule through buildRepeatFromConfig, while
 * quickAddReminder reads the time of the same picked date separately. An empty optional tells the
 * caller that there is nothing to write.
 */
#include "app/modules/alarm/page_logic/quick_add_logic.h"

#include "app/core/lunar/lunar_calendar.h"
#include "app/modules/alarm/editing/editor_values.h"
#include "common/json.h"

namespace app::alarm {
namespace {

namespace json = vorlenta::json;
using editing::QuickDateConfig;

QString compact(const json::Json& o) { return QString::fromStdString(o.dump()); }

}  // namespace

QuickRepeat buildRepeatFromConfig(const std::optional<QuickDateConfig>& config) {
  if (!config) return {};
  const QDate day = config->date.date();
  const bool lunar = config->calendar == QLatin1String("lunar");
  json::Json o = json::Json::object();
  switch (config->repeatType) {
    case RepeatType::once:
      o["date"] = day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
      return {RepeatType::once, compact(o)};
    case RepeatType::daily:
      return {RepeatType::daily, QStringLiteral("{}")};
    case RepeatType::weekly: {
      json::Json days = json::Json::array();
      for (int d : config->weekdays) days.push_back(d);  // a std::set: ascending
      o["weekdays"] = days;
      return {RepeatType::weekly, compact(o)};
    }
    case RepeatType::monthly: {
      // A lunar rule takes its day from the picked date. A solar one prefers the explicit month
      // day: the 17th picked without one gives days [17].
      const int d = lunar ? editing::lunarDayForRule(day) : config->monthDay.value_or(day.day());
      o["mode"] = "date";
      o["days"] = json::Json::array({d});
      o["calendar"] = config->calendar.toStdString();
      return {RepeatType::monthly, compact(o)};
    }
    case RepeatType::yearly:
      o["calendar"] = config->calendar.toStdString();
      // The configured month and day count only for the solar calendar; lunar values are worked
      // out from the picked date.
      o["month"] = lunar ? editing::lunarMonthForRule(day) : config->month;
      o["day"] = lunar ? editing::lunarDayForRule(day) : config->day;
      return {RepeatType::yearly, compact(o)};
    // Other repeat types fall back to the default rule, type 0 with an empty object.
    default:
      return {};
  }
}

std::optional<NewTask> quickAddTask(const QuickAddChoices& choices, const QString& effectiveCategory,
                                    const QString& text) {
  NewTask t;
  t.categoryId = effectiveCategory;
  t.groupId = choices.groupId;
  t.icon = choices.icon;
  t.priority = choices.priority.value_or(0);
  const QuickRepeat repeat = buildRepeatFromConfig(choices.date);
  t.repeatType = repeat.repeatType;
  t.repeatConfig = repeat.repeatConfig;
  if (effectiveCategory == editing::kCategoryExec) {
    // This branch returns before the text is looked at, so a program task needs a path but no
    // title.
    if (!choices.programPath || choices.programPath->isEmpty()) return std::nullopt;
    t.taskType = task_type::runProgram;
    t.execPath = *choices.programPath;
    editing::ExecSettings exec;
    exec.displayName = choices.programName;
    t.execParams = editing::execSettingsJson(exec);
    return t;
  }
  // Checked after trimming, so a text of blanks alone gives no task.
  t.title = text.trimmed();
  if (t.title.isEmpty()) return std::nullopt;
  if (effectiveCategory == editing::kCategoryShutdown) {
    t.taskType = task_type::systemAction;
    t.shutdownParams = editing::shutdownSettingsJson(choices.shutdownAction);
  }
  return t;
}

std::optional<QuickReminder> quickAddReminder(const std::optional<QuickDateConfig>& config) {
  if (!config || config->time.isEmpty()) return std::nullopt;
  // The pattern accepts single digits and the result is padded: "9:5" becomes "09:05". A text that
  // does not parse gives no reminder.
  const QTime t = QTime::fromString(config->time, QStringLiteral("H:m"));
  if (!t.isValid()) return std::nullopt;
  return QuickReminder{t.toString(QStringLiteral("HH:mm")), config->advance};
}

QString lunarDateLabel(const QDate& day) {
  const auto l = LunarCalendar::toLunar(day);
  if (!l) return day.toString(QStringLiteral("MM/dd"));
  return LunarCalendar::monthName(l->month, l->isLeap) + QStringLiteral("月") + LunarCalendar::dayName(l->day);
}

// With today in 2025, a solar 4 March 2025 at "08:30" gives "03/04 08:30"; the same day in 2026
// gives "2026/03/04 08:30". The time is appended as stored, without the padding quickAddReminder
// applies.
QString quickDateLabel(const QuickDateConfig& config, const QDate& today) {
  const QDate day = config.date.date();
  const bool sameYear = day.year() == today.year();
  QString label;
  if (config.calendar == QLatin1String("lunar")) {
    label = lunarDateLabel(day);
    if (!sameYear) label = QString::number(day.year()) + QStringLiteral("年") + label;
  } else {
    label = day.toString(sameYear ? QStringLiteral("MM/dd") : QStringLiteral("yyyy/MM/dd"));
  }
  if (!config.time.isEmpty()) label += QLatin1Char(' ') + config.time;
  return label;
}

}  // namespace app::alarm
