#pragma once
// Where the reminders module reports its usage events ("task_create",
// "reminder_create", "category_create", "group_create"). The account side provides
// the implementation; without one nothing is reported.

#include <QString>

namespace app::alarm {

inline constexpr const char* kUsageTaskCreate = "task_create";
inline constexpr const char* kUsageReminderCreate = "reminder_create";
inline constexpr const char* kUsageCategoryCreate = "category_create";
inline constexpr const char* kUsageGroupCreate = "group_create";

class UsageEventSink {
 public:
  virtual ~UsageEventSink() = default;
  // Records one event without data. Called on the GUI thread after the write that
  // caused it; must not block and never fails its caller.
  virtual void report(const QString& eventType) = 0;
};

}  // namespace app::alarm
