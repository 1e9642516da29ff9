/*
 * Tests the task search from the query down to the highlighted snippet. A query set on the page
 * state goes to the cached detail search, which asks the rig's fake store for details it has no
 * fresh copy of; the hits come back through the state. The index that decides freshness and the
 * cutting of snippets are also tested directly, without the rig.
 */
#include "app/modules/alarm/page_logic/task_search.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "page_fixture.h"
#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <QSet>
#include <stdexcept>

using namespace app::alarm;
using namespace page_test;

namespace {

// Wraps the text as a one-insert rich text document in JSON. Only double quotes are escaped, so
// the text must not hold backslashes or line breaks.
QString delta(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(escaped);
}

// A page state whose detail search runs on the cache over a fake detail store that
// counts the details it hands out.
struct SearchRig {
  // The state is built on the clock, so the clock has to be declared first. The callbacks below
  // keep `this` and a raw pointer to the search, so the rig must stay where it was built.
  vorlenta::ManualClock clock{1'000'000'000};
  AlarmPageState state{clock};
  QHash<QString, QString> details;
  QSet<QString> unreadable;  // details whose read fails
  int detailsRead = 0;
  std::unique_ptr<CachedDetailSearch> search;

  SearchRig() {
    search = std::make_unique<CachedDetailSearch>(
        &state, [this] { return state.tasks(); },
        [this](const QStringList& ids) {
          DetailRows rows;
          for (const QString& id : ids) {
            // Counted before the failure check, so a failed read counts too.
            ++detailsRead;
            if (unreadable.contains(id)) {
              // One unreadable detail fails the whole batch; rows already gathered are dropped.
              return QtFuture::makeExceptionalFuture<DetailRows>(
                  std::make_exception_ptr(std::runtime_error("disk I/O error")));
            }
            // A task without a detail still gets a row, with nullopt in place of the text.
            rows.emplace_back(id, details.contains(id) ? std::optional<QString>(details.value(id)) : std::nullopt);
          }
          return QtFuture::makeReadyFuture(rows);
        },
        clock);
    state.setSelectedCategory(QStringLiteral("c"));
    CachedDetailSearch* s = search.get();
    state.setDetailSearch([s](const QStringList& ids, const QString& needle) { return (*s)(ids, needle); });
  }
  void add(const char* id, const char* title, const char* detail, int status = 0, int64_t createdAt = 0) {
    app::db::Task t = task(id);
    t.title = QString::fromUtf8(title);
    t.status = status;
    t.createdAt = createdAt;
    // Far behind the rig's clock, so a detail read now is later than the task's last write and can
    // be served from the cache.
    t.updatedAt = 100;
    tasks.push_back(t);
    if (detail) details.insert(t.id, delta(QString::fromUtf8(detail)));
    state.setTasks(tasks);
  }
  // Returns the hit ids in result order, joined by spaces. A failed search also gives an empty
  // string, so a test that must tell it from "no match" checks searchFailed() as well.
  std::string find(const char* q) {
    state.setSearchQuery(QString::fromUtf8(q));
    EXPECT_TRUE(testutil::waitUntil([&] { return !state.isSearching(); }));
    std::string out;
    for (const auto& r : state.searchResults()) out += (out.empty() ? "" : " ") + r.task.id.toStdString();
    return out;
  }
  std::vector<app::db::Task> tasks;
};

TEST(TaskSearch, TitleHitsFirstThenDetailsActiveOnlyAnyCase) {
  SearchRig rig;
  rig.add("d1", "买菜", "记得带 Milk");
  rig.add("t1", "MILK 提醒", nullptr);
  rig.add("done", "milk", nullptr, 1);
  rig.add("bin", "milk", nullptr, 2);
  rig.add("none", "别的", "无关");
  // d1 was added first but comes second, because its hit is in the detail. The spaces around the
  // query are ignored.
  EXPECT_EQ(rig.find("  milk "), "t1 d1");
  EXPECT_EQ(rig.find(""), "");
}

TEST(TaskSearch, DetailsAreParsedOnceNotPerKeystroke) {
  SearchRig rig;
  for (int i = 0; i < 50; ++i) {
    const std::string id = "t" + std::to_string(i);
    rig.add(id.c_str(), "标题", "正文内容 abc");
  }
  // The titles hold no "a", so these hits can only come from the details.
  EXPECT_EQ(rig.find("a").size() > 0, true);
  const int firstReads = rig.detailsRead;
  EXPECT_EQ(firstReads, 50);
  rig.find("ab");
  rig.find("abc");
  EXPECT_EQ(rig.detailsRead, firstReads);  // served from the cache
  // A task written again (its detail saved) is read again, alone.
  rig.clock.advanceMs(5000);
  // With the first read at second S, this write is stamped S+4 and the clock stands at S+5: newer
  // than the cached copy, yet already over when the detail is read again.
  rig.tasks[3].updatedAt = rig.clock.nowSeconds() - 1;
  rig.details[rig.tasks[3].id] = delta(QStringLiteral("新的 xyz"));
  rig.state.setTasks(rig.tasks);
  EXPECT_EQ(rig.find("xyz"), "t3");
  EXPECT_EQ(rig.detailsRead, firstReads + 1);
}

// A detail that cannot be read fails the search ("搜索失败"), never "no match" or
// title-only results; once readable the same search answers.
TEST(TaskSearch, AnUnreadableDetailFailsTheSearch) {
  SearchRig rig;
  rig.add("t1", "milk 提醒", nullptr);
  rig.add("d1", "买菜", "记得带 milk");
  rig.unreadable.insert(QStringLiteral("d1"));
  // t1 matches by its title alone, but is not returned either.
  EXPECT_EQ(rig.find("milk"), "");
  EXPECT_TRUE(rig.state.searchFailed());
  rig.unreadable.clear();
  // Clearing the query first makes the next find a change of query, not the same text set twice.
  rig.state.setSearchQuery(QString());
  EXPECT_EQ(rig.find("milk"), "t1 d1");
  EXPECT_FALSE(rig.state.searchFailed());
}

TEST(TaskSearch, WildcardsAndQuotesArePlainText) {
  SearchRig rig;
  rig.add("pct", "100% 完成", nullptr);
  rig.add("und", "a_b", nullptr);
  rig.add("quo", "x", "他说 \"好\" 和 'ok'");
  rig.add("plain", "abc", "abc");
  EXPECT_EQ(rig.find("%"), "pct");
  EXPECT_EQ(rig.find("_"), "und");
  // The stored JSON of "plain" has double quotes around its text, so finding only "quo" shows that
  // the parsed text is searched.
  EXPECT_EQ(rig.find("\""), "quo");
  EXPECT_EQ(rig.find("'"), "quo");
  // As a wildcard pattern this would find "a_b" and "abc".
  EXPECT_EQ(rig.find("a%b"), "");
}

TEST(TaskSearchIndex, FreshOnlyWhenReadAfterTheLastWrite) {
  TaskSearchIndex index;
  EXPECT_FALSE(index.isFresh(QStringLiteral("t"), 100));
  // Times are whole seconds, so a second write within second 100 would carry the same stamp and go
  // unseen. A copy read at 100 is therefore not fresh; one read at 101 is.
  index.store(QStringLiteral("t"), 100, 100, delta(QStringLiteral("A B")));  // read within the write's second
  EXPECT_FALSE(index.isFresh(QStringLiteral("t"), 100));
  index.store(QStringLiteral("t"), 100, 101, delta(QStringLiteral("A B")));
  EXPECT_TRUE(index.isFresh(QStringLiteral("t"), 100));
  EXPECT_FALSE(index.isFresh(QStringLiteral("t"), 150));
  // The index keeps the text in lower case and without the document's closing line break.
  EXPECT_EQ(*index.plainText(QStringLiteral("t")), QStringLiteral("a b"));
  // Entries whose ids are not in the given set are dropped.
  index.retain({});
  EXPECT_EQ(index.plainText(QStringLiteral("t")), nullptr);
}

// Writes a hit as [n] and other text as (n), where n is the length in UTF-16 units.
std::string pieces(const std::vector<SnippetPiece>& ps) {
  std::string out;
  for (const auto& p : ps) out += (p.hit ? "[" : "(") + std::to_string(p.text.size()) + (p.hit ? "]" : ")");
  return out;
}

TEST(SnippetSpans, Table) {
  const QString hundred = QString(10, QLatin1Char('x')) + QStringLiteral("abc") + QString(87, QLatin1Char('y'));
  const QString sixty = QString(50, QLatin1Char('x')) + QStringLiteral("abcd") + QString(6, QLatin1Char('y'));
  // At most 30 units are kept on each side of the hit. In `sixty` the hit starts at 50, so the
  // snippet starts at 20: 30 units before, 4 of the hit and the 6 that remain.
  const struct {
    QString text;
    const char* q;
    const char* expected;
  } cases[] = {
      {hundred, "abc", "(10)[3](30)"},
      {sixty, "abcd", "(30)[4](6)"},
      {hundred, "zzz", "(40)"},  // only in the title: the first 40 units, plain
      {hundred, "", "(40)"},
      {QStringLiteral("short"), "zz", "(5)"},
      {QStringLiteral("abc def"), "abc", "[3](4)"},
      {QString(), "a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(snippetSpans(c.text, QString::fromLatin1(c.q))), c.expected) << c.q;
}

TEST(SnippetSpans, CutsKeepSurrogatePairsWhole) {
  // An emoji straddling the cut 30 units before the hit is taken whole.
  const QString t = QStringLiteral("😀") + QString(29, QLatin1Char('x')) + QStringLiteral("hit");
  // The emoji takes units 0 and 1, so the hit starts at 31 and the cut would fall at 1, inside the
  // pair; it moves back to 0.
  const auto ps = snippetSpans(t, QStringLiteral("hit"));
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].text, QStringLiteral("😀") + QString(29, QLatin1Char('x')));
  const QString plain = QString(39, QLatin1Char('x')) + QStringLiteral("😀z");
  // The limit of 40 falls between the emoji's units 39 and 40, so the piece grows to 41 units and
  // only the "z" is lost.
  EXPECT_EQ(snippetSpans(plain, QString())[0].text, QString(39, QLatin1Char('x')) + QStringLiteral("😀"));
}

}  // namespace
