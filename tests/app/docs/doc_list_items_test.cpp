// The items of the document list: pinned section, the category's blocks by sort, nested
// groups, folding, the inline field, priority and day sections, the recent view, the
// trash, search, and data that does not hold together (orphans, a nesting cycle).

#include "app/modules/docs/data/doc_store.h"
#include "app/modules/docs/state/doc_list_items.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_print.h"


namespace {

using namespace app::docs;
using app::db::DocCategory;
using app::db::DocGroup;
using app::db::Document;

// Shared by both fixture makers and by the selection in most tests, so their groups and documents
// belong to the category on show. The value also surfaces in expected keys, as in "docug:c" for
// the ungrouped block.
const QString kCat = QStringLiteral("c");

// Without a name the id doubles as the name, so the label in a described line reads the same as
// the id that documents refer to. A nullopt parent makes a top-level group.
DocGroup grp(const char* id, int64_t sort, std::optional<QString> parent = std::nullopt, const char* name = nullptr) {
  DocGroup g;
  g.id = QString::fromUtf8(id);
  g.name = name ? QString::fromUtf8(name) : g.id;
  g.categoryId = kCat;
  g.sort = sort;
  g.parentId = std::move(parent);
  return g;
}
// A group row recognised by its name, kUngroupedAnchorName. It never shows as a group of its own:
// it makes the ungrouped block appear and lends that block its sort value.
DocGroup anchor(int64_t sort) {
  DocGroup g = grp("anchor", sort, std::nullopt, kUngroupedAnchorName);
  return g;
}
// The id is derived from the title, so doc("u1") gives the row key "doc:id-u1". Titles must
// therefore differ within a test if keys are to be unique. created is in seconds since the epoch,
// and a nullopt group means ungrouped.
Document doc(const char* title, std::optional<QString> group = std::nullopt, bool pinned = false, int64_t priority = 0,
             int64_t created = 0) {
  Document d;
  d.id = QStringLiteral("id-") + QString::fromUtf8(title);
  d.title = QString::fromUtf8(title);
  d.categoryId = kCat;
  d.groupId = std::move(group);
  d.isPinned = pinned;
  d.priority = priority;
  d.createdAt = created;
  return d;
}

// One line per item: "H<depth> <label> <count>", "D<depth> <title>", "S <title>" ("S* "
// with the pin shown), "I<depth>".
QStringList describe(const std::vector<DocListItem>& items, const std::vector<Document>& docs) {
  QStringList out;
  for (const DocListItem& it : items) {
    switch (it.kind) {
      case DocListItemKind::header:
        // The two-string arg fills %2 and %3 in one pass, and an empty emoji leaves no gap, so a
        // plain group reads "H0 A 1".
        out << QStringLiteral("H%1 %2%3 %4").arg(it.depth).arg(it.emoji, it.label).arg(it.count);
        break;
      case DocListItemKind::docRow:
        // it.doc is an index into the document vector, so docs must be the same vector, in the
        // same order, that the items were built from.
        out << QStringLiteral("D%1 %2%3").arg(it.depth).arg(docs[size_t(it.doc)].title, it.inTrash ? "†" : "");
        break;
      case DocListItemKind::searchRow:
        out << (it.showPinned ? QStringLiteral("S* ") : QStringLiteral("S ")) + docs[size_t(it.doc)].title;
        break;
      case DocListItemKind::inlineInput: out << QStringLiteral("I%1").arg(it.depth); break;
    }
  }
  return out;
}

// The lines check order, depth and counts at a glance; the items stay available for what the lines
// leave out, such as keys and the collapsed flag.
struct Built {
  std::vector<DocListItem> items;
  QStringList lines;
};

// The input holds pointers to docs, groups and collapsed, which is sound here because all three,
// even a defaulted or braced set, outlive the call. The defaults give the plain case: grouped by
// name, nothing folded, no inline field, no search.
Built build(const std::vector<Document>& docs, const std::vector<DocGroup>& groups, const QString& selection,
            DocGroupBy groupBy = DocGroupBy::groupName, const QSet<QString>& collapsed = {},
            std::optional<QString> inlineTarget = std::nullopt, bool searching = false) {
  DocListInput in;
  in.docs = &docs;
  in.selection = selection;
  in.searching = searching;
  in.groupBy = groupBy;
  in.groups = &groups;
  in.collapsed = &collapsed;
  in.inlineTarget = std::move(inlineTarget);
  // A fixed day keeps the "today" and "yesterday" sections independent of the clock: 9 March 2025
  // is always yesterday.
  in.today = QDate(2025, 3, 10);
  Built b;
  b.items = buildDocListItems(in);
  b.lines = describe(b.items, docs);
  return b;
}

TEST(DocListItems, GroupBlocksByTheirSortWithNestingAndThePinnedSection) {
  // B and the anchor both sort at 2 and B is listed first, so the expected order shows that the
  // tie is not settled by input order.
  const std::vector<DocGroup> groups = {grp("B", 2), anchor(2), grp("A", 1), grp("A1", 1, QStringLiteral("A"))};
  const std::vector<Document> docs = {doc("pin", QStringLiteral("A"), true), doc("a1", QStringLiteral("A")),
                                      doc("a11", QStringLiteral("A1")), doc("u1"),
                                      doc("orphan", QStringLiteral("gone"))};
  // Counts cover only a group's own unpinned documents: "pin" belongs to A but is counted in the
  // pinned section, and a11 is counted under A1, which leaves 1 for A. Subgroups come before the
  // group's own documents, and documents sit one level deeper than their header.
  const Built b = build(docs, groups, kCat);
  EXPECT_EQ(b.lines, QStringList({"H0 📌 置顶 1", "D0 pin", "H0 A 1", "H1 A1 1", "D2 a11", "D1 a1",
                                  "H0 未分组 1", "D1 u1", "H0 B 0"}))
      << "the ungrouped block comes before a group of equal sort; the orphan is in no block";
  // The folding key and the row key are separate: group A folds by "docgrp:A" but is identified as
  // "grp:A". The indexes follow the lines above, so 6 is the ungrouped header and 7 its document.
  EXPECT_EQ(b.items[0].collapseKey, QStringLiteral("docpin:pinned"));
  EXPECT_EQ(b.items[2].collapseKey, QStringLiteral("docgrp:A"));
  EXPECT_EQ(b.items[2].key, QStringLiteral("grp:A"));
  EXPECT_EQ(b.items[6].collapseKey, QStringLiteral("docug:c"));
  EXPECT_EQ(b.items[6].header, DocHeaderKind::ungrouped);
  EXPECT_EQ(b.items[7].key, QStringLiteral("doc:id-u1"));
}

TEST(DocListItems, TheUngroupedBlockWithAndWithoutAnAnchor) {
  struct Case {
    const char* what;
    std::vector<DocGroup> groups;
    std::vector<Document> docs;
    QStringList expected;
  };
  // An empty group still gets a header with count 0, while an empty ungrouped block needs an
  // anchor to show. In the last case the anchor's 5 puts that block after G at 1.
  const std::vector<Case> cases = {
      {"no anchor, no ungrouped document: no block", {grp("G", 0)}, {doc("g", QStringLiteral("G"))},
       {"H0 G 1", "D1 g"}},
      {"no anchor: the block sorts at -1, before a group at 0", {grp("G", 0)}, {doc("u")},
       {"H0 未分组 1", "D1 u", "H0 G 0"}},
      {"an anchor shows the block even when empty", {grp("G", 1), anchor(5)}, {doc("g", QStringLiteral("G"))},
       {"H0 G 1", "D1 g", "H0 未分组 0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(build(c.docs, c.groups, kCat).lines, c.expected) << c.what;
}

TEST(DocListItems, FoldingAndTheInlineField) {
  const std::vector<DocGroup> groups = {grp("A", 1), grp("A1", 1, QStringLiteral("A")), grp("B", 2)};
  const std::vector<Document> docs = {doc("a", QStringLiteral("A")), doc("a1", QStringLiteral("A1")), doc("u")};
  // The header of a folded group stays and keeps its count of 1. With no anchor, the ungrouped
  // block sorts before A.
  EXPECT_EQ(build(docs, groups, kCat, DocGroupBy::groupName, {QStringLiteral("docgrp:A")}).lines,
            QStringList({"H0 未分组 1", "D1 u", "H0 A 1", "H0 B 0"}))
      << "a folded group hides its subgroups and documents";
  // Only two lines are compared: A's header directly after the ungrouped header proves that the
  // row for u is hidden.
  const Built folded = build(docs, groups, kCat, DocGroupBy::groupName, {QStringLiteral("docug:c")});
  EXPECT_TRUE(folded.items[0].collapsed);
  EXPECT_EQ(folded.lines.mid(0, 2), QStringList({"H0 未分组 1", "H0 A 1"}));
  // The field comes right after the target's header and before its documents, at their depth: A1
  // is at depth 1, so the field is at 2.
  EXPECT_EQ(build(docs, groups, kCat, DocGroupBy::groupName, {}, QStringLiteral("A1")).lines,
            QStringList({"H0 未分组 1", "D1 u", "H0 A 1", "H1 A1 1", "I2", "D2 a1", "D1 a", "H0 B 0"}));
  // The ungrouped block has no group id to name as target, so a reserved constant takes its place.
  EXPECT_EQ(build(docs, groups, kCat, DocGroupBy::groupName, {}, QString::fromLatin1(kInlineUngroupedTarget)).lines.mid(0, 3),
            QStringList({"H0 未分组 1", "I1", "D1 u"}));
}

TEST(DocListItems, PriorityAndDaySectionsAreRunsThatShareTheirCollapseKey) {
  // The priorities run 3, 0, 3. The builder keeps the input order and opens a new section whenever
  // the value changes, so priority 3 gets two headers of count 1, not one of count 2.
  const std::vector<Document> byPriority = {doc("x", std::nullopt, false, 3), doc("y"),
                                            doc("z", std::nullopt, false, 3)};
  const Built p = build(byPriority, {}, kCat, DocGroupBy::priority);
  EXPECT_EQ(p.lines, QStringList({"H0 🟠高 1", "D0 x", "H0 ⚪无 1", "D0 y", "H0 🟠高 1", "D0 z"}));
  EXPECT_EQ(p.items[0].collapseKey, QStringLiteral("docdim:p3"));
  EXPECT_EQ(build(byPriority, {}, kCat, DocGroupBy::priority, {QStringLiteral("docdim:p3")}).lines,
            QStringList({"H0 🟠高 1", "H0 ⚪无 1", "D0 y", "H0 🟠高 1"}))
      << "folding one run folds every run of that key";

  // Builds the timestamp from local calendar time, so the hours below are local ones.
  auto at = [](int month, int day, int hour) {
    return QDateTime(QDate(2025, month, day), QTime(hour, 0)).toSecsSinceEpoch();
  };
  // "now" is at midnight and "late" only an hour earlier, yet they land in different sections: the
  // split follows calendar days, not spans of 24 hours. Three days back, the label becomes the
  // date.
  const std::vector<Document> byDay = {doc("now", std::nullopt, false, 0, at(3, 10, 0)),
                                       doc("late", std::nullopt, false, 0, at(3, 9, 23)),
                                       doc("old", std::nullopt, false, 0, at(3, 7, 12))};
  const Built d = build(byDay, {}, kCat, DocGroupBy::createdAt);
  EXPECT_EQ(d.lines, QStringList({"H0 今天 1", "D0 now", "H0 昨天 1", "D0 late", "H0 3月7日 1", "D0 old"}));
  // Month and day carry no leading zero in the key. Index 4 is the third header, since each
  // section here is one header and one row.
  EXPECT_EQ(d.items[4].collapseKey, QStringLiteral("docdim:2025-3-7"));
}

TEST(DocListItems, RecentTrashSearchAndNoGrouping) {
  const std::vector<Document> docs = {doc("p", std::nullopt, true), doc("q")};
  EXPECT_EQ(build(docs, {}, QString::fromLatin1(kRecentView)).lines, QStringList({"S* p", "S* q"}))
      << "the recent view: search-result rows with the pin shown, no sections";
  // The documents carry no deletion mark of their own, so the in-trash flag comes from the
  // selected view. G gets no header although grouping by name is on.
  EXPECT_EQ(build(docs, {grp("G", 1)}, QString::fromLatin1(kTrashView)).lines,
            QStringList({"H0 📌 置顶 1", "D0 p†", "D0 q†"}))
      << "the trash is never grouped; its rows carry the in-trash flag";
  EXPECT_EQ(build(docs, {grp("G", 1)}, kCat, DocGroupBy::groupName, {}, std::nullopt, true).lines,
            QStringList({"S p", "S q"}))
      << "search: no pinned section, no pin in the subtitle";
  // Without grouping the pinned section remains, and the other documents follow at depth 0 with no
  // header.
  EXPECT_EQ(build(docs, {}, kCat, DocGroupBy::none).lines, QStringList({"H0 📌 置顶 1", "D0 p", "D0 q"}));
}

TEST(DocListItems, GroupsWhoseParentsNeverReachTheCategoryShowAtTheTopWithTheirDocuments) {
  // X and Y are each other's parent, S is its own, M's parent is gone, C hangs below the
  // cycle: none reaches the category, so each shows at the top level with its
  // documents; a group listed twice is shown once; K below R stays nested.
  const std::vector<DocGroup> groups = {grp("R", 1),
                                        grp("X", 2, QStringLiteral("Y")),
                                        grp("Y", 3, QStringLiteral("X")),
                                        grp("S", 4, QStringLiteral("S")),
                                        grp("M", 5, QStringLiteral("gone")),
                                        grp("C", 6, QStringLiteral("X")),
                                        grp("K", 1, QStringLiteral("R")),
                                        grp("R", 1)};
  const std::vector<Document> docs = {doc("x", QStringLiteral("X")), doc("r", QStringLiteral("R")),
                                      doc("s", QStringLiteral("S")), doc("m", QStringLiteral("M")),
                                      doc("c", QStringLiteral("C")), doc("k", QStringLiteral("K"))};
  // Top-level groups follow their sort from R at 1 to C at 6. Y shows with 0 because x belongs to
  // X, and neither Y nor C is nested under X, so no group appears twice despite the cycle.
  EXPECT_EQ(build(docs, groups, kCat).lines,
            QStringList({"H0 R 1", "H1 K 1", "D2 k", "D1 r", "H0 X 1", "D1 x", "H0 Y 0", "H0 S 1", "D1 s", "H0 M 1",
                         "D1 m", "H0 C 1", "D1 c"}));
}

TEST(DocListItems, EmptyHintsTitlesAndTheGroupShell) {
  const QString recent = QString::fromLatin1(kRecentView), trash = QString::fromLatin1(kTrashView);
  EXPECT_EQ(docEmptyHint(trash, false), QStringLiteral("回收站是空的"));
  // A running search decides the hint before the selected view does.
  EXPECT_EQ(docEmptyHint(trash, true), QStringLiteral("没有匹配的文档"));
  EXPECT_EQ(docEmptyHint(kCat, false), QStringLiteral("还没有文档，输入标题回车创建第一篇"));

  // The one combination that holds; each check below changes a single condition of it, so a
  // failure points at that condition.
  EXPECT_TRUE(docHasGroupShell(kCat, false, DocGroupBy::groupName, {grp("G", 1)}));
  EXPECT_FALSE(docHasGroupShell(kCat, false, DocGroupBy::groupName, {anchor(1)})) << "only the anchor";
  EXPECT_FALSE(docHasGroupShell(kCat, true, DocGroupBy::groupName, {grp("G", 1)}));
  EXPECT_FALSE(docHasGroupShell(kCat, false, DocGroupBy::priority, {grp("G", 1)}));
  EXPECT_FALSE(docHasGroupShell(recent, false, DocGroupBy::groupName, {grp("G", 1)}));

  DocCategory work;
  work.id = kCat;
  work.name = QStringLiteral("工作");
  work.icon = QStringLiteral("💼");
  // Searching takes precedence over the selected category. The whole struct is compared, including
  // the empty icon and the last field, which is a "virtual:" key here and the category id for a
  // real category.
  EXPECT_EQ(docViewTitle(kCat, true, {work}),
            (DocViewTitle{QStringLiteral("搜索结果"), {}, QStringLiteral("virtual:search_results")}));
  EXPECT_EQ(docViewTitle(trash, false, {work}),
            (DocViewTitle{QStringLiteral("回收站"), QStringLiteral("🗑️"), QStringLiteral("virtual:deleted")}));
  EXPECT_EQ(docViewTitle(recent, false, {work}),
            (DocViewTitle{QStringLiteral("最近文档"), QStringLiteral("📅"), QStringLiteral("virtual:recent")}));
  EXPECT_EQ(docViewTitle(kCat, false, {work}), (DocViewTitle{QStringLiteral("工作"), QStringLiteral("💼"), kCat}));
  EXPECT_EQ(docViewTitle(QStringLiteral("gone"), false, {work}).title, QStringLiteral("文档"))
      << "a category that is gone";
  EXPECT_TRUE(isVirtualDocEntry(recent));
  EXPECT_TRUE(isVirtualDocEntry(trash));
  EXPECT_FALSE(isVirtualDocEntry(kCat));
  // Having no selection does not count as a virtual entry.
  EXPECT_FALSE(isVirtualDocEntry(std::nullopt));
}

}  // namespace
