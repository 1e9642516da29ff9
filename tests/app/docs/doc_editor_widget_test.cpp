// DocEditor as a widget: the title block and chips, the header rules behind the chips'
// menus, the header's scrolling frame, the chips' glyphs and the menus' rows, the
// full-screen footer's save and cancel, and screenshots of both modes.

#include "app/modules/docs/editor/doc_editor.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "support/shown_widget.h"
#include "app/widgets/toast/center_toast.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/image_caption_editor.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_places.h"
#include "common/futures.h"
#include "docs_test_support.h"
#include "support/kept_places.h"
#include "support/screenshot.h"
#include "support/toolbar_sweep.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdlib>
#include <functional>
#include <QToolButton>

namespace {

using namespace docs_test;
using namespace app::docs;
using app::widgets::editor::mapPlaceAcrossChange;
using app::widgets::editor::mapPositionAcrossChange;
using app::widgets::editor::TextPlace;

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

TEST(DocEditorLogic, HeaderMaxHeightIsFortyPercentButNeverUnder120) {
  const struct {
    int editor;
    int want;
  } cases[] = {{0, 120}, {200, 120}, {300, 120}, {301, 120}, {310, 124}, {500, 200}, {1000, 400}};
  for (const auto& c : cases) EXPECT_EQ(headerMaxHeight(c.editor), c.want) << "editor " << c.editor << " px high";
}

// The texts of the rows and dividers of a menu body, in order ("—" for a divider),
// with "[scroll]" where the rows leave its scrolling part.
QStringList menuLayout(QWidget* menu) {
  QStringList out;
  std::function<void(QWidget*, bool)> walk = [&](QWidget* w, bool inScroll) {
    for (QObject* o : w->children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (!child) continue;
      if (auto* row = qobject_cast<app::widgets::MenuRow*>(child)) {
        out << row->text() + (inScroll ? QString() : QStringLiteral(" [pinned]"));
      } else if (qobject_cast<app::widgets::MenuDivider*>(child)) {
        out << (inScroll ? QStringLiteral("—") : QStringLiteral("— [pinned]"));
      } else {
        walk(child, inScroll || qobject_cast<app::widgets::MenuBody*>(child) != nullptr);
      }
    }
  };
  walk(menu, qobject_cast<app::widgets::MenuBody*>(menu) != nullptr);
  return out;
}

// The content of the newest open menu of the popups above `anchor`.
QWidget* openMenu(QWidget* anchor) {
  const auto rows = app::widgets::openMenuRows(anchor);
  if (rows.isEmpty()) return nullptr;
  QWidget* w = rows.first();
  while (w->parentWidget() && !qobject_cast<app::widgets::PopupPanelFrame*>(w->parentWidget()) &&
         !qobject_cast<app::widgets::MenuAnchorInfo*>(w->parentWidget()))
    w = w->parentWidget();
  return w;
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
  std::unique_ptr<DocEditor> open(const app::db::Document& d, bool embedded, DocEditorMedia media = {}) {
    DocEditorServices s;
    s.dao = dao;
    s.state = state.get();
    s.frame.popups = &popups;
    s.media = std::move(media);
    auto e = std::make_unique<DocEditor>(d, embedded, s);
    e->resize(embedded ? 640 : 900, embedded ? 520 : 640);
    e->show();
    EXPECT_TRUE(testutil::waitUntil([&] { return e->bodyEditor() != nullptr; }));
    // The header's chips read the categories and groups from the page state.
    EXPECT_TRUE(testutil::waitUntil([&] { return holdsStoredRows(*state); }))
        << "the page state never caught up with the database";
    return e;
  }
  app::widgets::AnchoredPopupStore popups;
  std::unique_ptr<DocPageState> state;
};

TEST_F(DocEditorWidgetTest, TitleBlockEditsAndShowsThePlaceholderForBlankTitles) {
  const auto d = doc(def, std::nullopt, "   ");
  auto e = open(d, true);
  EXPECT_EQ(e->titleLabel()->text(), QStringLiteral("点击输入标题"));
  EXPECT_SOON_EQ(e->categoryChip()->accessibleName(), QStringLiteral("默认分类"));
  EXPECT_SOON_EQ(e->groupChip()->accessibleName(), QStringLiteral("未分组"));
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
  ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).title == QStringLiteral("周报"); }));

  // A title longer than its room ends in "…"; the block stays at most 500 px wide.
  const QString longTitle = QStringLiteral("第一季度工作总结与第二季度计划：市场、研发、运营、财务与人事各部门的详细回顾和下一步安排");
  e->editTitle();
  e->titleField()->selectAll();
  typeText(e->titleField(), longTitle);
  QTest::keyClick(e->titleField(), Qt::Key_Return);
  EXPECT_EQ(e->titleLabel()->text(), longTitle);
  // What is drawn follows the label's width, which the header's layout sets in a later turn.
  ASSERT_TRUE(testutil::waitUntil([&] { return e->titleLabel()->shownText().endsWith(QStringLiteral("…")); }))
      << e->titleLabel()->shownText().toStdString();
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
    // The editor is gone: once its writes have ended nothing more is stored.
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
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

