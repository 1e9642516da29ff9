// The documents page's view rules: view keys, stored choices, the recent window's
// cut-off, the comparator, visible documents and body search text.

#include "app/modules/docs/state/doc_view.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <ctime>
#include "support/qt_print.h"


namespace {

using namespace app::docs;
using app::db::Document;

// Switches the whole process to another time zone for the lifetime of a scope. QDateTime values
// without an explicit zone follow that setting, so a test declares the object before it builds the
// dates it wants in that zone.
class TzScope {
 public:
  explicit TzScope(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library keeps the zone it has already read, so a changed TZ counts reliably after
    // tzset().
    tzset();
  }
  ~TzScope() {
    // Sets Asia/Shanghai, whatever zone was in force before, so tests that run after this scope
    // compute their local dates there.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
};

QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// The tests pass small numbers such as 10 and 20 as times where just the order matters, and real
// epoch seconds where a cut-off is compared.
Document docOf(const char* id, const char* title, int64_t created, int64_t updated, bool pinned = false,
               int64_t priority = 0, const char* cat = "c") {
  Document d;
  d.id = QString::fromUtf8(id);
  d.title = QString::fromUtf8(title);
  d.createdAt = created;
  d.updatedAt = updated;
  d.isPinned = pinned;
  d.priority = priority;
  d.categoryId = QString::fromUtf8(cat);
  return d;
}

QStringList ids(const std::vector<Document>& docs) {
  QStringList out;
  for (const auto& d : docs) out << d.id;
  return out;
}

// A search text of nothing but spaces leaves the selection's key in place, while " a " overrides
// even the trash. With neither a selection nor a search the key is "__all__".
TEST(DocViewKey, SearchTextWinsOnlyWhenNotBlank) {
  struct Case {
    std::optional<QString> selection;
    const char* search;
    const char* key;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("__doc_recent__"), "", "__doc_recent__"},
      {QStringLiteral("__doc_recent__"), "   ", "__doc_recent__"},
      {QStringLiteral("cat-1"), "a", "__search__"},
      {QStringLiteral("__doc_trashed__"), " a ", "__search__"},
      {std::nullopt, "", "__all__"},
      {std::nullopt, "a", "__search__"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(docViewKey(c.selection, QString::fromUtf8(c.search)), QString::fromUtf8(c.key)) << c.search;
}

// Each entry is an array of group, sort and order, stored as enum numbers: [1,3,1] reads as
// priority, priority, desc. A fourth element is ignored. An entry that is too short, out of range,
// fractional or not an array is dropped while its neighbours stay; if no entry survives, the
// result is nullopt, not an empty map.
TEST(DocViewPrefsText, KeepsOnlyWellFormedEntries) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::pair<const char*, DocViewPrefs>>> expected;
  };
  using G = DocGroupBy;
  using S = DocSortBy;
  using O = DocSortOrder;
  const std::vector<Case> cases = {
      {R"({"x":[1,3,1]})", {{{"x", {G::priority, S::priority, O::desc}}}}},
      {R"({"__doc_recent__":[0,1,1,"extra"],"bad":[4,0,0],"short":[0,0]})",
       {{{"__doc_recent__", {G::groupName, S::updatedAt, O::desc}}}}},
      {R"({"a":[0,0,2],"b":[0.5,0,0],"c":"0,0,0","d":[-1,0,0]})", std::nullopt},
      {R"([[0,0,0]])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parseDocViewPrefs(QString::fromUtf8(c.text));
    // ASSERT rather than EXPECT, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    ASSERT_EQ(got->entries().size(), c.expected->size()) << c.text;
    // Entries are compared by position, so their order is part of what is checked.
    for (size_t i = 0; i < got->entries().size(); ++i) {
      EXPECT_EQ(got->entries()[i].first, QString::fromUtf8((*c.expected)[i].first));
      EXPECT_EQ(got->entries()[i].second, (*c.expected)[i].second) << c.text;
    }
  }
  DocViewPrefsMap map;
  // "b" goes in before "a" to show that the written text keeps insertion order instead of sorting
  // keys. The default choices of "a" come out as [0,0,1].
  map.set(QStringLiteral("b"), {G::none, S::title, O::asc});
  map.set(QStringLiteral("a"), {});
  EXPECT_EQ(serializeDocViewPrefs(map), QStringLiteral(R"({"b":[3,2,0],"a":[0,0,1]})"));
  EXPECT_EQ(parseDocViewPrefs(serializeDocViewPrefs(map)), map);
}

// Windows counted in days keep the time of day: three days are 259200 seconds back from 12:30:15.
// Windows of months or a year start at local midnight, and a day the target month lacks spills
// over: 31 August minus six months is "31 February" 2025, three days past the 28th, so 3 March.
// next7Days also reaches backwards, by 604800 seconds.
TEST(DocCutoff, CalendarWindowsRunOverMonthEnds) {
  struct Case {
    QDateTime now;
    DocUpdatedRange range;
    std::optional<QDateTime> cutoff;
  };
  using R = DocUpdatedRange;
  const QDateTime noon = local(2025, 3, 31, 12, 30, 15);
  const std::vector<Case> cases = {
      {noon, R::all, std::nullopt},
      {noon, R::today, local(2025, 3, 31)},
      {noon, R::last3Days, noon.addSecs(-259200)},
      {noon, R::next7Days, noon.addSecs(-604800)},
      {noon, R::lastMonth, local(2025, 3, 3)},  // "31 February" runs into March
      {local(2025, 1, 15, 9), R::lastMonth, local(2024, 12, 15)},
      {local(2025, 8, 31, 9), R::lastHalfYear, local(2025, 3, 3)},
      {local(2025, 3, 15, 9), R::lastHalfYear, local(2024, 9, 15)},
      {local(2024, 2, 29, 9), R::lastYear, local(2023, 3, 1)},
      {local(2024, 3, 31, 9), R::lastMonth, local(2024, 3, 2)},  // leap February has 29 days
  };
  for (const Case& c : cases) {
    const auto got = cutoffSeconds(c.range, c.now);
    ASSERT_EQ(got.has_value(), c.cutoff.has_value());
    if (got)
      EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*got).toString(Qt::ISODate), c.cutoff->toString(Qt::ISODate))
          << label(c.range).toStdString() << " at " << c.now.toString(Qt::ISODate).toStdString();
  }
}

