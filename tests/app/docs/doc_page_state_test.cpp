// DocPageState over a real DAO: per-view choices and their preference, the derived
// lists, and searches over bodies where a newer text drops an older result.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_sidebar.h"
#include "docs_test_support.h"

#include <future>

namespace {

using namespace docs_test;
using namespace app::docs;

// Runs a DocPageState against the fixture's DAO and its manual clock, with preferences that belong
// to the test itself. A test writes through the DAO or the setters, waits where a value arrives
// through a stream or a search, and then reads the derived values back from the state. The state
// is handed a plain pointer to the preferences and a reference to the clock, so both have to
// outlive it.
class DocPageStateTest : public DocDaoFixture {
 protected:
  void SetUp() override {
    DocDaoFixture::SetUp();
    prefs = app::SharedPreferences::load(QString());
    state = std::make_unique<DocPageState>(clock);
    state->setPreferences(prefs.get());
  }
  void TearDown() override {
    // The state goes first because a test may have bound it to the DAO that the base class takes
    // down next. Left to the member's own destructor, it would still be alive during the base
    // TearDown.
    state.reset();
    DocDaoFixture::TearDown();
  }
  std::unique_ptr<app::SharedPreferences> prefs;
  std::unique_ptr<DocPageState> state;
};

TEST_F(DocPageStateTest, ChoicesAreKeptPerViewAndStoredWhole) {
  // A stored entry is [group by, sort by, order] as enum codes: [1,2,0] reads back as priority and
  // title. "bad" holds codes outside the enums, which shows that one invalid entry does not spoil
  // its neighbour.
  prefs->setString(QString::fromLatin1(kDocViewPrefsKey), QStringLiteral(R"({"cat":[1,2,0],"bad":[9,9,9]})"));
  state->loadViewPrefs();
  state->setSelectedView(QStringLiteral("cat"));
  EXPECT_EQ(state->groupBy(), DocGroupBy::priority);
  EXPECT_EQ(state->sortBy(), DocSortBy::title);
  state->setSelectedView(QString::fromLatin1(kRecentView));
  EXPECT_EQ(state->currentPrefs(), DocViewPrefs{}) << "defaults: group name, created, desc";
  state->setSortBy(DocSortBy::updatedAt);
  // Spaces alone do not switch to the search key, so the sort just chosen for the recent view must
  // still be in force.
  state->setSearchText(QStringLiteral("  "));
  EXPECT_EQ(state->sortBy(), DocSortBy::updatedAt) << "a blank search keeps the view";
  state->setSearchText(QStringLiteral("x"));
  EXPECT_EQ(state->viewKey(), QStringLiteral("__search__"));
  // The search key has no entry yet, so this change starts from the defaults [0,0,1] and stores
  // [0,0,0].
  state->setSortOrder(DocSortOrder::asc);
  // The whole map is rewritten on a change: "cat" is carried over untouched, the recent view has
  // updatedAt as its 1, and the invalid "bad" entry is gone.
  EXPECT_EQ(prefs->getString(QString::fromLatin1(kDocViewPrefsKey)),
            QStringLiteral(R"({"cat":[1,2,0],"__doc_recent__":[0,1,1],"__search__":[0,0,0]})"));

  // A stored value whose entries are all invalid leaves the choices in memory alone.
  prefs->setString(QString::fromLatin1(kDocViewPrefsKey), QStringLiteral(R"({"cat":[4,0,0]})"));
  state->loadViewPrefs();
  EXPECT_TRUE(state->hasStoredPrefs(QStringLiteral("cat")));
}

// The query matches one document by title and another by body, in a different letter case from
// both, while an earlier search is still waiting for the worker.
TEST_F(DocPageStateTest, SearchFindsBodiesAndANewerTextDropsTheOlderResult) {
  const auto a = doc(def, std::nullopt, "Alpha");
  // The clock is moved between the inserts so the creation times differ; with equal times the
  // "created desc" order checked below would not be determined.
  clock.advanceMs(1000);
  const auto b = doc(def, std::nullopt, "Beta");
  clock.advanceMs(1000);
  doc(def, std::nullopt, "Gamma");
  // Beta's title does not contain the query, so it can be found through its body alone.
  await(dao->saveDetail(b.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"about ALPHA things\n"}])")));
  state->bindDao(dao);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->documents().size() == 3; }));
  int finished = 0;
  bool sawOlder = false;
  QObject::connect(state.get(), &DocPageState::searchResultsChanged, [&] {
    ++finished;
    // The flag latches: one notification that lists Gamma is enough to fail the test, even if a
    // later one replaces the list.
    for (const auto& d : state->searchResults()) sawOlder = sawOlder || d.title == "Gamma";
  });
  // The worker is held, so the first search is still running when the text changes.
  std::promise<void> release;
  // The job blocks the worker until the promise is set. The future is shared because a plain
  // std::future would make the lambda move-only.
  auto held = db->run([gate = release.get_future().share()](app::db::Executor&) { gate.wait(); });
  state->setSearchText(QStringLiteral("gam"));
  state->setSearchText(QStringLiteral("ALPHA"));
  // Must come before the await, or the job would wait for the promise while the test waits for the
  // job.
  release.set_value();
  await(held);
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->searchRunning() && finished > 0; }));
  // Gives a late result of the first search its chance to arrive before the flag is checked.
  testutil::drainEvents();
  QStringList titles;
  for (const auto& d : state->searchResults()) titles << d.title;
  EXPECT_EQ(titles, (QStringList{"Beta", "Alpha"})) << "created desc";
  EXPECT_FALSE(sawOlder) << "the superseded search reports nothing";
  (void)a;

  state->setSearchText(QString());
  // Clearing the text empties the results at once, with no waiting in between.
  EXPECT_TRUE(state->searchResults().empty());
}