// A body (and the document's stamp) as a pull from another device writes it: the
// detail's columns, and the document live and synced.
void pullBody(app::db::AppDatabase& db, const QString& docId, const QString& text, int64_t stamp,
              const QString& attachments = QStringLiteral("[]")) {
  db.runSync([&](app::db::Executor& x) {
    x.execute(QStringLiteral("INSERT OR REPLACE INTO document_details (doc_id, detail, attachments, updated_at)"
                             " VALUES (?, ?, ?, ?)"),
              {docId, text, attachments, stamp});
    x.execute(QStringLiteral("UPDATE documents SET updated_at = ?, deleted_at = NULL, sync_state = 0 WHERE id = ?"),
              {stamp, docId});
  });
}

QString shownBody(const DocEditor& e) { return e.bodyEditor() ? e.bodyEditor()->toPlainText().trimmed() : QString(); }

// A body stored elsewhere shows in the open editor at once; a click into the body and a
// caret move are no edits: the newer body stays stored and the document keeps its stamp.
TEST_F(DocEditorWidgetTest, OpenEditorFollowsItsStoredBodyAndAClickWritesNothing) {
  const auto d = doc(def, std::nullopt, "t");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), body({R"({"insert":"old text\n"})"})));
  DocEditorMedia quick;
  quick.bodyDelayMs = 20;
  for (bool embedded : {true, false}) {
    SCOPED_TRACE(embedded ? "embedded" : "full screen");
    const QString newer = body({embedded ? R"({"insert":"newer text\n"})" : R"({"insert":"newest text\n"})"});
    auto e = open(d, embedded, quick);
    ASSERT_TRUE(testutil::waitUntil([&] { return !shownBody(*e).isEmpty(); }));

    const int64_t stamp = docRow(d.id).updatedAt + 100;
    pullBody(*db, d.id, newer, stamp);
    EXPECT_SOON_EQ(shownBody(*e), embedded ? QStringLiteral("newer text") : QStringLiteral("newest text"));

    clock.advanceMs(5000);
    auto* editor = e->bodyEditor();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FALSE(e->session()->bodyHeld()) << "a click and a caret move are no edit";
    QTest::qWait(150);  // well past the body's save delay: no save may start
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
    const auto stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->detail, newer);
    EXPECT_EQ(docRow(d.id).updatedAt, stamp);
    EXPECT_EQ(docRow(d.id).syncState, 0);
    EXPECT_EQ(shownBody(*e), embedded ? QStringLiteral("newer text") : QStringLiteral("newest text"));
    if (!embedded) e->cancelFullscreen();
  }
}

