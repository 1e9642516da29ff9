// The document list pane over a real DAO: a category's blocks with folding and the
// inline title field, search-result rows with their snippet, a search replaced by the
// next keystroke, scrolling to a row that never appears, and data that does not hold
// together (a body that is not JSON, a group nesting cycle, a very long title, a
// category that is gone), a category name that looks like markup, and an inline add
// that fails; rows that just fit the list settle without a scroll bar; screenshots of
// the grouped, by-date, search and trash lists.

#include "app/core/foundation/shared_preferences.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/modules/docs/page/doc_list_pane.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_row.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_row_text.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/toast/center_toast.h"
#include "docs_page_fixture.h"
#include "support/screenshot.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

using namespace docs_test;
using namespace app::docs;

class DocListPaneTest : public DocPageFixture {
 protected:
  DocListPane* pane() { return page->listPane(); }
  DocListModel* model() { return page->listModel(); }
  // The list as lines: "H<depth> <label> <count>", "D<depth> <title>", "S <title>", "I<depth>".
  QStringList lines() {
    QStringList out;
    for (const DocListItem& it : model()->items()) {
      const auto* d = model()->docOf(it);
      switch (it.kind) {
        case DocListItemKind::header: out << QStringLiteral("H%1 %2 %3").arg(it.depth).arg(it.label).arg(it.count); break;
        case DocListItemKind::docRow: out << QStringLiteral("D%1 %2").arg(it.depth).arg(d->title); break;
        case DocListItemKind::searchRow: out << QStringLiteral("S ") + d->title; break;
        case DocListItemKind::inlineInput: out << QStringLiteral("I%1").arg(it.depth); break;
      }
    }
    return out;
  }
  int rowOf(const QString& line) { return int(lines().indexOf(line)); }
  // A left press on the item's row at a point `dx` from its right edge (0: its middle).
  void press(int row, int fromRight = 0) {
    const QRect r = page->listView()->visualRect(model()->index(row));
    const QPoint p = fromRight ? QPoint(r.right() - fromRight, r.center().y()) : r.center();
    QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, p);
    testutil::drainEvents(5);
  }
};

