#pragma once
// The usage events of the reminders module ("task_create", "reminder_create",
// "category_create", "group_create"), reported through the account side's sink.

#include "app/core/account/usage_events.h"

namespace app::alarm {

inline constexpr const char* kUsageTaskCreate = "task_create";
inline constexpr const char* kUsageReminderCreate = "reminder_create";
inline constexpr const char* kUsageCategoryCreate = "category_create";
inline constexpr const char* kUsageGroupCreate = "group_create";

}  // namespace app::alarm
