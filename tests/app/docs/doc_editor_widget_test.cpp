// DocEditor as a widget: the title block and chips, the header rules behind the chips'
// menus, the full-screen footer's save and cancel, and screenshots of both modes.

#include "app/modules/docs/editor/doc_editor.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "docs_test_support.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace docs_test;
using namespace app::docs;

app::db::DocGroup groupOf(const char* id, const char* name, std::optional<const char*> parent, int64_t sort,
                          const char* cat = "c") {
  app::db::DocGroup g;
  g.id = QString::fromUtf8(id);
  g.name = QString::fromUtf8(name);
  if (parent) g.parentId = QString::fromUtf8(*parent);
  g.sort = sort;
  g.categoryId = QString::fromUtf8(cat);
  return g;
}

// Types `text` into the widget as one key press carrying it (any script).
void typeText(QWidget* w, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

TEST(DocEditorLogic, ChipLabelsAndMenus) {
  EXPECT_EQ(chipLabel(QStringLiteral("12345678")), QStringLiteral("12345678"));
  EXPECT_EQ(chipLabel(QStringLiteral("123456789")), QStringLiteral("12345678…"));
  EXPECT_EQ(chipLabel(QStringLiteral("😀😀😀😀😀😀😀😀😀")), QStringLiteral("😀😀😀😀😀😀😀😀…"));

  const std::vector<app::db::DocGroup> groups = {
      groupOf("b", "B", std::nullopt, 2),   groupOf("a", "A", std::nullopt, 1),
      groupOf("a2", "A2", "a", 2),          groupOf("a1", "A1", "a", 1),
      groupOf("x", "__vorlenta_ungrouped__", std::nullopt, 0),
      groupOf("orphan", "O", "gone", 1),    groupOf("other", "Other", std::nullopt, 1, "d"),
      groupOf("loop1", "L1", "loop2", 1),   groupOf("loop2", "L2", "loop1", 1),
  };
  QStringList got;
  for (const auto& e : groupMenuEntries(QStringLiteral("c"), groups)) got << QStringLiteral("%1/%2").arg(e.name).arg(e.depth);
  EXPECT_EQ(got, (QStringList{"A/0", "A1/1", "A2/1", "B/0"}));
  EXPECT_EQ(groupLabel(QStringLiteral("a1"), groups), QStringLiteral("A1"));
  EXPECT_EQ(groupLabel(QStringLiteral("gone"), groups), QStringLiteral("未分组"));
  EXPECT_EQ(groupLabel(std::nullopt, groups), QStringLiteral("未分组"));
  EXPECT_EQ(categoryLabel(QStringLiteral("gone"), {}), QStringLiteral("默认分类"));
}

class DocEditorWidgetTest : public DocDaoFixture {
 protected:
  void SetUp() override {
    DocDaoFixture::SetUp();
    state = std::make_unique<DocPageState>(clock);
    state->bindDao(dao);
  }
  void TearDown() override {
    state.reset();
    DocDaoFixture::TearDown();
  }
  std::unique_ptr<DocEditor> open(const app::db::Document& d, bool embedded) {
    DocEditorServices s;
    s.dao = dao;
    s.state = state.get();
    s.frame.popups = &popups;
    auto e = std::make_unique<DocEditor>(d, embedded, s);
    e->resize(embedded ? 640 : 900, embedded ? 520 : 640);
    e->show();
    EXPECT_TRUE(testutil::waitUntil([&] { return e->bodyEditor() != nullptr; }));
    EXPECT_TRUE(testutil::waitUntil([&] { return !state->categories().empty(); }));
    testutil::drainEvents();
    return e;
  }
  app::widgets::AnchoredPopupStore popups;
  std::unique_ptr<DocPageState> state;
};

TEST_F(DocEditorWidgetTest, TitleBlockEditsAndShowsThePlaceholderForBlankTitles) {
  const auto d = doc(def, std::nullopt, "   ");
  auto e = open(d, true);
  EXPECT_EQ(e->titleLabel()->text(), QStringLiteral("点击输入标题"));
  EXPECT_EQ(e->categoryChip()->accessibleName(), QStringLiteral("默认分类"));
  EXPECT_EQ(e->groupChip()->accessibleName(), QStringLiteral("未分组"));
  EXPECT_EQ(e->iconButton()->text(), QStringLiteral("😊"));
  testutil::saveScreenshot(QStringLiteral("doc_editor_embedded_empty"), *e);
  const QColor placeholderColor = e->titleLabel()->palette().color(QPalette::WindowText);
  QTest::mouseClick(e->titleLabel(), Qt::LeftButton);
  ASSERT_TRUE(e->titleField()->isVisible());
  e->titleField()->selectAll();
  typeText(e->titleField(), QStringLiteral("周报"));
  EXPECT_TRUE(e->session()->fieldTimerActive());
  QTest::keyClick(e->titleField(), Qt::Key_Return);
  EXPECT_EQ(e->titleLabel()->text(), QStringLiteral("周报"));
  EXPECT_NE(e->titleLabel()->palette().color(QPalette::WindowText), placeholderColor)
      << "a title is no longer in the placeholder's grey";
  ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).title == QStringLiteral("周报"); }, 3000));

  // A title longer than its room ends in "…"; the block stays at most 500 px wide.
  const QString longTitle = QStringLiteral("第一季度工作总结与第二季度计划：市场、研发、运营、财务与人事各部门的详细回顾和下一步安排");
  e->editTitle();
  e->titleField()->selectAll();
  typeText(e->titleField(), longTitle);
  QTest::keyClick(e->titleField(), Qt::Key_Return);
  testutil::drainEvents();
  EXPECT_EQ(e->titleLabel()->text(), longTitle);
  EXPECT_LE(e->titleLabel()->width(), 500);
  const QString shown = e->titleLabel()->shownText();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
  EXPECT_TRUE(longTitle.startsWith(shown.chopped(1))) << shown.toStdString();
  testutil::saveScreenshot(QStringLiteral("doc_editor_long_title"), *e);
}