TEST_F(DocListPaneTest, CategoryBlocksFoldAndTheInlineFieldCreatesADocument) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto a = group(work.id, "周报");
  const auto a1 = group(work.id, "三月", a.id);
  group(work.id, "空分组");
  doc(work.id, a.id, "第一周");
  doc(work.id, a1.id, "三月总结");
  doc(work.id, std::nullopt, "随手记");
  openPage();
  state->selectView(work.id);
  const QStringList expected = {"H0 未分组 1", "D1 随手记", "H0 周报 1", "H1 三月 1", "D2 三月总结",
                                "D1 第一周", "H0 空分组 0"};
  ASSERT_TRUE(testutil::waitUntil([&] { return lines() == expected; })) << lines().join(" | ").toStdString();
  EXPECT_EQ(pane()->titleLabel()->text(), QStringLiteral("工作"));
  EXPECT_TRUE(pane()->addGroupButton()->isVisible());
  EXPECT_FALSE(pane()->rangeButton()->isVisible());
  testutil::saveScreenshot(QStringLiteral("doc_list_grouped"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_list_grouped_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  // A tap on a header folds it, a second one opens it again.
  press(rowOf(QStringLiteral("H0 周报 1")));
  EXPECT_EQ(lines(), QStringList({"H0 未分组 1", "D1 随手记", "H0 周报 1", "H0 空分组 0"}));
  EXPECT_TRUE(pane()->collapsed().contains(QStringLiteral("docgrp:") + a.id));
  press(rowOf(QStringLiteral("H0 周报 1")));
  EXPECT_EQ(lines(), expected);

  // "+" on the folded ungrouped header opens it with the inline field.
  press(rowOf(QStringLiteral("H0 未分组 1")));
  press(rowOf(QStringLiteral("H0 未分组 1")), 8 + 28 + 26 - 12);
  ASSERT_EQ(lines().mid(0, 3), QStringList({"H0 未分组 1", "I1", "D1 随手记"}));
  QLineEdit* field = pane()->inlineInput();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), QStringLiteral("输入文档标题，回车创建"));
  QTest::keyClick(field, Qt::Key_Return);
  testutil::drainEvents(5);
  EXPECT_EQ(pane()->inlineInput(), field) << "a blank title adds nothing and leaves the field open";
  field->setText(QStringLiteral("  新想法  "));
  QTest::keyClick(field, Qt::Key_Return);
  // The row may come with the list's reload a step before the add's own answer closes
  // the field and selects the document.
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return rowOf(QStringLiteral("D1 新想法")) >= 0 && pane()->inlineInput() == nullptr; }));
  ASSERT_TRUE(state->selectedDocument().has_value());
  const auto created = state->liveDocument(*state->selectedDocument());
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->title, QStringLiteral("新想法"));
  EXPECT_EQ(created->categoryId, work.id);
  EXPECT_FALSE(created->groupId.has_value());
  ASSERT_TRUE(testutil::waitUntil([&] { return pane()->lastScrollAttempt() >= 0; })) << "scrolled to its row";

  // "+" on a group header: the document goes to that group.
  press(rowOf(QStringLiteral("H1 三月 1")), 8 + 28 + 26 - 12);
  ASSERT_NE(rowOf(QStringLiteral("I2")), -1);
  pane()->inlineInput()->setText(QStringLiteral("月报"));
  QTest::keyClick(pane()->inlineInput(), Qt::Key_Return);
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return rowOf(QStringLiteral("D2 月报")) >= 0 && pane()->inlineInput() == nullptr; }));
  ASSERT_TRUE(state->selectedDocument().has_value());
  EXPECT_EQ(state->liveDocument(*state->selectedDocument())->groupId, a1.id);

  // By creation day: sections of today's date.
  state->setGroupBy(DocGroupBy::createdAt);
  ASSERT_TRUE(testutil::waitUntil([&] { return lines().value(0).startsWith(QStringLiteral("H0 今天")); }))
      << lines().join(" | ").toStdString();
  testutil::saveScreenshot(QStringLiteral("doc_list_by_date"), *page);
}

TEST_F(DocListPaneTest, SearchRowsShowTheirSnippetAndANewKeystrokeReplacesTheSearch) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto a = doc(work.id, std::nullopt, "季度报告");
  const auto b = doc(def, std::nullopt, "购物清单");
  const auto broken = doc(def, std::nullopt, "旧笔记");
  const QString longText = QString(40, QLatin1Char('x')) + QStringLiteral("Quarter goals met") + QString(40, 'y');
  await(dao->saveDetail(a.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"%1\n"}])").arg(longText)));
  await(dao->saveDetail(b.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"牛奶 面包 goals\n"}])")));
  await(dao->saveDetail(broken.id, QStringLiteral("[]"), QStringLiteral("goals, but not JSON")));
  openPage();

  // Two keystrokes before the first search answers: only the second one's result shows.
  page->searchBox()->setText(QStringLiteral("牛奶"));
  page->searchBox()->setText(QStringLiteral("GOALS"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->searchRunning() && model()->rowCount() == 2; }))
      << lines().join(" | ").toStdString();
  QStringList found = lines();
  found.sort();
  EXPECT_EQ(found, QStringList({"S 季度报告", "S 购物清单"}))
      << "the body that is not JSON is no hit";
  EXPECT_EQ(pane()->titleLabel()->text(), QStringLiteral("搜索结果"));
  EXPECT_FALSE(pane()->quickAdd()->isVisible());

  // Each row's snippet is read once it is painted: around the hit, lower-cased.
  ASSERT_TRUE(testutil::waitUntil([&] { return state->snippet(a.id).has_value() && state->snippet(b.id).has_value(); }));
  EXPECT_EQ(*state->snippet(a.id), longText.toLower());
  const SnippetSpans spans = snippetSpans(*state->snippet(a.id), state->searchText());
  EXPECT_EQ(spans.before, QString(22, QLatin1Char('x')) + QStringLiteral("quarter "));
  EXPECT_EQ(spans.hit, QStringLiteral("goals"));
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_list_search"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_list_search_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  // The recent view: every document as a result row; the one whose body is not JSON
  // shows no snippet line.
  page->searchBox()->clear();
  ASSERT_TRUE(testutil::waitUntil([&] { return model()->rowCount() == 3 && state->snippet(broken.id).has_value(); }));
  EXPECT_EQ(*state->snippet(broken.id), QString());
  EXPECT_EQ(pane()->titleLabel()->text(), QStringLiteral("最近文档"));
  // A body saved again: the row shows the new text once it is read.
  clock.advanceMs(2000);
  await(dao->saveDetail(b.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"鸡蛋\n"}])")));
  EXPECT_TRUE(testutil::waitUntil([&] { return state->snippet(b.id) == QStringLiteral("鸡蛋"); }))
      << state->snippet(b.id).value_or(QStringLiteral("(none)")).toStdString();
  EXPECT_TRUE(pane()->rangeButton()->isVisible());
  EXPECT_EQ(pane()->rangeButton()->text(), QStringLiteral("近7天 ▾"));

  page->searchBox()->setText(QStringLiteral("nothing like it"));
  ASSERT_TRUE(testutil::waitUntil([&] { return pane()->bodyShown() == pane()->hintLabel(); }));
  EXPECT_EQ(pane()->hintLabel()->text(), QStringLiteral("没有匹配的文档"));
}