// Typing that is not written yet wins over a body stored meanwhile: the editor keeps it,
// and its save stores it.
TEST_F(DocEditorWidgetTest, UnsavedTypingIsNotReplacedByAStoredBody) {
  const auto d = doc(def, std::nullopt, "t");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), body({R"({"insert":"old text\n"})"})));
  DocEditorMedia slow;
  slow.bodyDelayMs = 60000;  // the typing stays unwritten until the flush below
  auto e = open(d, true, slow);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownBody(*e) == QStringLiteral("old text"); }));
  auto* editor = e->bodyEditor();
  editor->setFocus();
  QTextCursor caret(editor->document()->firstBlock());
  caret.movePosition(QTextCursor::EndOfBlock);
  editor->setTextCursor(caret);
  typeText(editor, QStringLiteral(" typed"));
  ASSERT_TRUE(e->session()->bodyHeld());

  pullBody(*db, d.id, body({R"({"insert":"pulled text\n"})"}), docRow(d.id).updatedAt + 100);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->liveDocument(d.id) && state->liveDocument(d.id)->syncState == 0; }));
  // The stored change reaches the editor; it must not replace the typing.
  ASSERT_TRUE(testutil::waitUntil([&] { return e->session()->storedBodyMissed(); }));
  EXPECT_EQ(e->bodyEditor(), editor) << "the body was not rebuilt";
  EXPECT_EQ(shownBody(*e), QStringLiteral("old text typed"));

  await(e->session()->flush());
  ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
  const auto stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->detail.contains(QStringLiteral("old text typed"))) << stored->detail.toStdString();
  // Once written, the editor reads the stored body again: its own write, nothing to take.
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return !e->session()->storedBodyMissed() && !e->session()->readingBody(); }));
  EXPECT_EQ(e->bodyEditor(), editor);
  EXPECT_EQ(shownBody(*e), QStringLiteral("old text typed"));
}

// The header row sits in a frame as high as the row, never more than its bound; a
// taller row scrolls inside it instead of squeezing the body.
TEST_F(DocEditorWidgetTest, HeaderFrameKeepsItsBoundAndScrollsATallerRow) {
  const auto d = doc(def, std::nullopt, "周报");
  auto e = open(d, true);
  for (int h : {260, 900}) {
    e->resize(640, h);
    QScrollArea* frame = e->headerFrame();
    ASSERT_NE(frame, nullptr);
    // The bound comes with the resize, the frame's height with the layout it asks for.
    EXPECT_SOON_EQ(frame->maximumHeight(), headerMaxHeight(h)) << h;
    EXPECT_SOON_EQ(frame->height(), 32) << "a one-line header takes its own height at " << h;
    EXPECT_TRUE(frame->isAncestorOf(e->categoryChip()));
  }
  e->resize(640, 400);
  e->headerFrame()->widget()->setMinimumHeight(700);
  EXPECT_SOON_EQ(e->headerFrame()->height(), headerMaxHeight(400));
  EXPECT_SOON(e->headerFrame()->verticalScrollBar()->maximum() > 0) << "the taller row scrolls";
  EXPECT_GT(e->bodyEditor()->height(), 100) << "the body keeps its room";
}

// The body's toolbar, embedded and full screen, passed through every width at which it
// shows one entry more or less: it settles each time and stays idle.
TEST_F(DocEditorWidgetTest, TheToolbarSettlesAtEveryWidthItsEditorTakes) {
  const auto d = doc(def, std::nullopt, "周报");
  for (const bool embedded : {true, false}) {
    SCOPED_TRACE(embedded ? "embedded" : "full screen");
    auto e = open(d, embedded);
    auto* toolbar = e->findChild<app::widgets::editor::EditorToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_GE(testutil::sweepToolbarBreakpoints(*e, *toolbar, e->height()), 20);
  }
}

// "新建分组…" of the group chip answered after a pull deleted the document's category:
// no group is made, the chip keeps its group, and the user is told.
TEST_F(DocEditorWidgetTest, ANewGroupInACategoryDeletedMeanwhileIsNotMadeAndTheUserIsTold) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  auto e = open(doc(work.id, std::nullopt, "计划"), true);
  QTest::mouseClick(e->groupChip(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return openMenu(e->groupChip()) != nullptr; }));
  for (auto* r : app::widgets::openMenuRows(e->groupChip()))
    if (r->text() == QStringLiteral("新建分组…")) r->tap();
  app::widgets::NameInputDialog* dialog = nullptr;
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (dialog = testutil::shownChild<app::widgets::NameInputDialog>(e.get())) != nullptr; }));
  // Another device deletes the category; the pull applies it while the dialog is open.
  sync([&](DocStore& s) {
    s.x().execute(QStringLiteral("UPDATE doc_categories SET deleted_at = 100, sync_state = 0 WHERE id = ?"), {work.id});
  });
  dialog->field()->edit()->setText(QStringLiteral("新组"));
  dialog->confirmButton()->click();
  EXPECT_TRUE(testutil::waitUntil([&] {
    for (auto* t : e->findChildren<app::widgets::CenterToast*>())
      if (t->message() == QStringLiteral("文档分类不存在")) return true;
    return false;
  })) << "the user is told";
  EXPECT_EQ(sync([](DocStore& s) {
              return s.x().selectValue<int64_t>(QStringLiteral("SELECT COUNT(*) FROM doc_groups WHERE name = '新组'"));
            }),
            std::optional<int64_t>(0))
      << "no group made";
  EXPECT_FALSE(e->session()->values().groupId.has_value());
}