TEST(DocCutoff, MidnightThatDoesNotExistStartsTheDayAtItsFirstMinute) {
  // Chile moves its clocks from 00:00 to 01:00 on 8 September 2024.
  TzScope tz("America/Santiago");
  // Built after the zone switch, so noon here means noon in Santiago.
  const QDateTime now = QDateTime(QDate(2024, 9, 8), QTime(12, 0));
  const auto cut = cutoffSeconds(DocUpdatedRange::today, now);
  ASSERT_TRUE(cut);
  const QDateTime c = QDateTime::fromSecsSinceEpoch(*cut);
  EXPECT_EQ(c.date(), QDate(2024, 9, 8));
  EXPECT_LE(c.time(), QTime(1, 0));
  // Noon minus the day's first moment, 01:00, is 11 hours; a cut-off 12 hours back would fall on 7
  // September.
  EXPECT_EQ(now.toSecsSinceEpoch() - *cut, 11 * 3600) << "the day has 23 hours";
}

// Code units put "Apple" (A is 0x41) before "apple" (0x61), then "banana", then "中文" (0x4E2D).
// Document 3 is pinned and leads in both directions, even by creation time, where its 30 would
// otherwise place it third.
TEST(DocComparator, PinnedStayFirstAndTitlesCompareByCodeUnits) {
  std::vector<Document> docs = {
      docOf("1", "banana", 10, 10), docOf("2", "Apple", 20, 20), docOf("3", "apple", 30, 30, true),
      docOf("4", "中文", 40, 40), docOf("5", "apple", 50, 50),
  };
  struct Case {
    DocSortBy by;
    DocSortOrder order;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {DocSortBy::title, DocSortOrder::asc, {"3", "2", "5", "1", "4"}},
      {DocSortBy::title, DocSortOrder::desc, {"3", "4", "1", "5", "2"}},
      {DocSortBy::createdAt, DocSortOrder::desc, {"3", "5", "4", "2", "1"}},
      {DocSortBy::updatedAt, DocSortOrder::asc, {"3", "1", "2", "4", "5"}},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so no case starts from the order the previous one left.
    auto v = docs;
    sortDocuments(v, c.by, c.order);
    EXPECT_EQ(ids(v), c.expected) << int(c.by) << "/" << int(c.order);
  }
}