TEST_F(DocListPaneTest, ActionRowHeaderMenusAndTheRowMenu) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto a = group(work.id, "甲");
  const auto d = doc(work.id, std::nullopt, "随手记");
  openPage();

  // The recent window's dropdown sets the window; entering the recent view again sets
  // it back to seven days.
  ASSERT_TRUE(pane()->rangeButton()->isVisible());
  pane()->rangeButton()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(pane()).isEmpty(); }));
  EXPECT_EQ(app::widgets::openMenuRows(pane()).size(), 7);
  for (auto* r : app::widgets::openMenuRows(pane()))
    if (r->text() == QStringLiteral("所有时间")) r->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->updatedRange() == DocUpdatedRange::all; }));
  EXPECT_EQ(pane()->rangeButton()->text(), QStringLiteral("所有时间 ▾"));
  state->selectView(work.id);
  state->selectView(QString::fromLatin1(kRecentView));
  EXPECT_EQ(state->updatedRange(), DocUpdatedRange::next7Days);

  // "＋ 分组" makes a top-level group of the category.
  state->selectView(work.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return pane()->addGroupButton()->isVisible(); }));
  pane()->addGroupButton()->click();
  answerName(page->window(), QStringLiteral("  乙  "));
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("H0 乙 0")) >= 0; }))
      << lines().join(" | ").toStdString();
  EXPECT_EQ(level(work.id), (QStringList{"甲:1", "乙:2"}));

  // "上移" in the group menu of 乙: the anchor is made first, before 甲, then 乙 moves.
  press(rowOf(QStringLiteral("H0 乙 0")), 8 + 28 - 12);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->findChild<QWidget*>(QStringLiteral("docGroupMenu")) != nullptr; }));
  for (auto* r : page->findChild<QWidget*>(QStringLiteral("docGroupMenu"))->findChildren<app::widgets::MenuRow*>())
    if (r->text() == QStringLiteral("上移")) r->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return level(work.id).size() == 3 && level(work.id)[1].startsWith("乙"); }))
      << level(work.id).join(", ").toStdString();
  EXPECT_EQ(level(work.id), (QStringList{"__vorlenta_ungrouped__:1", "乙:2", "甲:3"}));
  ASSERT_TRUE(testutil::waitUntil([&] {
    return lines() == QStringList({"H0 未分组 1", "D1 随手记", "H0 乙 0", "H0 甲 0"});
  })) << lines().join(" | ").toStdString();

  // A right click on a row opens the document menu; the row stays marked until it closes.
  const int row = rowOf(QStringLiteral("D1 随手记"));
  const QRect r = page->listView()->visualRect(model()->index(row));
  QTest::mouseClick(page->listView()->viewport(), Qt::RightButton, {}, r.center());
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) != nullptr; }));
  EXPECT_EQ(state->selectedDocument(), std::nullopt) << "a right click selects nothing";
  page->findChild<app::widgets::AnchoredPopupStore*>()->clear();
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) == nullptr; }));
  // A left click selects the document and opens its editor.
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(state->selectedDocument(), d.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; }));
  (void)a;
}

