// The texts of a document search-result row: title, subtitle and snippet spans.

#include "app/modules/docs/state/doc_row_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_print.h"


namespace {

using namespace app::docs;

TEST(DocRowText, SnippetShowsThirtyCharactersAroundTheHitOrTheFirstForty) {
  const QString x40(40, QLatin1Char('x'));
  const QString y40(40, QLatin1Char('y'));
  struct Case {
    QString snippet;
    const char* query;
    SnippetSpans expected;
  };
  // The middle span keeps the snippet's own spelling: the query "  HIT " is trimmed and matched
  // without regard to case, yet the expected hit is "hit". With an empty query or no match, the
  // first 40 characters go into before and the other two spans stay empty.
  const std::vector<Case> cases = {
      // a hit 40 characters in: the 30 before it, the hit, the 30 after it
      {x40 + "hit" + y40, "  HIT ", {x40.left(30), QStringLiteral("hit"), y40.left(30)}},
      {"hit" + y40, "hit", {QString(), QStringLiteral("hit"), y40.left(30)}},
      {x40 + "hit" + y40.left(10), "hit", {x40.left(30), QStringLiteral("hit"), y40.left(10)}},
      {x40 + y40, "", {x40, QString(), QString()}},
      {x40 + y40, "nothing", {x40, QString(), QString()}},
      {QStringLiteral("short"), "", {QStringLiteral("short"), QString(), QString()}},
  };
  for (const Case& c : cases) {
    const SnippetSpans got = snippetSpans(c.snippet, QString::fromUtf8(c.query));
    EXPECT_EQ(got.before, c.expected.before) << c.query;
    EXPECT_EQ(got.hit, c.expected.hit) << c.query;
    EXPECT_EQ(got.after, c.expected.after) << c.query;
  }
  // A cut never splits a character of two UTF-16 units.
  const QString emoji = QString(39, QLatin1Char('a')) + QStringLiteral("😀tail");
  // The emoji takes units 39 and 40, counted from 0, so a cut after 40 units would keep half of
  // it; the span runs to 41 units instead.
  EXPECT_EQ(snippetSpans(emoji, QString()).before, QString(39, QLatin1Char('a')) + QStringLiteral("😀"));
  const QString lead = QStringLiteral("😀") + QString(29, QLatin1Char('b')) + QStringLiteral("hit");
  // The hit starts at unit 31, and 30 units back is unit 1, the second half of the emoji, so the
  // start steps back to 0.
  EXPECT_EQ(snippetSpans(lead, QStringLiteral("hit")).before, QStringLiteral("😀") + QString(29, QLatin1Char('b')));
}

TEST(DocRowText, SubtitleNamesWhereTheDocumentLives) {
  app::db::DocCategory cat;
  cat.id = QStringLiteral("c");
  cat.name = QStringLiteral("工作");
  app::db::DocGroup g;
  g.id = QStringLiteral("g");
  g.name = QStringLiteral("周报");
  app::db::Document d;
  d.categoryId = QStringLiteral("c");
  d.groupId = QStringLiteral("g");
  d.priority = 2;
  d.isPinned = true;
  EXPECT_EQ(docRowSubtitle(d, {cat}, {g}, true), QStringLiteral("工作 · 周报 · 🟡 中 · 📌置顶"));
  EXPECT_EQ(docRowSubtitle(d, {cat}, {g}, false), QStringLiteral("工作 · 周报 · 🟡 中"));
  d.priority = 0;
  d.groupId = QStringLiteral("gone");
  // The category list is empty, no group has the id "gone" and priority 0 adds no part, so the
  // fallback label is what remains.
  EXPECT_EQ(docRowSubtitle(d, {}, {g}, false), QStringLiteral("未分组"));
  EXPECT_EQ(docRowTitle(d), QStringLiteral("未命名文档"));
  EXPECT_EQ(docRowIcon(d), QStringLiteral("📄"));
}

}  // namespace
