#pragma once
// The four preset reminder categories: rows of "categories" with fixed ids that the
// reminders module adds once per installation and that a guest's data never overrides
// in an account (the account's own version of such a row is kept).

#include <array>

namespace app::db {

struct PresetCategory {
  const char* id;
  const char* name;
  const char* icon;
};

inline constexpr std::array<PresetCategory, 4> kPresetCategories = {{
    {"preset_work", "工作职场", "💼"},
    {"preset_family", "家庭生活", "🏡"},
    {"preset_study", "学习计划", "📖"},
    {"preset_sport", "锻炼计划", "\u26BD"},
}};

}  // namespace app::db
