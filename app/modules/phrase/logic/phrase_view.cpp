/*
 * Works out which phrases, group tabs and counts belong to a sidebar selection, and in what order,
 * from lists the caller passes in; it keeps no state. filteredPhrases() and phraseSearchResults()
 * share one path: collect pointers to the matching phrases, sort them by comparePhrases(), move
 * pinned ones to the front and copy the result out. phraseCategoryOf() decides a phrase's category
 * for both the list and the counts, so the two agree. The sort preference functions keep one pair
 * of field and direction per selection and turn the whole map into JSON and back.
 */
#include "app/modules/phrase/logic/phrase_view.h"

#include "app/modules/phrase/logic/phrase_ids.h"
#include "common/json.h"


#include <algorithm>

namespace app::phrase {
namespace {

// Compares instead of subtracting, since a 64-bit difference could overflow or be cut when
// narrowed to int.
int cmp(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Gives the ascending order as -1, 0 or 1; sortPhraseRefs() turns it round for a descending one.
int comparePhrases(const db::Phrase& a, const db::Phrase& b, PhraseSortBy by) {
  switch (by) {
    case PhraseSortBy::useCount: {
      if (int c = cmp(a.useCount, b.useCount)) return c;
      // With equal counts, a phrase without a last use comes before one that has it, so in
      // descending order it comes after. If neither has one, updatedAt decides.
      if (!a.lastUsedAt && b.lastUsedAt) return -1;
      if (a.lastUsedAt && !b.lastUsedAt) return 1;
      if (a.lastUsedAt && b.lastUsedAt) return cmp(*a.lastUsedAt, *b.lastUsedAt);
      return cmp(a.updatedAt, b.updatedAt);
    }
    case PhraseSortBy::createdAt: return cmp(a.createdAt, b.createdAt);
    case PhraseSortBy::updatedAt:
    // The deletion order reads updatedAt as well, so both choices sort alike.
    case PhraseSortBy::deletedAt: return cmp(a.updatedAt, b.updatedAt);
    case PhraseSortBy::firstChar: {
      // Compares the whole text by code units, not just the first character and not by language
      // rules: "B" comes before "a".
      const int c = a.content.compare(b.content);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case PhraseSortBy::priority: return cmp(a.priority, b.priority);
    case PhraseSortBy::manual: return 0;
  }
  return 0;
}

bool containsLower(const std::optional<QString>& text, const QString& needle) {
  return text && text->contains(needle, Qt::CaseInsensitive);
}

// Sorts pointers (cheap to move) by the shared rule.
void sortPhraseRefs(std::vector<const db::Phrase*>& refs, PhraseSortOrder order, PhraseSortBy by) {
  // The manual order is the order of the input, so nothing is moved.
  if (by == PhraseSortBy::manual) return;
  const int factor = order == PhraseSortOrder::desc ? -1 : 1;
  std::stable_sort(refs.begin(), refs.end(), [by, factor](const db::Phrase* a, const db::Phrase* b) {
    int c = comparePhrases(*a, *b, by);
    // Ties fall back to the sort field, which the factor below also reverses when descending.
    // Phrases equal in that too keep their input order in both directions.
    if (c == 0) c = cmp(a->sort, b->sort);
    // Example: descending by use count, a with 5 and b with 2 give c = 1, times -1 is below 0, so
    // a goes first.
    return c * factor < 0;
  });
}

// Must run after sorting: the stable partition keeps the sorted order within the pinned and the
// unpinned part.
void pinnedFirstRefs(std::vector<const db::Phrase*>& list) {
  std::stable_partition(list.begin(), list.end(), [](const db::Phrase* p) { return p->isPinned; });
}

std::vector<db::Phrase> copyOut(const std::vector<const db::Phrase*>& refs) {
  std::vector<db::Phrase> out;
  out.reserve(refs.size());
  for (const db::Phrase* p : refs) out.push_back(*p);
  return out;
}

}  // namespace

QString phraseSortByLabel(PhraseSortBy by) {
  switch (by) {
    case PhraseSortBy::useCount: return QStringLiteral("使用次数");
    case PhraseSortBy::createdAt: return QStringLiteral("创建时间");
    case PhraseSortBy::updatedAt: return QStringLiteral("修改时间");
    case PhraseSortBy::firstChar: return QStringLiteral("首字");
    case PhraseSortBy::priority: return QStringLiteral("优先级");
    case PhraseSortBy::manual: return QStringLiteral("拖动排序");
    case PhraseSortBy::deletedAt: return QStringLiteral("删除时间");
  }
  return {};
}

QString phraseSortOrderLabel(PhraseSortOrder order) {
  return order == PhraseSortOrder::asc ? QStringLiteral("升序") : QStringLiteral("降序");
}

std::vector<PhraseSortBy> phraseSortMenuChoices(bool trashSelected) {
  std::vector<PhraseSortBy> out;
  for (int i = 0; i < kPhraseSortByCount; ++i) {
    const auto by = PhraseSortBy(i);
    // updatedAt and deletedAt order by the same value, so the menu offers just one of them:
    // deletedAt in the trash, updatedAt elsewhere.
    if (trashSelected ? by == PhraseSortBy::updatedAt : by == PhraseSortBy::deletedAt) continue;
    out.push_back(by);
  }
  return out;
}

QString phraseSortPrefsKey(const std::optional<QString>& selection) {
  return selection ? *selection : QString::fromLatin1(kNoSelectionPrefsKey);
}

// A selection with nothing saved gets the default preferences.
PhraseSortPrefs phraseSortPrefsFor(const PhraseSortPrefsMap& map, const std::optional<QString>& selection) {
  const QString key = phraseSortPrefsKey(selection);
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return {};
}

// Replaces the entry in place or appends it, so a key occurs once and saved entries keep their
// order.
void setPhraseSortPrefs(PhraseSortPrefsMap& map, const QString& key, const PhraseSortPrefs& prefs) {
  for (auto& [k, v] : map)
    if (k == key) {
      v = prefs;
      return;
    }
  map.emplace_back(key, prefs);
}

QString serializePhraseSortPrefs(const PhraseSortPrefsMap& map) {
  vorlenta::json::Json obj = vorlenta::json::Json::object();
  for (const auto& [k, v] : map)
    obj[k.toStdString()] = vorlenta::json::Json::array({int(v.by), int(v.order)});
  return QString::fromStdString(vorlenta::json::dump(obj));
}

// A malformed entry is skipped without losing the others. None is returned for text that is no
// JSON object and also when no entry is usable, so a returned map is never empty.
std::optional<PhraseSortPrefsMap> parsePhraseSortPrefs(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const std::optional<vorlenta::json::Json> json = vorlenta::json::parse(text.toStdString());
  if (!json || !json->is_object()) return std::nullopt;
  PhraseSortPrefsMap out;
  for (const auto& [key, value] : json->items()) {
    if (!value.is_array() || value.size() < 2) continue;
    const auto& a = value[0];
    const auto& b = value[1];
    if (!a.is_number_integer() || !b.is_number_integer()) continue;
    const int64_t by = a.get<int64_t>();
    const int64_t order = b.get<int64_t>();
    // The range is tested on the 64-bit values, before the casts, so a large number cannot be cut
    // to a valid enumerator. An entry [0,2] is skipped for its order.
    if (by < 0 || by >= kPhraseSortByCount || order < 0 || order > 1) continue;
    setPhraseSortPrefs(out, QString::fromStdString(key), {PhraseSortBy(by), PhraseSortOrder(order)});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool isVirtualPhraseEntry(const std::optional<QString>& id) {
  // kVirtualSearchResults is not counted here and gives false.
  return id && (*id == QLatin1String(kVirtualRecent) || *id == QLatin1String(kVirtualDeleted));
}

std::optional<QString> catUngroupedCategory(const QString& tabId) {
  const QLatin1String prefix(kCatUngroupedPrefix);
  if (!tabId.startsWith(prefix)) return std::nullopt;
  // "__phrase_cat_ungrouped__:abc" gives "abc"; the bare prefix gives an empty string, which is
  // not the same as none.
  return tabId.mid(prefix.size());
}

GroupCategoryMap groupCategoryMap(const std::vector<db::PhraseGroup>& groups) {
  GroupCategoryMap out;
  out.reserve(qsizetype(groups.size()));
  for (const db::PhraseGroup& g : groups) out.insert(g.id, g.categoryId);
  return out;
}

// The group outranks the phrase's own categoryId. A group missing from the map leads to the
// built-in category, even when the phrase names another one.
QString phraseCategoryOf(const db::Phrase& p, const GroupCategoryMap& groupCategories) {
  if (p.groupId) {
    auto it = groupCategories.constFind(*p.groupId);
    if (it != groupCategories.constEnd()) return it.value();
    return QString::fromLatin1(kSysDefaultCategory);
  }
  if (p.categoryId) return *p.categoryId;
  return QString::fromLatin1(kSysDefaultCategory);
}

void applyPhraseSort(std::vector<db::Phrase>& phrases, PhraseSortOrder order, PhraseSortBy by) {
  if (by == PhraseSortBy::manual) return;
  std::vector<const db::Phrase*> refs;
  refs.reserve(phrases.size());
  for (const db::Phrase& p : phrases) refs.push_back(&p);
  sortPhraseRefs(refs, order, by);
  std::vector<db::Phrase> sorted;
  sorted.reserve(phrases.size());
  // The pointer's distance from the start is the phrase's index. Each phrase is moved out once,
  // and the vector must not be resized before this loop ends, as the pointers refer into it.
  for (const db::Phrase* p : refs) sorted.push_back(std::move(phrases[size_t(p - phrases.data())]));
  phrases = std::move(sorted);
}

// An empty needle would match every phrase, so the callers test for it first.
bool phraseMatchesSearch(const db::Phrase& p, const QString& needle) {
  return p.content.contains(needle, Qt::CaseInsensitive) || containsLower(p.icon, needle) ||
         containsLower(p.shortcut, needle);
}

std::vector<db::Phrase> filteredPhrases(const PhraseFilterInput& in) {
  // Without a category list the result is empty, whatever phrases are given.
  if (!in.categories) return {};
  const QString tab = in.selectedGroup.value_or(QString::fromLatin1(kGroupAll));
  const QString needle = in.searchQuery.trimmed().toLower();
  const QString selection = in.selectedCategory.value_or(QString::fromLatin1(kSysDefaultCategory));
  const QString sysDefault = QString::fromLatin1(kSysDefaultCategory);
  const std::optional<QString> tabCategory = catUngroupedCategory(tab);
  const bool allTab = tab == QLatin1String(kGroupAll);
  const bool ungroupedTab = tab == QLatin1String(kGroupUngrouped);

  // Tests the tab alone; the category is tested separately below. A tab id that is none of the
  // special ones is taken as a group id.
  auto keepTab = [&](const db::Phrase& p, bool recentView) {
    if (allTab) return true;
    if (ungroupedTab) return !p.groupId.has_value();
    if (tabCategory) {
      // The tabs of one category's ungrouped phrases come from recentGroups() and match only in
      // the recent view; under a category they keep nothing.
      if (!recentView || p.groupId) return false;
      return (p.categoryId ? *p.categoryId : sysDefault) == *tabCategory;
    }
    return p.groupId && *p.groupId == tab;
  };
  auto keepSearch = [&](const db::Phrase& p) { return needle.isEmpty() || phraseMatchesSearch(p, needle); };

  std::vector<const db::Phrase*> list;
  list.reserve(in.phrases.size());
  if (selection == QLatin1String(kVirtualRecent)) {
    // Narrowing before sorting gives the same order: the sort is stable and total.
    for (const db::Phrase& p : in.phrases)
      if (keepTab(p, true) && keepSearch(p)) list.push_back(&p);
    if (in.sortBy == PhraseSortBy::manual) {
      std::stable_sort(list.begin(), list.end(), [](const db::Phrase* a, const db::Phrase* b) {
        // In the recent view manual means latest use first. A phrase without a last use counts as
        // 0 and goes behind those with one.
        return a->lastUsedAt.value_or(0) > b->lastUsedAt.value_or(0);
      });
    } else {
      sortPhraseRefs(list, in.order, in.sortBy);
    }
  } else if (selection == QLatin1String(kVirtualDeleted)) {
    return {};
  } else {
    const GroupCategoryMap groupCats = groupCategoryMap(in.groups);
    for (const db::Phrase& p : in.phrases)
      if (keepTab(p, false) && phraseCategoryOf(p, groupCats) == selection && keepSearch(p)) list.push_back(&p);
    sortPhraseRefs(list, in.order, in.sortBy);
  }
  // In the manual order a pinned phrase stays where it was placed.
  if (in.sortBy != PhraseSortBy::manual) pinnedFirstRefs(list);
  return copyOut(list);
}

bool canDragSort(const std::optional<QString>& selectedCategory, const QString& searchQuery) {
  if (selectedCategory && *selectedCategory == QLatin1String(kVirtualDeleted)) return false;
  // A query of blanks alone counts as none, as it does in filteredPhrases().
  return searchQuery.trimmed().isEmpty();
}

std::vector<db::PhraseGroup> currentCategoryGroups(const std::vector<db::PhraseGroup>& groups,
                                                   const std::optional<QString>& selectedCategory) {
  // No selection gives no groups here, while filteredPhrases() falls back to the built-in
  // category.
  if (!selectedCategory || isVirtualPhraseEntry(selectedCategory)) return {};
  std::vector<db::PhraseGroup> out;
  for (const db::PhraseGroup& g : groups)
    if (g.categoryId == *selectedCategory) out.push_back(g);
  return out;
}

QHash<QString, int> phraseGroupCounts(const std::vector<db::Phrase>& phrases) {
  QHash<QString, int> out;
  for (const db::Phrase& p : phrases)
    if (p.groupId) ++out[*p.groupId];
  return out;
}

QHash<QString, int> phraseCounts(const std::vector<db::Phrase>& phrases, const std::vector<db::PhraseGroup>& groups) {
  const GroupCategoryMap groupCats = groupCategoryMap(groups);
  QHash<QString, int> out;
  for (const db::Phrase& p : phrases) ++out[phraseCategoryOf(p, groupCats)];
  return out;
}

// Builds the tabs of the recent view, latest use first. Example: group g used at 100 and 300 and
// an ungrouped phrase of category c used at 200 give the tab g and then the ungrouped tab of c.
// Phrases never used add no tab.
std::vector<PhraseGroupTab> recentGroups(const std::vector<db::PhraseCategory>& categories,
                                         const std::vector<db::PhraseGroup>& groups,
                                         const std::vector<db::Phrase>& phrases) {
  QHash<QString, QString> catName;
  QHash<QString, std::optional<QString>> catIcon;
  for (const db::PhraseCategory& c : categories) {
    catName.insert(c.id, c.name);
    catIcon.insert(c.id, c.icon);
  }
  QHash<QString, int64_t> groupTime;
  // QHash has no fixed iteration order, so the keys are also kept in a list to make the order of
  // equal times repeatable.
  std::vector<QString> ungroupedKeys;  // first-seen order
  QHash<QString, int64_t> ungroupedTime;
  for (const db::Phrase& p : phrases) {
    if (!p.lastUsedAt) continue;
    if (p.groupId) {
      auto it = groupTime.find(*p.groupId);
      if (it == groupTime.end()) groupTime.insert(*p.groupId, *p.lastUsedAt);
      else it.value() = std::max(it.value(), *p.lastUsedAt);
    } else {
      const QString key = QString::fromLatin1(kCatUngroupedPrefix) +
                          p.categoryId.value_or(QString::fromLatin1(kSysDefaultCategory));
      auto it = ungroupedTime.find(key);
      if (it == ungroupedTime.end()) {
        ungroupedTime.insert(key, *p.lastUsedAt);
        ungroupedKeys.push_back(key);
      } else {
        it.value() = std::max(it.value(), *p.lastUsedAt);
      }
    }
  }
  auto withCategory = [&](PhraseGroupTab tab, const QString& categoryId) {
    tab.categoryId = categoryId;
    // A category missing from the list still gets its id on the tab, but name and icon stay unset.
    if (catName.contains(categoryId)) {
      tab.categoryName = catName.value(categoryId);
      tab.categoryIcon = catIcon.value(categoryId);
    }
    return tab;
  };
  std::vector<std::pair<int64_t, PhraseGroupTab>> timed;
  for (const db::PhraseGroup& g : groups) {
    auto it = groupTime.constFind(g.id);
    // Walks the given groups, so the uses of a phrase whose group is not among them produce no
    // tab.
    if (it == groupTime.constEnd()) continue;
    const QString cat = g.categoryId.isEmpty() ? QString::fromLatin1(kSysDefaultCategory) : g.categoryId;
    timed.emplace_back(it.value(), withCategory(PhraseGroupTab{g.id, g.name, g.icon, {}, {}, {}}, cat));
  }
  for (const QString& key : ungroupedKeys) {
    // The key was built above with the prefix, so catUngroupedCategory() has a value and can be
    // dereferenced.
    timed.emplace_back(ungroupedTime.value(key),
                       withCategory(PhraseGroupTab{key, QString::fromUtf8(kUngroupedLabel), {}, {}, {}, {}},
                                    *catUngroupedCategory(key)));
  }
  // At equal times the stable sort leaves group tabs before ungrouped ones, because they were
  // added first.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<PhraseGroupTab> out;
  out.reserve(timed.size());
  for (auto& t : timed) out.push_back(std::move(t.second));
  return out;
}

std::vector<db::Phrase> phraseSearchResults(const std::vector<db::Phrase>& phrases, const QString& query,
                                            PhraseSortBy by, PhraseSortOrder order) {
  const QString needle = query.trimmed().toLower();
  // A blank query finds nothing here, while in filteredPhrases() it means no filter.
  if (needle.isEmpty()) return {};
  std::vector<const db::Phrase*> refs;
  for (const db::Phrase& p : phrases)
    if (phraseMatchesSearch(p, needle)) refs.push_back(&p);
  sortPhraseRefs(refs, order, by);
  // Pinned phrases come first here in the manual order too, unlike in filteredPhrases().
  pinnedFirstRefs(refs);
  return copyOut(refs);
}

}  // namespace app::phrase