TEST(DocMenuRules, PopupHeight) {
  struct Case {
    DocMenuOrigin origin;
    bool inTrash;
    qreal height;
  };
  for (const Case& c : {Case{DocMenuOrigin::listRow, false, 6 * 44 + 16}, Case{DocMenuOrigin::listRow, true, 2 * 44 + 16},
                        Case{DocMenuOrigin::searchRow, false, 280}})
    EXPECT_EQ(docMenuPopupHeight(c.origin, c.inTrash), c.height) << int(c.origin) << " trash " << c.inTrash;
}

TEST_F(DocListPaneTest, RowMenusOpenAtTheirHeightsAndTheListEndsWithRoom) {
  for (int i = 0; i < 30; ++i) doc(def, std::nullopt, QStringLiteral("笔记%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData());
  const auto gone = doc(def, std::nullopt, "旧文");
  await(dao->trashDocument(gone.id));
  openPage();
  auto* popups = page->findChild<app::widgets::AnchoredPopupStore*>();
  // The "⋯" of a row, of a result row and of a row in the trash.
  auto openAndMeasure = [&](const QString& line) -> std::pair<qreal, QSize> {
    const int row = rowOf(line);
    EXPECT_GE(row, 0) << line.toStdString() << ": " << lines().join(" | ").toStdString();
    page->listView()->scrollTo(model()->index(row));
    press(row, 24);
    if (!testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) != nullptr; })) return {};
    const std::pair<qreal, QSize> out{popups->entries().last().popupHeight, testutil::shownChild<DocMenuPanel>(page.get())->size()};
    popups->clear();
    EXPECT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) == nullptr; }));
    return out;
  };

  // The recent view lists result rows.
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("S 笔记00")) >= 0; }));
  // The menu takes its panel's size: six rows, two in the trash.
  EXPECT_EQ(openAndMeasure(QStringLiteral("S 笔记00")), std::make_pair(qreal(280), QSize(180, 238)));
  state->selectView(def);
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("D1 笔记00")) >= 0; }));
  // The pointer on a row's "⋯" shades a rounded area behind it.
  {
    QWidget* vp = page->listView()->viewport();
    const QRect r = page->listView()->visualRect(model()->index(rowOf(QStringLiteral("D1 笔记00"))));
    const QRect dots = DocRowDelegate::dotsRect(model()->items()[size_t(rowOf(QStringLiteral("D1 笔记00")))], r);
    const QPoint probe(dots.left() + 4, dots.center().y());
    auto colourAt = [&] {
      const QImage img = vp->grab().toImage();
      return img.pixelColor(probe * img.devicePixelRatio());
    };
    QTest::mouseMove(vp, QPoint(r.left() + 40, r.center().y()));
    testutil::waitUntil([] { return false; }, 300);  // the row's hover shade has faded in
    const QColor plain = colourAt();
    QTest::mouseMove(vp, probe);
    EXPECT_TRUE(testutil::waitUntil([&] { return colourAt() != plain; }));
    testutil::saveScreenshot(QStringLiteral("doc_list_dots_hover"), *page);
  }
  EXPECT_EQ(openAndMeasure(QStringLiteral("D1 笔记00")), std::make_pair(qreal(6 * 44 + 16), QSize(180, 238)));

  // Scrolled to the end, 16 px stay free below the last row.
  QScrollBar* bar = page->listView()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  testutil::drainEvents();
  const QRect last = page->listView()->visualRect(model()->index(model()->rowCount() - 1));
  EXPECT_EQ(page->listView()->viewport()->height() - (last.bottom() + 1), 16);

  state->selectView(QString::fromLatin1(kTrashView));
  ASSERT_TRUE(testutil::waitUntil([&] { return lines() == QStringList({"D0 旧文"}); }));
  EXPECT_EQ(openAndMeasure(QStringLiteral("D0 旧文")), std::make_pair(qreal(2 * 44 + 16), QSize(180, 86)));
}