TEST_F(DocEditorWidgetTest, ChipsAndMenusDrawCategoryGlyphsAndEndWithTheirNewEntries) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto weekly = group(work.id, "周报");
  group(work.id, "月报");
  const auto sub = group(work.id, "草稿", weekly.id);
  auto d = doc(work.id, sub.id, "季度总结");
  auto e = open(d, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return e->groupChip()->text() == QStringLiteral("草稿"); }));

  // Chips: the category's own emoji or built-in drawing, and the group icon.
  ASSERT_TRUE(e->categoryChip()->glyph().category.has_value());
  EXPECT_EQ(e->categoryChip()->glyph().category->icon, QStringLiteral("💼"));
  EXPECT_EQ(e->categoryChip()->text(), QStringLiteral("工作"));
  EXPECT_EQ(e->groupChip()->glyph().svg, groupIconPath());
  EXPECT_TRUE(QFile::exists(groupIconPath())) << groupIconPath().toStdString();
  {
    auto other = open(doc(def, std::nullopt, "默认"), true);
    ASSERT_TRUE(other->categoryChip()->glyph().category.has_value());
    const auto builtIn = *other->categoryChip()->glyph().category;
    EXPECT_TRUE(app::widgets::CategoryGlyph::isSvgIcon(builtIn.categoryId, builtIn.icon))
        << "the default category shows its built-in drawing";
  }
  testutil::saveScreenshot(QStringLiteral("doc_editor_header"), *e);

  for (auto brightness : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const bool dark = brightness == app::widgets::Brightness::dark;
    app::widgets::setThemeBrightness(e.get(), brightness);
    testutil::drainEvents(5);

    QTest::mouseClick(e->categoryChip(), Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return openMenu(e->categoryChip()) != nullptr; }));
    QWidget* menu = openMenu(e->categoryChip());
    const QStringList cats = menuLayout(menu);
    ASSERT_GE(cats.size(), 3);
    EXPECT_EQ(cats.mid(cats.size() - 2), (QStringList{"—", "新建分类"})) << cats.join(',').toStdString();
    EXPECT_TRUE(cats.contains(QStringLiteral("工作")));
    EXPECT_EQ(menu->width(), 200);
    for (auto* r : app::widgets::openMenuRows(e->categoryChip())) {
      if (r->text() == QStringLiteral("新建分类")) {
        EXPECT_FALSE(r->glyph().has_value());
        continue;
      }
      ASSERT_TRUE(r->glyph().has_value()) << r->text().toStdString();
      EXPECT_EQ(r->current(), r->glyph()->categoryId == work.id) << r->text().toStdString();
      if (r->glyph()->categoryId == def)
        EXPECT_TRUE(app::widgets::CategoryGlyph::isSvgIcon(r->glyph()->categoryId, r->glyph()->icon));
    }
    testutil::saveScreenshot(dark ? QStringLiteral("doc_editor_category_menu_dark") : QStringLiteral("doc_editor_category_menu"),
                             *e);
    // Choosing the current category again clears the group.
    for (auto* r : app::widgets::openMenuRows(e->categoryChip()))
      if (r->text() == QStringLiteral("工作")) r->tap();
    ASSERT_TRUE(testutil::waitUntil([&] { return openMenu(e->categoryChip()) == nullptr; }));
    EXPECT_SOON_EQ(e->groupChip()->text(), QStringLiteral("未分组"));

    QTest::mouseClick(e->groupChip(), Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return openMenu(e->groupChip()) != nullptr; }));
    menu = openMenu(e->groupChip());
    EXPECT_EQ(menuLayout(menu), (QStringList{"未分组", "周报", "草稿", "月报", "—", "新建分组…"}));
    for (auto* r : app::widgets::openMenuRows(e->groupChip())) {
      EXPECT_EQ(r->fields().indent, r->text() == QStringLiteral("草稿") ? 18 : 0) << r->text().toStdString();
      EXPECT_EQ(r->current(), r->text() == QStringLiteral("未分组")) << r->text().toStdString();
      EXPECT_FALSE(r->primaryText()) << r->text().toStdString();
    }
    testutil::saveScreenshot(dark ? QStringLiteral("doc_editor_group_menu_dark") : QStringLiteral("doc_editor_group_menu"), *e);
    for (auto* r : app::widgets::openMenuRows(e->groupChip()))
      if (r->text() == QStringLiteral("草稿")) r->tap();
    ASSERT_TRUE(testutil::waitUntil([&] { return openMenu(e->groupChip()) == nullptr; }));
    EXPECT_SOON_EQ(e->groupChip()->text(), QStringLiteral("草稿"));
    if (dark) {
      testutil::drainEvents(10);
      testutil::saveScreenshot(QStringLiteral("doc_editor_header_dark"), *e);
    }
  }
}

