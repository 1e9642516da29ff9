// Filters, sorting, sort preferences and the derived view state of the phrase lists.
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/logic/phrase_view_state.h"

#include <gtest/gtest.h>

namespace {

using namespace app::phrase;
using app::db::Phrase;
using app::db::PhraseCategory;
using app::db::PhraseGroup;

// The times are derived from `sort`: sort 5 gives updatedAt 1005 and createdAt 1995. Order by
// update thus follows `sort` and order by creation runs against it, which the tie cases below rely
// on.
Phrase ph(const char* id, const char* content, std::optional<QString> group, std::optional<QString> category,
          int64_t sort, int64_t useCount = 0, std::optional<int64_t> lastUsed = std::nullopt, bool pinned = false) {
  Phrase p;
  p.id = QString::fromLatin1(id);
  p.content = QString::fromUtf8(content);
  p.groupId = std::move(group);
  p.categoryId = std::move(category);
  p.sort = sort;
  p.useCount = useCount;
  p.lastUsedAt = lastUsed;
  p.isPinned = pinned;
  p.updatedAt = 1000 + sort;
  p.createdAt = 2000 - sort;
  return p;
}

PhraseGroup grp(const char* id, const char* category, int64_t sort, const char* name = "g") {
  PhraseGroup g;
  g.id = QString::fromLatin1(id);
  g.categoryId = QString::fromLatin1(category);
  g.sort = sort;
  g.name = QString::fromUtf8(name);
  return g;
}

PhraseCategory cat(const char* id, const char* name) {
  PhraseCategory c;
  c.id = QString::fromLatin1(id);
  c.name = QString::fromUtf8(name);
  return c;
}

// Reduces a list to its ids, so one comparison checks both which phrases are present and their
// order.
QStringList ids(const std::vector<Phrase>& list) {
  QStringList out;
  for (const Phrase& p : list) out << p.id;
  return out;
}

// Category X has group gx; Y has group gy. "orphan" sits in a group that is gone.
struct World {
  // The phrases cover the ways to belong to a category: x1 and y1 through a group, x2 directly, d1
  // not at all. The use counts 5, 1, 9, 0 and 2 all differ, so sorting by them leaves no ties.
  std::vector<PhraseCategory> categories{cat("phrase_sys_default", "默认"), cat("X", "X"), cat("Y", "Y")};
  std::vector<PhraseGroup> groups{grp("gx", "X", 1, "GX"), grp("gy", "Y", 2, "GY")};
  std::vector<Phrase> phrases{
      ph("x1", "hello world", QStringLiteral("gx"), std::nullopt, 1, 5, 300),
      ph("x2", "note", std::nullopt, QStringLiteral("X"), 2, 1, 100),
      ph("y1", "yes", QStringLiteral("gy"), std::nullopt, 3, 9, 200, true),
      ph("d1", "default", std::nullopt, std::nullopt, 4, 0),
      ph("orphan", "lost", QStringLiteral("gone"), std::nullopt, 5, 2),
  };
};

// The orphan is treated in two ways. Under the default category it is listed beside d1, since its
// group can't be found, but the ungrouped tabs of the recent list leave it out, because it still
// carries a group id. By last use the order is x1 (300), y1 (200), x2 (100), then the never used
// d1 and orphan by `sort`; the pinned y1 gets no lead there.
TEST(PhraseViewTest, FilterBySelectionTabAndSearch) {
  World w;
  // These two fields serve the search cases: neither "ctrl" nor the flame occurs in any content,
  // so a match can only come from the shortcut of x2 or the icon of x1.
  w.phrases[1].shortcut = QStringLiteral("ctrl+1");
  w.phrases[0].icon = QStringLiteral("🔥");
  struct Case {
    const char* name;
    std::optional<QString> selection, tab;
    const char* search;
    PhraseSortBy by;
    QStringList want;
  } cases[] = {
      // default sort: use count desc, pinned first
      {"recent, all", QStringLiteral("virtual:recent"), std::nullopt, "", PhraseSortBy::useCount,
       {"y1", "x1", "orphan", "x2", "d1"}},
      {"recent, manual: last use desc, no pinned-first", QStringLiteral("virtual:recent"),
       QStringLiteral("__phrase_all__"), "", PhraseSortBy::manual, {"x1", "y1", "x2", "d1", "orphan"}},
      {"recent, ungrouped tab", QStringLiteral("virtual:recent"), QStringLiteral("__phrase_ungrouped__"), "",
       PhraseSortBy::useCount, {"x2", "d1"}},
      {"recent, ungrouped of X", QStringLiteral("virtual:recent"), QStringLiteral("__phrase_cat_ungrouped__:X"), "",
       PhraseSortBy::useCount, {"x2"}},
      {"recent, ungrouped of the default", QStringLiteral("virtual:recent"),
       QStringLiteral("__phrase_cat_ungrouped__:phrase_sys_default"), "", PhraseSortBy::useCount, {"d1"}},
      {"recent, group tab", QStringLiteral("virtual:recent"), QStringLiteral("gy"), "", PhraseSortBy::useCount, {"y1"}},
      {"trash gives nothing", QStringLiteral("virtual:deleted"), std::nullopt, "", PhraseSortBy::useCount, {}},
      {"category X: group and direct", QStringLiteral("X"), std::nullopt, "", PhraseSortBy::useCount, {"x1", "x2"}},
      {"category X, ungrouped", QStringLiteral("X"), QStringLiteral("__phrase_ungrouped__"), "",
       PhraseSortBy::useCount, {"x2"}},
      {"category X, cat-ungrouped tab matches nothing", QStringLiteral("X"),
       QStringLiteral("__phrase_cat_ungrouped__:X"), "", PhraseSortBy::useCount, {}},
      {"default takes no category and lost groups", QStringLiteral("phrase_sys_default"), std::nullopt, "",
       PhraseSortBy::useCount, {"orphan", "d1"}},
      {"no selection is the default", std::nullopt, std::nullopt, "", PhraseSortBy::useCount, {"orphan", "d1"}},
      {"category, manual keeps sort", QStringLiteral("X"), std::nullopt, "", PhraseSortBy::manual, {"x1", "x2"}},
      {"search in shortcut text", QStringLiteral("virtual:recent"), std::nullopt, "  CTRL ", PhraseSortBy::useCount,
       {"x2"}},
      {"search in content, case-insensitive", QStringLiteral("virtual:recent"), std::nullopt, "HELLO",
       PhraseSortBy::useCount, {"x1"}},
      {"search in icon", QStringLiteral("virtual:recent"), std::nullopt, "🔥", PhraseSortBy::useCount, {"x1"}},
      {"search narrows a category", QStringLiteral("Y"), std::nullopt, "no match", PhraseSortBy::useCount, {}},
  };
  for (const Case& c : cases) {
    PhraseFilterInput in;
    in.categories = w.categories;
    in.groups = w.groups;
    in.phrases = w.phrases;
    in.selectedCategory = c.selection;
    in.selectedGroup = c.tab;
    // Decoded as UTF-8 because one of the queries is an emoji.
    in.searchQuery = QString::fromUtf8(c.search);
    in.sortBy = c.by;
    // All cases run with desc; the directions are compared in the next test.
    in.order = PhraseSortOrder::desc;
    EXPECT_EQ(ids(filteredPhrases(in)), c.want) << c.name;
  }
  // With categories present, no selection gave orphan and d1 above. Here the categories are left
  // unset, and the same phrases must give nothing rather than a list that changes once they
  // arrive.
  PhraseFilterInput loading;
  loading.phrases = w.phrases;
  EXPECT_TRUE(filteredPhrases(loading).empty());  // categories still loading
}

// Each pair stands in the list in swapped order, b before a and so on, so a sort that leaves ties
// untouched fails the ascending check.
TEST(PhraseViewTest, SortTiesAndDirections) {
  // a and b: same count, a never used → a first ascending. c and d: same count, both
  // used, compare last use. e and f: same count, never used, compare updated_at.
  std::vector<Phrase> list{ph("b", "b", {}, {}, 2, 1, 50), ph("a", "a", {}, {}, 1, 1), ph("d", "d", {}, {}, 4, 3, 20),
                           ph("c", "c", {}, {}, 3, 3, 10), ph("f", "f", {}, {}, 6, 7), ph("e", "e", {}, {}, 5, 7)};
  // Sorts a copy on each call, so the checks don't build on one another. `list` is captured by
  // reference, so the priorities set further down are seen by the later calls.
  auto sorted = [&](PhraseSortOrder o, PhraseSortBy by) {
    auto l = list;
    applyPhraseSort(l, o, by);
    return ids(l);
  };
  EXPECT_EQ(sorted(PhraseSortOrder::asc, PhraseSortBy::useCount), (QStringList{"a", "b", "c", "d", "e", "f"}));
  // The tie-breaks turn round with the direction as well: this is the exact reverse of the
  // ascending result, not just the count groups reversed.
  EXPECT_EQ(sorted(PhraseSortOrder::desc, PhraseSortBy::useCount), (QStringList{"f", "e", "d", "c", "b", "a"}));
  // Manual leaves the list in the order it was given. Sorting by the `sort` field would have put a
  // before b, so a caller that wants that order has to supply it.
  EXPECT_EQ(sorted(PhraseSortOrder::asc, PhraseSortBy::manual), (QStringList{"b", "a", "d", "c", "f", "e"}));
  // Equal keys fall back to sort, turned round by desc as well.
  for (auto& p : list) p.priority = 1;
  EXPECT_EQ(sorted(PhraseSortOrder::asc, PhraseSortBy::priority), (QStringList{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(sorted(PhraseSortOrder::desc, PhraseSortBy::priority), (QStringList{"f", "e", "d", "c", "b", "a"}));
  // deletedAt: latest trashed (updated_at) first with desc.
  EXPECT_EQ(sorted(PhraseSortOrder::desc, PhraseSortBy::deletedAt), (QStringList{"f", "e", "d", "c", "b", "a"}));
  // firstChar compares by code unit: "B" < "a" < "中".
  std::vector<Phrase> words{ph("1", "中", {}, {}, 1), ph("2", "a", {}, {}, 2), ph("3", "B", {}, {}, 3)};
  // The code units are 0x42, 0x61 and 0x4E2D. A comparison that ignores case would put "a" before
  // "B", and the fallback to `sort` would leave the input order 1, 2, 3.
  applyPhraseSort(words, PhraseSortOrder::asc, PhraseSortBy::firstChar);
  EXPECT_EQ(ids(words), (QStringList{"3", "2", "1"}));
}

// An entry is a pair of sort field and direction. The cases pin the rules: a field of 6 is
// accepted while 7 and -1 are not, a direction of 2 is refused, a fraction, a short array or a
// non-array drops that entry alone, and a third number is ignored. In the second case only "ok"
// survives, hence 1.
TEST(PhraseViewTest, SortPrefsReadSkipsBadEntries) {
  struct Case {
    const char* text;
    std::optional<int> entries;  // none: nothing taken
  } cases[] = {
      {R"({"virtual:recent":[0,1],"X":[5,0,9]})", 2},
      {R"({"a":[7,0],"b":[0,2],"c":[0],"d":"x","e":[1.5,0],"ok":[6,0]})", 1},
      {R"({"a":[-1,0]})", std::nullopt},
      {"[1,2]", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto map = parsePhraseSortPrefs(QString::fromUtf8(c.text));
    // Keeps "nothing taken" apart from an empty map: an empty map would count as 0 and fail where
    // none is expected, as for the text whose single entry is bad.
    EXPECT_EQ(map ? std::optional<int>(int(map->size())) : std::nullopt, c.entries) << c.text;
  }
  const auto map = parsePhraseSortPrefs(QStringLiteral(R"({"X":[5,0],"virtual:recent":[0,1]})"));
  ASSERT_TRUE(map);
  // [5,0] reads as manual, ascending.
  EXPECT_EQ(phraseSortPrefsFor(*map, QStringLiteral("X")), (PhraseSortPrefs{PhraseSortBy::manual, PhraseSortOrder::asc}));
  EXPECT_EQ(phraseSortPrefsFor(*map, std::nullopt), PhraseSortPrefs{});  // "__all__": default
  // The text is compact and its keys are already in code unit order ("X" before "v"), so a writer
  // that sorts its keys still returns it unchanged.
  EXPECT_EQ(serializePhraseSortPrefs(*map), QStringLiteral(R"({"X":[5,0],"virtual:recent":[0,1]})"));
}

// The two fields replace each other in the menu. Sorting by deletedAt goes by updated_at, as the
// tie test shows, so offering both in the trash would give one order under two names.
TEST(PhraseViewTest, SortMenuOffersDeletedAtOnlyInTheTrash) {
  const auto trash = phraseSortMenuChoices(true);
  const auto other = phraseSortMenuChoices(false);
  EXPECT_EQ(std::count(trash.begin(), trash.end(), PhraseSortBy::deletedAt), 1);
  EXPECT_EQ(std::count(trash.begin(), trash.end(), PhraseSortBy::updatedAt), 0);
  EXPECT_EQ(std::count(other.begin(), other.end(), PhraseSortBy::deletedAt), 0);
  EXPECT_EQ(std::count(other.begin(), other.end(), PhraseSortBy::updatedAt), 1);
  EXPECT_EQ(phraseSortByLabel(PhraseSortBy::deletedAt), QStringLiteral("删除时间"));
}

TEST(PhraseViewTest, DerivedCountsTabsAndSearch) {
  World w;
  const auto counts = phraseCounts(w.phrases, w.groups);
  // x1 counts through its group gx, x2 through its own category id.
  EXPECT_EQ(counts.value("X"), 2);
  EXPECT_EQ(counts.value("Y"), 1);
  EXPECT_EQ(counts.value("phrase_sys_default"), 2);  // d1 and the phrase of a lost group
  const auto groupCounts = phraseGroupCounts(w.phrases);
  EXPECT_EQ(groupCounts.value("gx"), 1);
  // Group counts go by group id alone: d1, which has no group, is not gathered under the default
  // category as it is in the counts above.
  EXPECT_FALSE(groupCounts.contains("phrase_sys_default"));

  // Dragging is refused in the trash and while a search narrows the list. A query of blanks counts
  // as no search, so " a " blocks it and "   " does not.
  EXPECT_FALSE(canDragSort(QStringLiteral("virtual:deleted"), ""));
  EXPECT_FALSE(canDragSort(QStringLiteral("X"), " a "));
  EXPECT_TRUE(canDragSort(QStringLiteral("X"), "   "));
  EXPECT_EQ(currentCategoryGroups(w.groups, QStringLiteral("Y")).size(), 1u);
  // A virtual selection is not the category of any group, so it has no groups of its own.
  EXPECT_TRUE(currentCategoryGroups(w.groups, QStringLiteral("virtual:recent")).empty());

  // Ungrouped phrases of X used at 100 and 200, a group used at 150: "未分组" of X first.
  std::vector<Phrase> used{ph("u1", "u1", {}, QStringLiteral("X"), 1, 0, 100),
                           ph("u2", "u2", {}, QStringLiteral("X"), 2, 0, 200),
                           ph("g1", "g1", QStringLiteral("gy"), {}, 3, 0, 150), ph("never", "n", {}, {}, 4)};
  // u1 and u2 fold into one tab that ranks by its latest use: 200 beats the 150 of gy, whereas the
  // earlier 100 would have lost. The phrase that was never used adds no tab, which is why two are
  // expected and not three.
  const auto tabs = recentGroups(w.categories, w.groups, used);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].id, QStringLiteral("__phrase_cat_ungrouped__:X"));
  EXPECT_EQ(tabs[0].label, QStringLiteral("未分组"));
  EXPECT_EQ(tabs[0].categoryId, QStringLiteral("X"));
  EXPECT_EQ(tabs[0].categoryName, QStringLiteral("X"));
  EXPECT_EQ(tabs[1].id, QStringLiteral("gy"));
  EXPECT_EQ(tabs[1].categoryId, QStringLiteral("Y"));
  EXPECT_EQ(catUngroupedCategory(QStringLiteral("__phrase_cat_ungrouped__:abc")), QStringLiteral("abc"));
  // An ordinary group id has no such prefix and gives no category, so callers can tell the two
  // kinds of tab apart by this result.
  EXPECT_EQ(catUngroupedCategory(QStringLiteral("gx")), std::nullopt);

  // Pinned matches first whatever the order.
  const auto found = phraseSearchResults(w.phrases, QStringLiteral(" E "), PhraseSortBy::useCount, PhraseSortOrder::asc);
  // The trimmed, caseless "e" is in four contents and missing from "lost". By ascending use count
  // they are d1 (0), x2 (1), x1 (5) and y1 (9); the pin then lifts y1 from last to first.
  EXPECT_EQ(ids(found), (QStringList{"y1", "d1", "x2", "x1"}));
  // A blank query finds nothing here, while in filteredPhrases an empty one leaves the list whole.
  EXPECT_TRUE(phraseSearchResults(w.phrases, QStringLiteral("  "), PhraseSortBy::useCount, PhraseSortOrder::asc).empty());
}

TEST(PhraseViewTest, ViewStateKeepsPrefsPerSelection) {
  PhraseViewState state;
  state.setSelectedCategory(QStringLiteral("X"));
  state.setPhraseSortOrder(PhraseSortOrder::asc);
  // Setting only the direction keeps the default field for X.
  EXPECT_EQ(state.sortBy(), PhraseSortBy::useCount);
  EXPECT_EQ(state.sortOrder(), PhraseSortOrder::asc);
  state.setSelectedCategory(QStringLiteral("Y"));
  // Y has no choice of its own yet and shows the default direction; the ascending order stays with
  // X.
  EXPECT_EQ(state.sortOrder(), PhraseSortOrder::desc);
  state.setPhraseSortBy(PhraseSortBy::manual);
  // Both halves of a pair are stored although one was set: X holds use count (0) ascending (0),
  // and Y holds manual (5) with the default descending (1).
  EXPECT_EQ(serializePhraseSortPrefs(state.sortPrefs()), QStringLiteral(R"({"X":[0,0],"Y":[5,1]})"));
}

}  // namespace

#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "support/qt_test_util.h"

#include <QElapsedTimer>

namespace {

TEST(PhraseViewTest, CopiedMarkMovesToTheNewerCopyAndClearsOnce) {
  app::phrase::CopiedPhraseNotifier notifier;
  QElapsedTimer t;
  t.start();
  notifier.flash(QStringLiteral("a"));
  // The condition is never true, so this just lets 300 ms pass with the first mark still running.
  testutil::waitUntil([] { return false; }, 300);
  notifier.flash(QStringLiteral("b"));
  // Read after the second flash, so the time measured from here can come out slightly shorter than
  // the mark really lasted.
  const qint64 second = t.elapsed();
  EXPECT_EQ(notifier.state(), QStringLiteral("b"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !notifier.state(); }));
  // Cleared by the second copy's time, not the first's (which would end 300 ms sooner);
  // a coarse timer may fire up to 5 % early.
  const qint64 mark = app::phrase::CopiedPhraseNotifier::kMarkMs;
  // The tenth covers the timer's 5 % and the late start of the measurement. A clear by the first
  // copy's timer would show about mark - 300, so the check tells the two apart only while kMarkMs
  // is under 3000; a longer mark needs a longer wait above.
  EXPECT_GE(t.elapsed() - second, mark - mark / 10);
}

}  // namespace