TEST_F(DocEditorWidgetTest, FullScreenFooterSavesOrCancels) {
  const auto d = doc(def, std::nullopt, "旧标题");
  for (bool save : {false, true}) {
    state->setEditorRequest(d);
    auto e = open(d, false);
    ASSERT_NE(e->saveButton(), nullptr);
    EXPECT_EQ(e->saveButton()->text(), QStringLiteral("保存"));
    EXPECT_EQ(e->cancelButton()->text(), QStringLiteral("取消"));
    e->editTitle();
    e->titleField()->selectAll();
    typeText(e->titleField(), save ? QStringLiteral("新标题") : QStringLiteral("丢弃"));
    EXPECT_FALSE(e->session()->fieldTimerActive()) << "full screen is not timed";
    if (save) {
      testutil::saveScreenshot(QStringLiteral("doc_editor_fullscreen"), *e);
      app::widgets::setThemeBrightness(e.get(), app::widgets::Brightness::dark);
      testutil::drainEvents();
      testutil::saveScreenshot(QStringLiteral("doc_editor_fullscreen_dark"), *e);
    }
    QTest::mouseClick(save ? e->saveButton() : e->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return !state->editorRequest().has_value(); }));
    e.reset();
    testutil::drainEvents(20);
    EXPECT_EQ(docRow(d.id).title, save ? QStringLiteral("新标题") : QStringLiteral("旧标题"));
  }
}

TEST_F(DocEditorWidgetTest, EmbeddedToggleSavesPendingChangesAndAsksForFullScreen) {
  const auto d = doc(def, std::nullopt, "t");
  auto e = open(d, true);
  e->session()->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("改"); });
  QTest::mouseClick(e->fullscreenToggle(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->editorRequest().has_value(); }));
  EXPECT_EQ(state->editorRequest()->title, QStringLiteral("改"));
  ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).title == QStringLiteral("改"); }));
  EXPECT_FALSE(e->session()->fieldTimerActive());
}

}  // namespace