// The documents' list view with rows of 50 px, counting its layouts. Past kLayoutCap it
// lays out no more, so a list that never settles fails the test instead of holding it.
class CountingListView : public DocListView {
 public:
  static constexpr int kLayoutCap = 2000;
  using DocListView::DocListView;
  int layouts = 0;

 protected:
  void updateGeometries() override {
    if (++layouts > kLayoutCap) return;
    DocListView::updateGeometries();
  }
};

class FiftyPixelRows : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, 50}; }
};

// Ten rows (500 px) in a list `gap` px higher than they are: rows that fit, also within
// the bottom space, get no scroll bar, and the list settles; rows that do not fit
// scroll on by the bottom space.
TEST(DocListViewRows, RowsThatFitNeverGetABarAndTheListSettles) {
  struct Case {
    int gap;
    bool scrolls;
  } cases[] = {{40, false}, {16, false}, {15, false}, {8, false}, {0, false}, {-1, true}, {-60, true}};
  for (const Case& c : cases) {
    QStringListModel model(QStringList(10, QStringLiteral("row")));
    CountingListView view;
    FiftyPixelRows rows;
    view.setItemDelegate(&rows);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setModel(&model);
    view.resize(300, 500 + c.gap);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << c.gap;
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_SOON_EQ(bar->isVisible(), c.scrolls);
    // Settled: a while of event-loop turns lays nothing out any more.
    const int settled = view.layouts;
    testutil::waitUntil([] { return false; }, 300);
    EXPECT_LT(settled, CountingListView::kLayoutCap) << "gap " << c.gap << ": the layouts never ended";
    EXPECT_EQ(view.layouts, settled) << "gap " << c.gap;
    EXPECT_EQ(bar->isVisible(), c.scrolls) << "gap " << c.gap;
    EXPECT_EQ(bar->maximum(), c.scrolls ? DocListView::kBottomSpace - c.gap : 0) << "gap " << c.gap;
  }
}

TEST_F(DocListPaneTest, TheTrashAndScrollingToARowThatNeverAppears) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto parent = group(work.id, "外层");
  const auto inner = group(work.id, "内层", parent.id);
  doc(work.id, inner.id, "深处");
  const auto p = doc(def, std::nullopt, "置顶旧文");
  await(dao->toggleDocPin(p.id, true));
  await(dao->trashDocument(p.id));
  await(dao->trashDocument(doc(def, std::nullopt, "旧文").id));
  openPage();
  state->selectView(QString::fromLatin1(kTrashView));
  ASSERT_TRUE(testutil::waitUntil([&] { return lines() == QStringList({"H0 📌 置顶 1", "D0 置顶旧文", "D0 旧文"}); }))
      << lines().join(" | ").toStdString();
  EXPECT_TRUE(model()->items()[1].inTrash);
  EXPECT_FALSE(pane()->quickAdd()->isVisible());
  EXPECT_EQ(pane()->titleLabel()->text(), QStringLiteral("回收站"));
  testutil::saveScreenshot(QStringLiteral("doc_list_trash"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_list_trash_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  // Going to a group inside a folded one: 31 attempts 50 ms apart, then nothing.
  state->selectView(work.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("H0 外层 0")) >= 0; }));
  press(rowOf(QStringLiteral("H0 外层 0")));
  pane()->goToGroup(work.id, inner.id);
  testutil::waitUntil([] { return false; }, 1700);
  EXPECT_EQ(pane()->lastScrollAttempt(), -1);
  press(rowOf(QStringLiteral("H0 外层 0")));
  pane()->goToGroup(work.id, inner.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return pane()->lastScrollAttempt() == 0; }));
}

