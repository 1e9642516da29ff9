#pragma once
// Fixed identifiers and texts of the phrases module.

namespace app::phrase {

// The built-in category.
inline constexpr const char* kSysDefaultCategory = "phrase_sys_default";
// Written into `shortcut` of the tombstones of a category or group deletion: the sync
// engine removes such a row once it has been synchronised.
inline constexpr const char* kPurgeMarker = "__phrase_purge__";

// Selections of the sidebar.
inline constexpr const char* kVirtualRecent = "virtual:recent";
inline constexpr const char* kVirtualDeleted = "virtual:deleted";
inline constexpr const char* kVirtualSearchResults = "virtual:search_results";

// Group tabs.
inline constexpr const char* kGroupAll = "__phrase_all__";
inline constexpr const char* kGroupUngrouped = "__phrase_ungrouped__";
inline constexpr const char* kCatUngroupedPrefix = "__phrase_cat_ungrouped__:";  // 25 characters
inline constexpr const char* kUngroupedLabel = "未分组";

// Sort preferences.
inline constexpr const char* kSortPrefsKey = "phrase_sort_prefs";
inline constexpr const char* kNoSelectionPrefsKey = "__all__";

// Phrase row states.
inline constexpr int kStatusLive = 0;
inline constexpr int kStatusTrashed = 2;

// media_refs values of a phrase image.
inline constexpr const char* kMediaEntityPhrase = "phrase";
inline constexpr const char* kMediaKindImage = "image";

// Usage events.
inline constexpr const char* kUsagePhraseCreate = "phrase_create";
inline constexpr const char* kUsagePhraseGroupCreate = "phrase_group_create";
inline constexpr const char* kUsagePhraseCategoryCreate = "phrase_category_create";

// The copy suffix of a duplicated category.
inline constexpr const char* kCategoryCopySuffix = " 副本";
inline constexpr const char* kMsgCategoryMissing = "常用语分类不存在";
// The edit of a phrase deleted meanwhile (another device deleted it, or its group with it).
inline constexpr const char* kMsgPhraseMissing = "常用语不存在";

}  // namespace app::phrase
