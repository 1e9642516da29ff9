#pragma once
// The four preset categories ("preset_work" 工作职场, "preset_family" 家庭生活,
// "preset_study" 学习计划, "preset_sport" 锻炼计划), added once per installation. The
// preference "vorlenta_preset_categories_seeded" records that they were added.

#include "app/core/foundation/prefs_keys.h"

#include <QFuture>

namespace app {
class SharedPreferences;
}

namespace app::alarm {

class AlarmDao;

class PresetCategory {
 public:
  static constexpr const char* kSeededKey = prefs_keys::kPresetCategoriesSeeded;

  // Unless the flag is set, or the user is logged in to an account the server reports
  // as initialized: adds each preset whose id has no row yet (a deleted one counts as
  // present), each with the next free sort, then sets the flag. The flag stays unset
  // when the database work fails, so the next call tries again.
  static QFuture<void> seedIfNeeded(AlarmDao& dao, bool initialized, bool loggedIn, SharedPreferences& prefs);

  // The stored flag; false when absent or not a boolean.
  static bool seeded(const SharedPreferences& prefs);
  static void markSeeded(SharedPreferences& prefs);
};

}  // namespace app::alarm