TEST_F(DocListPaneTest, DataThatDoesNotHoldTogetherStillLoadsAndShows) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto x = group(work.id, "甲");
  const auto y = group(work.id, "乙", x.id);
  // A nesting cycle as a faulty sync could leave it: 甲's parent is 乙, 乙's is 甲.
  sync([&](DocStore& s) {
    s.x().execute(QStringLiteral("UPDATE doc_groups SET parent_id = ? WHERE id = ?"), {y.id, x.id});
    return 0;
  });
  doc(work.id, x.id, "环里");
  doc(work.id, std::nullopt, "环外");
  const auto longTitle = doc(work.id, std::nullopt, "");
  await(dao->updateDocument(longTitle.id, [] {
    DocumentChanges c;
    c.title = QString(10000, QChar(0x957F));  // 长
    return c;
  }()));
  const auto orphan = doc(work.id, std::nullopt, "没有分类");
  sync([&](DocStore& s) {
    s.x().exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    s.x().execute(QStringLiteral("UPDATE documents SET category_id = 'gone' WHERE id = ?"), {orphan.id});
    return 0;
  });
  const auto notJson = doc(work.id, std::nullopt, "坏正文");
  await(dao->saveDetail(notJson.id, QStringLiteral("[]"), QStringLiteral("{not json")));
  state->bindDao(dao);  // reads the rows changed behind the DAO's back

  openPage();
  ASSERT_TRUE(testutil::waitUntil([&] { return model()->rowCount() == 5; })) << lines().join(" | ").toStdString();
  EXPECT_TRUE(model()->data(model()->index(rowOf(QStringLiteral("S 没有分类"))), DocListModel::SubtitleRole)
                  .toString()
                  .startsWith(QStringLiteral("未分组")))
      << "a category that is gone is left out of the subtitle";
  testutil::saveScreenshot(QStringLiteral("doc_list_bad_data_recent"), *page);

  state->selectView(work.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("H0 未分组 3")) >= 0; }))
      << lines().join(" | ").toStdString();
  EXPECT_GE(rowOf(QStringLiteral("D1 环里")), 0) << "documents of groups in a cycle show under their group, at the top";
  state->setSelectedDocument(longTitle.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; }));
  testutil::drainEvents(10);
  EXPECT_EQ(page->width(), 1400) << "a long title in the editor does not widen the page";
  testutil::saveScreenshot(QStringLiteral("doc_list_bad_data_category"), *page);

  state->selectView(QStringLiteral("gone"));
  ASSERT_TRUE(testutil::waitUntil([&] { return lines() == QStringList({"H0 未分组 1", "D1 没有分类"}); }))
      << lines().join(" | ").toStdString();
  EXPECT_EQ(pane()->titleLabel()->text(), QStringLiteral("文档"));
}

// A category's name is shown as it is typed, also one that looks like markup and one
// renamed by a sync while shown; a long one is cut with "…" on its one line.
TEST_F(DocListPaneTest, TheHeaderShowsTheCategoryNameAsPlainTextOnOneLine) {
  const QString markup = QStringLiteral("<b>x</b>");
  const auto cat = await(dao->addDocCategory(markup));
  openPage();
  state->selectView(cat.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return pane()->titleLabel()->text() == markup; }));
  EXPECT_EQ(pane()->titleLabel()->textFormat(), Qt::PlainText);
  // What is drawn follows the label's width, which the header's layout sets in a later turn.
  EXPECT_SOON_EQ(pane()->titleLabel()->shownText(), markup) << "drawn with its tags";

  const QString longName = QStringLiteral("<i>") + QString(200, QChar(0x957F)) + QStringLiteral("</i>");
  await(dao->updateDocCategory(cat.id, longName, std::nullopt));
  ASSERT_TRUE(testutil::waitUntil([&] {
    return pane()->titleLabel()->text() == longName && pane()->titleLabel()->shownText().endsWith(QStringLiteral("…"));
  })) << pane()->titleLabel()->shownText().toStdString();
  const QString shown = pane()->titleLabel()->shownText();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
  EXPECT_TRUE(longName.startsWith(shown.chopped(1))) << shown.toStdString();
  testutil::drainEvents();  // the layout the new name asked for has run: nothing grew
  EXPECT_EQ(pane()->width(), 600) << "a long name does not widen the pane";
  EXPECT_LE(pane()->titleLabel()->geometry().right(), pane()->width());
  EXPECT_LE(pane()->titleLabel()->height(), 2 * pane()->titleLabel()->fontMetrics().height()) << "one line";
  testutil::saveScreenshot(QStringLiteral("doc_list_long_category_name"), *page);
}

