#pragma once
// Quick add without widgets: the task and the reminder one line of text and the chosen
// chips make, the repeat rule of a picked date, and the texts of the date chip.

#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/editing/quick_date.h"

#include <QDate>
#include <QString>

#include <optional>

namespace app::alarm {

struct QuickRepeat {
  int64_t repeatType = 0;
  QString repeatConfig = QStringLiteral("{}");
  friend bool operator==(const QuickRepeat&, const QuickRepeat&) = default;
};

// The repeat rule of a picked date (none: no rule), as compact JSON with a fixed key order.
QuickRepeat buildRepeatFromConfig(const std::optional<editing::QuickDateConfig>& config);

// The chips' choices that go into a new task.
struct QuickAddChoices {
  std::optional<editing::QuickDateConfig> date;
  std::optional<int> priority;
  std::optional<QString> icon;
  std::optional<QString> groupId;
  QString shutdownAction = QStringLiteral("shutdown");
  std::optional<QString> programPath;
  std::optional<QString> programName;
};

// The task quick add writes in the effective category, or none when nothing is written:
// blank text (outside "sys_exec"), or no program chosen in "sys_exec" (where the text is
// not used).
std::optional<NewTask> quickAddTask(const QuickAddChoices& choices, const QString& effectiveCategory,
                                    const QString& text);

struct QuickReminder {
  QString time;  // "HH:mm"
  int advance = 0;
  friend bool operator==(const QuickReminder&, const QuickReminder&) = default;
};
// The reminder of a quick-added task: only when the picked date has a time.
std::optional<QuickReminder> quickAddReminder(const std::optional<editing::QuickDateConfig>& config);

// "八月十五"-style label of a day ("正月初一"); the solar "MM/dd" outside the lunar table.
QString lunarDateLabel(const QDate& day);
// The date chip's label: "MM/dd" (another year: "yyyy/MM/dd"; lunar: the lunar label,
// with "<year>年" before it in another year), then a blank and the time when there is one.
QString quickDateLabel(const editing::QuickDateConfig& config, const QDate& today);

}  // namespace app::alarm