// A change of the header alone writes only the header: a body stored elsewhere that the
// editor has not read yet stays stored, whether the editor goes, the program quits or
// full screen's "保存" is pressed.
TEST_F(DocEditorWidgetTest, AHeaderChangeAloneWritesOnlyTheHeader) {
  enum class End { leave, quit, save };
  const struct {
    const char* name;
    bool embedded;
    End end;
  } cases[] = {{"the editor goes", true, End::leave},
               {"the program quits", true, End::quit},
               {"full screen's save", false, End::save}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "旧标题");
    await(dao->saveDetail(d.id, QStringLiteral("[]"), body({R"({"insert":"old text\n"})"})));
    if (!c.embedded) state->setEditorRequest(d);
    auto e = open(d, c.embedded);
    ASSERT_TRUE(testutil::waitUntil([&] { return shownBody(*e) == QStringLiteral("old text"); }));
    e->editTitle();
    e->titleField()->selectAll();
    typeText(e->titleField(), QStringLiteral("新标题"));
    const QString newer = body({R"({"insert":"pulled text\n"})"});
    pullBody(*db, d.id, newer, docRow(d.id).updatedAt + 100);
    // In the same turn: the editor has not read the pulled body yet.
    switch (c.end) {
      case End::leave: e.reset(); break;
      case End::quit: await(app::PendingSaves::flushAll()); break;
      case End::save: e->saveAndClose(); break;
    }
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
    EXPECT_SOON_EQ(docRow(d.id).title, QStringLiteral("新标题"));
    const auto stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->detail, newer);
  }
}