// The database refuses the new document: the failure is said, and the field is usable
// again with what was typed; the next Enter adds it.
TEST_F(DocListPaneTest, AFailedInlineAddLeavesTheFieldUsableWithItsText) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  doc(work.id, std::nullopt, "随手记");
  openPage();
  state->selectView(work.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return rowOf(QStringLiteral("D1 随手记")) >= 0; }));
  pane()->openInline(QString::fromLatin1(kInlineUngroupedTarget));
  QLineEdit* field = pane()->inlineInput();
  ASSERT_NE(field, nullptr);
  sync([](DocStore& s) {
    s.x().exec(QStringLiteral("CREATE TRIGGER refuse_docs BEFORE INSERT ON documents"
                              " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    return 0;
  });
  field->setText(QStringLiteral("new idea"));
  QTest::keyClick(field, Qt::Key_Return);
  auto toastShown = [&] {
    for (auto* t : page->window()->findChildren<app::widgets::CenterToast*>())
      if (t->message() == QString::fromUtf8(kAddDocumentFailed)) return true;
    return false;
  };
  ASSERT_TRUE(testutil::waitUntil([&] { return toastShown(); }));
  EXPECT_EQ(pane()->inlineInput(), field);
  EXPECT_TRUE(field->isEnabled());
  EXPECT_EQ(field->text(), QStringLiteral("new idea"));
  EXPECT_EQ(rowOf(QStringLiteral("D1 new idea")), -1);

  sync([](DocStore& s) {
    s.x().exec(QStringLiteral("DROP TRIGGER refuse_docs"));
    return 0;
  });
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_SOON(rowOf(QStringLiteral("D1 new idea")) >= 0 && pane()->inlineInput() == nullptr);
}

// The inline field's block goes while a title is typed in it: the title is added as a
// press outside adds it, never dropped; under a group that is gone, without a group in
// the category it was typed under.
TEST_F(DocListPaneTest, ATitleTypedInTheInlineFieldIsAddedWhenItsBlockGoes) {
  openPage();
  const auto pullGroupDeletion = [this](const QString& groupId) {
    db->runSync([&](app::db::Executor& x) {
      const int64_t stamp = clock.nowMs() + 1000;
      x.execute(QStringLiteral("UPDATE doc_groups SET deleted_at = ?, updated_at = ?, sync_state = 0 WHERE id = ?"),
                {stamp, stamp, groupId});
    });
  };
  const struct {
    const char* name;
    bool underGroup;
    bool groupDeleted;  // else a search takes the list's place
  } cases[] = {
      {"its group deleted by a pull", true, true},
      {"a search replaces the list, under a group", true, false},
      {"a search replaces the list, under the ungrouped block", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString title = QStringLiteral("标题%1").arg(++n);
    const auto work = await(dao->addDocCategory(QStringLiteral("工作%1").arg(n)));
    const auto g = group(work.id, "周报");
    doc(work.id, g.id, "第一周");
    doc(work.id, std::nullopt, "随手记");  // the ungrouped block shows with a document
    state->setSearchText(QString());
    state->selectView(work.id);
    // The page holds both documents of the category (the field's block is built from
    // them) and the list shows the category, not the previous case's rows.
    ASSERT_TRUE(testutil::waitUntil([&] {
      int held = 0;
      for (const auto& d : state->documents()) held += d.categoryId == work.id;
      return held == 2 && state->selectedView() == work.id && rowOf(QStringLiteral("H0 未分组 1")) >= 0 &&
             rowOf(QStringLiteral("D1 第一周")) >= 0;
    })) << lines().join(" | ").toStdString();
    pane()->openInline(c.underGroup ? g.id : QString::fromLatin1(kInlineUngroupedTarget));
    ASSERT_NE(pane()->inlineInput(), nullptr);
    pane()->inlineInput()->setText(title);

    if (c.groupDeleted) pullGroupDeletion(g.id);
    else state->setSearchText(QStringLiteral("第一周"));
    ASSERT_TRUE(testutil::waitUntil([&] { return pane()->inlineInput() == nullptr; })) << "the field goes with its block";
    std::optional<app::db::Document> added;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (const auto& d : sync([](DocStore& s) { return s.liveDocuments(); }))
        if (d.title == title) added = d;
      return added.has_value();
    })) << "the typed title was dropped";
    EXPECT_EQ(added->categoryId, work.id);
    EXPECT_EQ(added->groupId, c.underGroup && !c.groupDeleted ? std::optional<QString>(g.id) : std::nullopt);
  }
}

