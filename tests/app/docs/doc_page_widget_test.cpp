// DocPage as a widget over a real DAO: the panes and their sizes, selecting a document
// opens its editor, the sidebar switches views, search lists hits, the full-screen
// layer covers list and detail; screenshots of the main states in both themes.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "docs_page_fixture.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using namespace docs_test;
using namespace app::docs;

class DocPageWidgetTest : public DocPageFixture {
 protected:
  QWidget* tile(const QString& label) {
    for (auto* t : page->sidebar()->findChildren<app::widgets::CategoryTile*>())
      if (t->accessibleName() == label) return t;
    return nullptr;
  }
};

TEST_F(DocPageWidgetTest, ViewsSearchDetailAndFullScreen) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto g = group(work.id, "周报");
  auto a = await(dao->addDocument({work.id, g.id, QStringLiteral("第一季度总结"), QStringLiteral("📊"), 3}));
  clock.advanceMs(1000);
  doc(def, std::nullopt, "购物清单");
  clock.advanceMs(1000);
  const auto gone = doc(def, std::nullopt, "旧笔记");
  await(dao->trashDocument(gone.id));
  await(dao->saveDetail(a.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"季度目标已完成\n"}])")));
  await(dao->toggleDocPin(a.id, true));
  openPage(a.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 2; }))
      << page->listModel()->rowCount() << " live " << state->documents().size() << " vis " << state->visibleDocuments().size();
  EXPECT_EQ(page->sidebar()->width(), 316);
  EXPECT_EQ(page->listPane()->width(), 600);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; })) << "the pending document is shown";
  EXPECT_EQ(page->detailEditor()->session()->docId(), a.id);
  EXPECT_EQ(state->sortBy(), DocSortBy::updatedAt) << "recent view without stored choices";
  EXPECT_EQ(page->listModel()->data(page->listModel()->index(0), DocListModel::SubtitleRole).toString(),
            QStringLiteral("工作 · 周报 · 🟠 高 · 📌置顶"));
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_recent"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_recent_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  ASSERT_NE(tile(QStringLiteral("回收站")), nullptr);
  QTest::mouseClick(tile(QStringLiteral("回收站")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1; }));
  EXPECT_EQ(page->detailEditor(), nullptr) << "choosing an entry clears the selected document";
  testutil::saveScreenshot(QStringLiteral("doc_page_trash"), *page);

  page->searchBox()->setText(QStringLiteral("季度目标"));
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1 && !state->searchRunning(); }));
  EXPECT_EQ(page->listModel()->rows()[0].id, a.id) << "found by its body";
  testutil::saveScreenshot(QStringLiteral("doc_page_search"), *page);

  state->selectView(work.id);
  EXPECT_TRUE(page->searchBox()->text().isEmpty()) << "a search cleared elsewhere empties the box";
  state->setEditorRequest(a);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->fullscreenEditor() != nullptr; }));
  EXPECT_FALSE(page->listView()->isVisible());
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_fullscreen"), *page);
  QTest::mouseClick(tile(QStringLiteral("默认分类")), Qt::LeftButton);
  EXPECT_EQ(page->fullscreenEditor(), nullptr) << "a sidebar choice closes the full-screen editor";
  EXPECT_TRUE(page->listView()->isVisible());
}

}  // namespace

