#pragma once
// The phrase lists that the page, the trash, the search results and the home board
// show, as pure functions of the watched rows and the view choices: membership,
// filters, the shared sort rule, the stored sort preferences, counts, the group tabs
// of the recent view and the search results.

#include "app/core/database/tables.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace app::phrase {

// Stored by position.
enum class PhraseSortBy { useCount, createdAt, updatedAt, firstChar, priority, manual, deletedAt };
enum class PhraseSortOrder { asc, desc };
inline constexpr int kPhraseSortByCount = 7;

QString phraseSortByLabel(PhraseSortBy by);        // "使用次数", ...
QString phraseSortOrderLabel(PhraseSortOrder order);  // "升序", "降序"

// The sort menu's sort-by choices: without updatedAt in the trash, without deletedAt
// elsewhere.
std::vector<PhraseSortBy> phraseSortMenuChoices(bool trashSelected);

struct PhraseSortPrefs {
  PhraseSortBy by = PhraseSortBy::useCount;
  PhraseSortOrder order = PhraseSortOrder::desc;
  bool operator==(const PhraseSortPrefs&) const = default;
};

// Preference key → sort, in insertion order (the order in which it is stored).
using PhraseSortPrefsMap = std::vector<std::pair<QString, PhraseSortPrefs>>;

// The preference key of a selection: the selection, or "__all__" for none.
QString phraseSortPrefsKey(const std::optional<QString>& selection);
PhraseSortPrefs phraseSortPrefsFor(const PhraseSortPrefsMap& map, const std::optional<QString>& selection);
// Replaces the entry of the key in its place, or appends it.
void setPhraseSortPrefs(PhraseSortPrefsMap& map, const QString& key, const PhraseSortPrefs& prefs);

// The stored text of "phrase_sort_prefs": {"key":[by,order],...}.
QString serializePhraseSortPrefs(const PhraseSortPrefsMap& map);
// Entries whose value is an array of at least two whole numbers, by 0..6 and order
// 0..1, are taken; others are skipped. None when nothing could be taken (text missing,
// empty, not JSON, not an object, or no good entry): the current state then stays.
std::optional<PhraseSortPrefsMap> parsePhraseSortPrefs(const QString& text);

// True for "virtual:recent" and "virtual:deleted".
bool isVirtualPhraseEntry(const std::optional<QString>& id);
// The category of a "__phrase_cat_ungrouped__:" tab, else none.
std::optional<QString> catUngroupedCategory(const QString& tabId);

using GroupCategoryMap = QHash<QString, QString>;  // group id → category id
GroupCategoryMap groupCategoryMap(const std::vector<db::PhraseGroup>& groups);
// A phrase's category: its group's category when it has a group, else its own
// category_id; "phrase_sys_default" when that gives nothing (also a group not in the map).
QString phraseCategoryOf(const db::Phrase& phrase, const GroupCategoryMap& groupCategories);

// Sorts in place. manual leaves the list alone; every other key compares ascending
// and is turned round by desc, the tie-break on `sort` too. deletedAt compares
// updated_at (the time the phrase went into the trash), so desc lists the latest first.
void applyPhraseSort(std::vector<db::Phrase>& phrases, PhraseSortOrder order, PhraseSortBy by);

// Case-insensitive match of the (already trimmed, lower-cased) needle in the content,
// icon or shortcut.
bool phraseMatchesSearch(const db::Phrase& phrase, const QString& lowerNeedle);

struct PhraseFilterInput {
  std::optional<std::vector<db::PhraseCategory>> categories;  // none while loading
  std::vector<db::PhraseGroup> groups;
  std::vector<db::Phrase> phrases;  // the live phrases, by sort
  std::optional<QString> selectedCategory;
  std::optional<QString> selectedGroup;
  QString searchQuery;
  PhraseSortBy sortBy = PhraseSortBy::useCount;
  PhraseSortOrder order = PhraseSortOrder::desc;
};

// The list of the card grid.
std::vector<db::Phrase> filteredPhrases(const PhraseFilterInput& in);

// --- derived view state ------------------------------------------------------------

// False in the trash and while a search (not blank) is entered.
bool canDragSort(const std::optional<QString>& selectedCategory, const QString& searchQuery);
std::vector<db::PhraseGroup> currentCategoryGroups(const std::vector<db::PhraseGroup>& groups,
                                                   const std::optional<QString>& selectedCategory);
QHash<QString, int> phraseGroupCounts(const std::vector<db::Phrase>& phrases);
QHash<QString, int> phraseCounts(const std::vector<db::Phrase>& phrases, const std::vector<db::PhraseGroup>& groups);

struct PhraseGroupTab {
  QString id;
  QString label;
  std::optional<QString> icon;
  std::optional<QString> categoryName;
  std::optional<QString> categoryIcon;
  std::optional<QString> categoryId;
  bool operator==(const PhraseGroupTab&) const = default;
};

// The group tabs of the recent view: groups and per-category ungrouped tabs that hold
// a used phrase, latest use first.
std::vector<PhraseGroupTab> recentGroups(const std::vector<db::PhraseCategory>& categories,
                                         const std::vector<db::PhraseGroup>& groups,
                                         const std::vector<db::Phrase>& phrases);

// Live phrases matching the query (trimmed, lower-cased), sorted, pinned first.
std::vector<db::Phrase> phraseSearchResults(const std::vector<db::Phrase>& phrases, const QString& query,
                                            PhraseSortBy by, PhraseSortOrder order);

}  // namespace app::phrase