QString pngDataUri(int w, int h) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Leaving a code block's title or a picture's caption as it opened is no edit: nothing
// is written, the document keeps its stamp and stays synced. A change typed there is one.
TEST_F(DocEditorWidgetTest, LeavingACodeTitleOrACaptionUnchangedWritesNothing) {
  using app::widgets::editor::EditorFrame;
  const QString picture =
      QStringLiteral(R"({"insert":"ab"},{"insert":{"image":"%1","caption":"说明"}},{"insert":"\n"})").arg(pngDataUri(80, 60));
  const auto codeTitle = [](DocEditor& e) -> QLineEdit* {
    auto* editor = e.bodyEditor();
    editor->codeBlocks()->startTitleEditing(editor->document()->findBlockByNumber(1));
    return editor->codeBlocks()->titleField();
  };
  const auto caption = [](DocEditor& e) -> QLineEdit* {
    auto* media = e.findChild<EditorFrame*>()->media();
    // The caption's line is known once the picture is laid out.
    if (!testutil::waitUntil([&] { return media->captionRect(QStringLiteral("0#2")).has_value(); })) return nullptr;
    media->editCaption(QStringLiteral("0#2"));
    return media->captionEditor();
  };
  const struct {
    const char* name;
    QString body;
    std::function<QLineEdit*(DocEditor&)> openField;
  } cases[] = {
      {"a code block's title",
       body({R"({"insert":"before\n"})", R"({"insert":"x = 1"})", R"({"insert":"\n","attributes":{"code-block":"cpp"}})"}),
       codeTitle},
      {"a code block without a title (the field shows 代码块)",
       body({R"({"insert":"before\n"})", R"({"insert":"x = 1"})", R"({"insert":"\n","attributes":{"code-block":"plain"}})"}),
       codeTitle},
      {"a picture's caption", QLatin1Char('[') + picture + QLatin1Char(']'), caption},
  };
  DocEditorMedia quick;
  quick.bodyDelayMs = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "t");
    const int64_t stamp = docRow(d.id).updatedAt + 100;
    pullBody(*db, d.id, c.body, stamp);
    auto e = open(d, true, quick);
    ASSERT_TRUE(testutil::waitUntil([&] { return !shownBody(*e).isEmpty(); }));

    QLineEdit* field = c.openField(*e);
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(e->session()->bodyHeld()) << "left as it opened: no edit";
    e.reset();
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
    const auto stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->detail, c.body);
    EXPECT_EQ(docRow(d.id).updatedAt, stamp);
    EXPECT_EQ(docRow(d.id).syncState, 0);

    // A change typed there is an edit.
    e = open(d, true, quick);
    field = c.openField(*e);
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("改了"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(e->session()->bodyHeld());
    e.reset();
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
    EXPECT_TRUE(sync([id = d.id](DocStore& s) { return s.getDetail(id); })->detail.contains(QStringLiteral("改了")));
  }
}

TEST(DocEditorLogic, APositionFollowsItsTextAcrossAChange) {
  const struct {
    const char* before;
    const char* after;
    int pos;
    int want;
  } cases[] = {
      {"hello world", "hello world", 4, 4},         // nothing changed
      {"hello world", "hello brave world", 2, 2},   // before the change: stays
      {"hello world", "hello brave world", 8, 14},  // after it: moves with its text
      {"abcdef", "abXYZef", 3, 3},                  // inside it: kept where the new text reaches
      {"abcdefgh", "abXgh", 5, 3},                  // ... else at the new text's end
      {"line one\nline two", "", 5, 0},             // all gone
      {"", "new text", 0, 0},
      {"abc", "abc", 99, 3},                        // out of range: clamped
  };
  for (const auto& c : cases)
    EXPECT_EQ(mapPositionAcrossChange(QString::fromUtf8(c.before), QString::fromUtf8(c.after), c.pos), c.want)
        << c.before << " -> " << c.after << " at " << c.pos;
}

TEST(DocEditorLogic, APlaceFollowsItsLineAcrossAChange) {
  const struct {
    const char* name;
    QStringList before, after;
    TextPlace place, want;
  } cases[] = {
      {"lines added above", {"a", "b", "c"}, {"x", "y", "a", "b", "c"}, {1, 1}, {3, 1}},
      {"a line removed above", {"x", "a", "b"}, {"a", "b"}, {2, 0}, {1, 0}},
      {"first and last lines changed", {"a", "b", "c", "d"}, {"new", "a", "b", "c", "D"}, {2, 1}, {3, 1}},
      {"its own line changed", {"a", "hello world", "c"}, {"a", "hello brave world", "c"}, {1, 8}, {1, 14}},
      {"its own line removed", {"a", "b", "c"}, {"a", "c"}, {1, 1}, {1, 1}},
      {"everything emptied", {"abc"}, {""}, {0, 2}, {0, 0}},
  };
  for (const auto& c : cases) {
    const TextPlace got = mapPlaceAcrossChange(c.before, c.after, c.place);
    EXPECT_EQ(got, c.want) << c.name << ": got line " << got.line << " offset " << got.offset;
  }
}