// Before the first stream value the list is empty rather than an error; afterwards the same call
// follows the selected view.
TEST_F(DocPageStateTest, DerivedListsFollowTheStreams) {
  state->bindDao(dao);
  EXPECT_TRUE(state->visibleDocuments().empty()) << "no value yet";
  const auto a = doc(def, std::nullopt, "a");
  const auto b = doc(def, std::nullopt, "b");
  await(dao->trashDocument(b.id));
  // Both conditions are awaited together, since the trash count and the live list need not change
  // in the same turn.
  ASSERT_TRUE(testutil::waitUntil([&] { return state->trashedCount() == 1 && state->documents().size() == 1; }));
  // The category's count leaves out the trashed document: two were added, one is counted.
  EXPECT_EQ(state->counts().value(def), 1);
  ASSERT_EQ(state->visibleDocuments().size(), 1u);
  EXPECT_EQ(state->visibleDocuments()[0].id, a.id);
  state->setSelectedView(QString::fromLatin1(kTrashView));
  ASSERT_EQ(state->visibleDocuments().size(), 1u);
  EXPECT_EQ(state->visibleDocuments()[0].id, b.id);
}

}  // namespace

namespace {

using namespace docs_test;
using namespace app::docs;

// Has no shared state object: each test builds its own, so it can decide what is stored before the
// state first sees the preferences.
class DocPageStartTest : public DocDaoFixture {};

TEST_F(DocPageStartTest, ShowingThePageResetsTheViewAndAppliesTheRecentDefaultsOnlyWithoutStoredChoices) {
  struct Case {
    const char* stored;  // "doc_view_prefs" before the visit, nullptr: none
    DocSortBy sortBy;
  };
  // Without a stored entry the visit picks updatedAt for the recent view; with [0,2,0] the stored
  // 2, title, wins.
  for (const Case& c : {Case{nullptr, DocSortBy::updatedAt}, Case{R"({"__doc_recent__":[0,2,0],"x":[1,1,1]})", DocSortBy::title}}) {
    auto prefs = app::SharedPreferences::load(QString());
    if (c.stored) prefs->setString(QString::fromLatin1(kDocViewPrefsKey), QString::fromUtf8(c.stored));
    DocPageState state(clock);
    // The preferences are declared before the state, so they are destroyed after it and the
    // pointer stays valid.
    state.setPreferences(prefs.get());
    // These four setters move the state away from its starting values, so the checks after
    // pageShown see a real reset and not values that were never changed.
    state.setSelectedDocument(QStringLiteral("old"));
    state.setSearchText(QStringLiteral("q"));
    state.setUpdatedRange(DocUpdatedRange::all);
    state.setEditorRequest(app::db::Document{});
    state.pageShown(QStringLiteral("pending"));
    EXPECT_EQ(state.selectedDocument(), QStringLiteral("pending"));
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(state.sortBy(), c.sortBy);
    EXPECT_EQ(state.updatedRange(), DocUpdatedRange::next7Days);
    EXPECT_TRUE(state.editorRequest().has_value()) << "a full-screen editor stays open across visits";
    if (c.stored) {
      // Showing the page must not lose the choices stored for another view.
      EXPECT_TRUE(prefs->getString(QString::fromLatin1(kDocViewPrefsKey))->contains(QStringLiteral("\"x\":[1,1,1]")));
    }
  }
}

TEST_F(DocPageStartTest, ChoosingASidebarEntryClosesTheEditorAndClearsSelectionAndSearch) {
  DocPageState state(clock);
  state.setEditorRequest(app::db::Document{});
  state.setSelectedDocument(QStringLiteral("d"));
  state.setSearchText(QStringLiteral("q"));
  state.selectView(QStringLiteral("__doc_trashed__"));
  EXPECT_FALSE(state.editorRequest().has_value());
  EXPECT_FALSE(state.selectedDocument().has_value());
  EXPECT_EQ(state.searchText(), QString());
  EXPECT_EQ(state.selectedView(), QStringLiteral("__doc_trashed__"));
}

TEST(DocSidebar, EntriesCountAllLiveDocumentsAndShowOnlyTheBuiltInAndUserCategories) {
  auto cat = [](const char* id, const char* name, bool system, int64_t sort) {
    app::db::DocCategory c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.isSystem = system;
    c.sort = sort;
    return c;
  };
  // The arguments are the categories, the live documents per category and the number in the trash.
  // "最近文档" shows 2 + 3 + 1 = 6, so the count for "gone" is included although no such category is
  // listed.
  const auto entries = docSidebarEntries(
      {cat("doc_sys_default", "默认分类", true, 1), cat("sys_other", "其他", true, 2), cat("u1", "工作", false, 3),
       cat("u2", "生活", false, 4), cat("u3", "旅行", false, 5)},
      {{"doc_sys_default", 2}, {"u1", 3}, {"gone", 1}}, 4);
  QStringList got;
  // One string per entry puts label, count and the allowed moves in a single comparison; section
  // headings appear with a count of 0.
  for (const auto& e : entries)
    got << QStringLiteral("%1=%2%3%4").arg(e.label).arg(e.count).arg(e.canMoveUp ? "↑" : "").arg(e.canMoveDown ? "↓" : "");
  EXPECT_EQ(got, (QStringList{"近期=0", "最近文档=6", "分类=0", "默认分类=2", "工作=3↓", "生活=0↑↓", "旅行=0↑", "归档=0",
                              "回收站=4"}))
      << "only the user categories move, each but the first up and each but the last down";
  // Index 3 is the built-in category and index 4 the first user category, going by the list
  // compared above.
  EXPECT_FALSE(entries[3].hasMenu);
  EXPECT_TRUE(entries[4].hasMenu);
}

}  // namespace