namespace {

using namespace docs_test;
using namespace app::docs;

TEST(DocQuickAddRules, CategoryAndFourCharacterCut) {
  QuickAddSettings s;
  EXPECT_EQ(quickAddCategory(QStringLiteral("__doc_recent__"), s), QStringLiteral("doc_sys_default"));
  EXPECT_EQ(quickAddCategory(std::nullopt, s), QStringLiteral("doc_sys_default"));
  s.categoryId = QStringLiteral("picked");
  EXPECT_EQ(quickAddCategory(QStringLiteral("__doc_recent__"), s), QStringLiteral("picked"));
  EXPECT_EQ(quickAddCategory(QStringLiteral("cat"), s), QStringLiteral("cat")) << "a real category wins";
  EXPECT_EQ(trim4(QStringLiteral("周报汇总")), QStringLiteral("周报汇总"));
  EXPECT_EQ(trim4(QStringLiteral("周报汇总表")), QStringLiteral("周报汇总…"));
  EXPECT_EQ(trim4(QStringLiteral("😀😀😀😀😀")), QStringLiteral("😀😀😀😀…"));
}

TEST_F(DocPageWidgetTest, QuickAddCreatesSelectsAndKeepsPresetsUntilTheViewChanges) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  openPage();
  QuickAddBar* bar = page->quickAdd();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("+ 输入标题按回车键，快速创建新文档 ⏎"));
  EXPECT_TRUE(bar->categoryChip()->isVisible());
  bar->field()->setText(QStringLiteral("   "));
  bar->submit();
  testutil::drainEvents(10);
  EXPECT_EQ(bar->field()->text(), QStringLiteral("   ")) << "a blank title creates nothing";
  bar->setSettings({3, QStringLiteral("📌"), std::nullopt, std::nullopt});
  bar->field()->setText(QStringLiteral("会议纪要"));
  bar->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedDocument().has_value(); }));
  const auto d = docRow(*state->selectedDocument());
  EXPECT_EQ(d.title, QStringLiteral("会议纪要"));
  EXPECT_EQ(d.categoryId, def) << "the recent view adds to the built-in category";
  EXPECT_EQ(d.priority, 3);
  EXPECT_EQ(d.icon, QStringLiteral("📌"));
  EXPECT_TRUE(bar->field()->text().isEmpty());
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; }));
  testutil::saveScreenshot(QStringLiteral("doc_page_quick_add"), *page);
  EXPECT_TRUE(bar->settings().priority.has_value()) << "presets stay for the next document";

  state->selectView(work.id);
  EXPECT_EQ(bar->settings(), QuickAddSettings{}) << "a view change clears the presets";
  EXPECT_FALSE(bar->categoryChip()->isVisible());
  state->selectView(QStringLiteral("__doc_trashed__"));
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace

namespace {

using namespace docs_test;
using namespace app::docs;

TEST_F(DocPageWidgetTest, DocumentMenuRowsAndWhatTheyDo) {
  auto d = doc(def, std::nullopt, "笔记");
  auto labels = [](const std::vector<DocMenuRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.label;
    return out;
  };
  EXPECT_EQ(labels(docMenuRows(d, false)), (QStringList{"优先级 ▸", "移动到 ▸", "置顶", "复制", "编辑", "删除"}));
  d.isPinned = true;
  EXPECT_EQ(labels(docMenuRows(d, false))[2], QStringLiteral("取消置顶"));
  EXPECT_EQ(labels(docMenuRows(d, true)), (QStringList{"恢复", "彻底删除"}));
  d.isPinned = false;

  await(runDocMenuAction(DocMenuAction::pin, d, *state));
  EXPECT_TRUE(docRow(d.id).isPinned);
  await(runDocMenuAction(DocMenuAction::duplicate, d, *state));
  EXPECT_EQ(sync([](DocStore& s) { return s.liveDocuments(); }).size(), 2u);
  await(runDocMenuAction(DocMenuAction::edit, d, *state));
  ASSERT_TRUE(state->editorRequest().has_value());
  EXPECT_EQ(state->editorRequest()->id, d.id);
  await(runDocMenuAction(DocMenuAction::trash, d, *state));
  EXPECT_EQ(docRow(d.id).status, 2);
  await(runDocMenuAction(DocMenuAction::restore, d, *state));
  EXPECT_EQ(docRow(d.id).status, 0);

  // Erasing clears the selection only when it was this document.
  for (bool selected : {false, true}) {
    const auto victim = doc(def, std::nullopt, "x");
    state->setSelectedDocument(selected ? victim.id : QStringLiteral("other"));
    await(runDocMenuAction(DocMenuAction::purge, victim, *state));
    testutil::drainEvents();
    EXPECT_TRUE(docRow(victim.id).deletedAt.has_value());
    EXPECT_EQ(state->selectedDocument().has_value(), !selected);
  }
}

TEST_F(DocPageWidgetTest, ErasingFromTheTrashMenuAsksFirst) {
  const auto d = doc(def, std::nullopt, "旧");
  await(dao->trashDocument(d.id));
  state->selectView(QStringLiteral("__doc_trashed__"));
  openPage();
  state->selectView(QStringLiteral("__doc_trashed__"));
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1; }));
  const QRect row = page->listView()->visualRect(page->listModel()->index(0));
  openDocMenu(page->listView()->viewport(), row.center(), page->listModel()->rows()[0], true, *state,
              *page->findChild<app::widgets::AnchoredPopupStore*>());
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_trash_menu"), *page);
  app::widgets::MenuRow* purge = nullptr;
  for (auto* r : app::widgets::openMenuRows(page->listView()->viewport()))
    if (r->text() == QStringLiteral("彻底删除")) purge = r;
  ASSERT_NE(purge, nullptr);
  purge->click();
  testutil::drainEvents(20);
  EXPECT_FALSE(docRow(d.id).deletedAt.has_value()) << "nothing is erased before the confirmation";
}

}  // namespace