// The trash ignores the requested title order and the cut-off and sorts by updatedAt descending:
// 300, 200, 100. The recent view includes a document updated exactly at the cut-off and drops one
// a second older; without a cut-off it lists all live documents. A category ignores the cut-off,
// so "out" is back.
TEST(DocVisible, TrashNewestFirstRecentWindowAndCategory) {
  const int64_t midnight = local(2025, 3, 10).toSecsSinceEpoch();
  const std::vector<Document> live = {
      docOf("in", "b", 1, midnight), docOf("out", "a", 2, midnight - 1),
      docOf("other", "c", 3, midnight + 5, false, 0, "d"),
  };
  const std::vector<Document> trashed = {docOf("t1", "x", 1, 100), docOf("t2", "y", 2, 300), docOf("t3", "z", 3, 200)};
  const auto cut = cutoffSeconds(DocUpdatedRange::today, local(2025, 3, 10, 18));
  EXPECT_EQ(ids(visibleDocuments(QStringLiteral("__doc_trashed__"), DocSortBy::title, DocSortOrder::asc, cut, live,
                                 trashed)),
            (QStringList{"t2", "t3", "t1"}));
  EXPECT_EQ(ids(visibleDocuments(QStringLiteral("__doc_recent__"), DocSortBy::title, DocSortOrder::asc, cut, live,
                                 trashed)),
            (QStringList{"in", "other"}));
  EXPECT_EQ(ids(visibleDocuments(QStringLiteral("__doc_recent__"), DocSortBy::title, DocSortOrder::asc, std::nullopt,
                                 live, trashed)),
            (QStringList{"out", "in", "other"}));
  EXPECT_EQ(ids(visibleDocuments(QStringLiteral("c"), DocSortBy::createdAt, DocSortOrder::desc, cut, live, trashed)),
            (QStringList{"out", "in"}));
  const auto counts = docCounts(live);
  EXPECT_EQ(counts.value("c"), 2);
  EXPECT_EQ(counts.value("d"), 1);
  // A category without documents has no entry at all, rather than a zero.
  EXPECT_FALSE(counts.contains("e"));
}

// Inserts are joined without a separator and a picture adds nothing, so "ab", picture, "c" can be
// found as "abc". The search text keeps its line breaks; the snippet turns the inner one into a
// space and loses the last. One operation that is not an object empties the whole result, so "A"
// before the 5 is lost too.
TEST(DocSearchText, JoinsTextInsertsInLowerCase) {
  struct Case {
    const char* body;
    const char* search;
    const char* snippet;
  };
  const std::vector<Case> cases = {
      {R"([{"insert":"ab"},{"insert":{"vorlenta_image":"p"}},{"insert":"c"}])", "abc", "abc"},
      {R"([{"insert":"Hello"},{"insert":"\n"},{"insert":"World\n"}])", "hello\nworld\n", "hello world"},
      {R"([{"insert":"A"},5])", "", ""},
      {R"({"insert":"A"})", "", ""},
      {"plain words", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deltaSearchText(QString::fromUtf8(c.body)), QString::fromUtf8(c.search)) << c.body;
    EXPECT_EQ(docDeltaPlainText(QString::fromUtf8(c.body)), QString::fromUtf8(c.snippet)) << c.body;
  }
}

// The query is trimmed and matched without regard to case, so "  Meeting " finds "Meeting notes"
// by title and "a MEETING at ten" by body. Both kinds of hit share one sort: document 2, created
// later, precedes the title hit 1.
TEST(DocSearch, TitleHitsAndBodyHitsSortedTogether) {
  const std::vector<Document> live = {docOf("1", "Meeting notes", 1, 1), docOf("2", "Plan", 2, 2),
                                      docOf("3", "Other", 3, 3), docOf("4", "No detail", 4, 4)};
  QStringList asked;
  auto bodyOf = [&](const QString& id) -> std::optional<QString> {
    asked << id;
    if (id == "2") return QStringLiteral(R"([{"insert":"a MEETING at ten"}])");
    if (id == "3") return QStringLiteral(R"([{"insert":"nothing"}])");
    // Document 4 has no body to offer; it is then simply not a hit.
    return std::nullopt;
  };
  const auto hits = searchDocuments(QStringLiteral("  Meeting "), live, bodyOf, DocSortBy::createdAt, DocSortOrder::desc);
  EXPECT_EQ(ids(hits), (QStringList{"2", "1"}));
  // The bodies are asked for in the order of the live list, not in the order of the sorted result.
  EXPECT_EQ(asked, (QStringList{"2", "3", "4"})) << "title hits need no body";
}

}  // namespace