// A body stored elsewhere shows in the same editor: the caret, the selection and the first
// line in view keep their places in the new text, and a paste that still waits for the
// clipboard lands in it and is saved with it.
TEST_F(DocEditorWidgetTest, AStoredBodyKeepsCaretSelectionScrollAndAWaitingPaste) {
  const testutil::KeptPlacesTexts texts = testutil::keptPlacesTexts();
  const auto d = doc(def, std::nullopt, "t");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), texts.older));

  DocEditorMedia quick;
  quick.bodyDelayMs = 20;
  auto e = open(d, true, quick);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownBody(*e).startsWith(QStringLiteral("line 0")); }));
  auto* editor = e->bodyEditor();
  QTextDocument* document = editor->document();
  editor->setFocus();
  testutil::ShownTop top;
  ASSERT_TRUE(testutil::selectAndScrollToEnd(editor, &top));

  const auto imageStage = testutil::startWaitingPaste(editor);

  pullBody(*db, d.id, texts.newer, docRow(d.id).updatedAt + 100);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownBody(*e).startsWith(QStringLiteral("new 0")); }))
      << shownBody(*e).left(60).toStdString();
  EXPECT_EQ(e->bodyEditor(), editor) << "the body was not rebuilt";
  EXPECT_TRUE(testutil::placesKept(editor, top));
  EXPECT_FALSE(e->session()->bodyHeld()) << "showing the stored body is no edit";

  // The clipboard has no picture: its text replaces the selection in the new body.
  vorlenta::futures::resolve(imageStage, false);
  ASSERT_TRUE(testutil::waitUntil([&] { return document->findBlockByNumber(65).text().startsWith(QStringLiteral("liPASTED0,")); }))
      << document->findBlockByNumber(65).text().toStdString();
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
    return stored && stored->detail.contains(QStringLiteral("liPASTED0"));
  }));
  const QString stored = sync([id = d.id](DocStore& s) { return s.getDetail(id); })->detail;
  EXPECT_TRUE(stored.contains(QStringLiteral("new 4"))) << "saved over the stored body, not the old one";
  EXPECT_TRUE(stored.contains(QStringLiteral("line 79 changed elsewhere")));
}


// A paste that still waits for the clipboard is part of the body: the switch to full
// screen, the full screen's "保存" and an editor that goes (another document chosen, the
// page left) each take it with them once it is in; "取消" drops it with the rest.
TEST_F(DocEditorWidgetTest, APasteUnderWayIsSavedByEverySaveAndEveryLeave) {
  enum class Way { toggle, save, leave, cancel };
  const struct {
    const char* name;
    bool embedded;
    Way way;
  } cases[] = {
      {"the switch to full screen", true, Way::toggle},
      {"full screen's 保存", false, Way::save},
      {"the embedded editor goes", true, Way::leave},
      {"the full-screen editor goes", false, Way::leave},
      {"full screen's 取消", false, Way::cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "t");
    const QString before = body({R"({"insert":"ab\n"})"});
    await(dao->saveDetail(d.id, QStringLiteral("[]"), before));
    state->setEditorRequest(c.embedded ? std::nullopt : std::optional<app::db::Document>(d));
    auto e = open(d, c.embedded);
    ASSERT_TRUE(testutil::waitUntil([&] { return shownBody(*e) == QStringLiteral("ab"); }));
    auto* editor = e->bodyEditor();
    editor->setFocus();
    QTextCursor caret = editor->textCursor();
    caret.setPosition(1);
    editor->setTextCursor(caret);
    const auto imageStage = testutil::startWaitingPaste(editor);
    ASSERT_TRUE(editor->hasEditsUnderWay());
    switch (c.way) {
      case Way::toggle:
        QTest::mouseClick(e->fullscreenToggle(), Qt::LeftButton);
        break;
      case Way::save:
        QTest::mouseClick(e->saveButton(), Qt::LeftButton);
        break;
      case Way::cancel:
        QTest::mouseClick(e->cancelButton(), Qt::LeftButton);
        e.reset();
        break;
      case Way::leave:
        e.reset();
        break;
    }
    // The clipboard's answer comes after: no picture, its text goes in.
    vorlenta::futures::resolve(imageStage, false);
    const auto stored = [&] {
      const auto row = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
      return row ? row->detail : QString();
    };
    if (c.way == Way::toggle) {
      // The full screen reads the stored body: it holds the paste once it is asked for.
      ASSERT_TRUE(testutil::waitUntil([&] { return state->editorRequest().has_value(); }));
      EXPECT_TRUE(stored().contains(QStringLiteral("aPASTEDb"))) << stored().toStdString();
    } else if (c.way == Way::save) {
      ASSERT_TRUE(testutil::waitUntil([&] { return !state->editorRequest().has_value(); }));
      EXPECT_TRUE(stored().contains(QStringLiteral("aPASTEDb"))) << "closed only once stored";
    } else if (c.way == Way::leave) {
      ASSERT_TRUE(testutil::waitUntil([&] { return stored().contains(QStringLiteral("aPASTEDb")); }))
          << stored().toStdString();
    } else {
      ASSERT_TRUE(testutil::waitUntil(
          [] { return app::PendingSaves::runningEdits() == 0 && app::PendingSaves::runningWrites() == 0; }));
      EXPECT_EQ(stored(), before);
    }
    e.reset();
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
  }
}