// Enter twice and then the button while the first add still runs make one document; a
// quick add the database refuses is said, and the typed title stays for the next try.
TEST_F(DocListPaneTest, QuickAddMakesOneDocumentPerSubmitAndKeepsARefusedTitle) {
  openPage();
  QuickAddBar* bar = pane()->quickAdd();
  ASSERT_TRUE(bar->isVisible());
  auto documents = [&](const QString& title) {
    return db->runSync([title](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM documents WHERE title = ?"), {title})
          .value_or(-1);
    });
  };
  auto toastShown = [&] {
    for (auto* t : page->window()->findChildren<app::widgets::CenterToast*>())
      if (t->message() == QString::fromUtf8(kAddDocumentFailed)) return true;
    return false;
  };

  // The database's worker is held, so the first add is still running at the later submits.
  auto hold = std::make_shared<QSemaphore>();
  const QFuture<int> held = db->run([hold](app::db::Executor&) {
    hold->acquire();
    return 0;
  });
  bar->field()->setText(QStringLiteral("周会"));
  QTest::keyClick(bar->field(), Qt::Key_Return);
  QTest::keyClick(bar->field(), Qt::Key_Return);
  bar->submit();  // what the button does
  QTest::mouseClick(bar->addButton(), Qt::LeftButton);
  EXPECT_FALSE(bar->addButton()->isEnabled());
  EXPECT_TRUE(bar->field()->isReadOnly());
  hold->release();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedDocument().has_value(); }));
  testutil::drainEvents(10);
  EXPECT_EQ(documents(QStringLiteral("周会")), 1);
  EXPECT_TRUE(bar->field()->text().isEmpty());
  EXPECT_TRUE(bar->addButton()->isEnabled());
  EXPECT_FALSE(bar->field()->isReadOnly());

  sync([](DocStore& s) {
    s.x().exec(QStringLiteral("CREATE TRIGGER refuse_docs BEFORE INSERT ON documents"
                              " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    return 0;
  });
  bar->field()->setText(QStringLiteral("new idea"));
  QTest::keyClick(bar->field(), Qt::Key_Return);
  ASSERT_TRUE(testutil::waitUntil([&] { return toastShown(); }));
  testutil::drainEvents(5);
  EXPECT_EQ(bar->field()->text(), QStringLiteral("new idea"));
  EXPECT_FALSE(bar->field()->isReadOnly());
  EXPECT_TRUE(bar->addButton()->isEnabled());
  EXPECT_EQ(documents(QStringLiteral("new idea")), 0);

  sync([](DocStore& s) {
    s.x().exec(QStringLiteral("DROP TRIGGER refuse_docs"));
    return 0;
  });
  QTest::keyClick(bar->field(), Qt::Key_Return);
  ASSERT_TRUE(testutil::waitUntil([&] { return documents(QStringLiteral("new idea")) == 1; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return bar->field()->text().isEmpty(); }));
}

}  // namespace