// The full screen's "保存" that could not store the body (an attachment file that was not
// written) keeps the editor open with its edits and says so; the next "保存" writes them
// and closes.
TEST_F(DocEditorWidgetTest, AFullScreenSaveThatStoredNoBodyStaysOpenAndTheNextOneWritesIt) {
  const auto d = doc(def, std::nullopt, "t");
  int attempts = 0;
  DocEditorMedia media;
  media.saveAttachment = [&attempts](const QString&, const QByteArray&) {
    return QtFuture::makeReadyFuture(++attempts > 1);  // the first write of the file fails
  };
  state->setEditorRequest(d);
  auto e = open(d, false, media);
  e->bodyEditor()->setFocus();
  QTest::keyClicks(e->bodyEditor(), QStringLiteral("typed"));
  e->session()->setAttachments({app::media::AttachmentItem(QStringLiteral("att-1"), QStringLiteral("a.txt"),
                                                           QStringLiteral("text/plain"), 2, 0, std::nullopt,
                                                           QStringLiteral("data:text/plain;base64,aGk="))});
  QTest::mouseClick(e->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(testutil::waitUntil([&] {
    for (auto* t : e->findChildren<app::widgets::CenterToast*>())
      if (t->message() == QStringLiteral("保存失败，请重试")) return true;
    return false;
  })) << "the user is told";
  testutil::saveScreenshot(QStringLiteral("doc_editor_fullscreen_save_failed"), *e);
  app::widgets::setThemeBrightness(e.get(), app::widgets::Brightness::dark);
  testutil::drainEvents();
  testutil::saveScreenshot(QStringLiteral("doc_editor_fullscreen_save_failed_dark"), *e);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(state->editorRequest().has_value()) << "still open";
  EXPECT_TRUE(e->session()->bodyHeld());
  EXPECT_FALSE(sync([id = d.id](DocStore& s) { return s.getDetail(id); }).has_value());

  QTest::mouseClick(e->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->editorRequest().has_value(); }));
  EXPECT_EQ(attempts, 2);
  const auto row = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->detail.contains(QStringLiteral("typed")));
  EXPECT_TRUE(row->attachments.contains(QStringLiteral("att-1")));
}

// An attachment still being read when the embedded editor goes (another document chosen)
// is part of the body as a paste is: it is saved once it is in the list.
TEST_F(DocEditorWidgetTest, AnAttachmentStillBeingAddedWhenTheEditorGoesIsSaved) {
  const auto d = doc(def, std::nullopt, "t");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("notes")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("hello");
  file.close();
  auto e = open(d, true);
  auto* frame = qobject_cast<app::widgets::editor::EditorFrame*>(e->bodyEditor()->parentWidget());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->attachments(), nullptr);
  (void)frame->attachments()->addFile(file.fileName());
  ASSERT_TRUE(e->bodyEditor()->hasEditsUnderWay());
  e.reset();
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto row = sync([id = d.id](DocStore& s) { return s.getDetail(id); });
    return row && row->attachments.contains(QStringLiteral("\"notes\""));
  }));
  ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
}

}  // namespace
