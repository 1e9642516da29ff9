// DocPage as a widget over a real DAO: the panes and their sizes, selecting a document
// opens its editor, the sidebar switches views, search lists hits, the full-screen
// layer covers list and detail; the open editor never writes back values changed from
// the list, a full-screen edit stays through a page switch, a quick-add group preset
// that is gone counts as none, a new group in a category deleted meanwhile, the quick-add
// chips, their row and pickers; screenshots of the main states in both themes.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/modules/docs/page/doc_list_pane.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/core/database/priority.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/toast/center_toast.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/theme_scope.h"
#include "docs_page_fixture.h"
#include "support/debug_console.h"
#include "support/screenshot.h"
#include "support/stacked_rows.h"

#include <array>

#include <QAbstractButton>
#include <QFrame>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using namespace docs_test;
using namespace app::docs;

// Drives a real DocPage through clicks, typed text and DAO writes, and reads the outcome from its
// widgets, the shared state and the stored rows. Changes made through the DAO come back to the
// page by way of the state's streams, so the tests wait for a condition before they read such
// values. What the page does directly on a click or a state change is checked without waiting. The
// page can be destroyed and opened again while the state lives on, which some tests rely on.
class DocPageWidgetTest : public DocPageFixture {
 protected:
  // Finds a sidebar tile by its accessible name, or returns null. It searches anew on each call,
  // so a caller can poll it until the sidebar has the tile.
  QWidget* tile(const QString& label) {
    for (auto* t : page->sidebar()->findChildren<app::widgets::CategoryTile*>())
      if (t->accessibleName() == label) return t;
    return nullptr;
  }
};

// One pass through the page: recent view, trash, search, a category and full screen. Each step
// starts from what the step before left on the page.
TEST_F(DocPageWidgetTest, ViewsSearchDetailAndFullScreen) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto g = group(work.id, "周报");
  auto a = await(dao->addDocument({work.id, g.id, QStringLiteral("第一季度总结"), QStringLiteral("📊"), 3}));
  clock.advanceMs(1000);
  doc(def, std::nullopt, "购物清单");
  clock.advanceMs(1000);
  const auto gone = doc(def, std::nullopt, "旧笔记");
  await(dao->trashDocument(gone.id));
  // The title has "季度" but not "季度目标", so the later search for that phrase can match this document
  // by its body alone.
  await(dao->saveDetail(a.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"季度目标已完成\n"}])")));
  await(dao->toggleDocPin(a.id, true));
  openPage(a.id);
  // Three documents were added and one was trashed, which leaves two rows in the recent view.
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 2; }))
      << page->listModel()->rowCount() << " live " << state->documents().size() << " vis " << state->visibleDocuments().size();
  EXPECT_EQ(page->sidebar()->width(), 316);
  EXPECT_EQ(page->listPane()->width(), 600);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; })) << "the pending document is shown";
  EXPECT_EQ(page->detailEditor()->session()->docId(), a.id);
  EXPECT_EQ(state->sortBy(), DocSortBy::updatedAt) << "recent view without stored choices";
  // The subtitle joins category, group, priority and pin mark; priority 3 appears as "🟠 高".
  EXPECT_EQ(page->listModel()->data(page->listModel()->index(0), DocListModel::SubtitleRole).toString(),
            QStringLiteral("工作 · 周报 · 🟠 高 · 📌置顶"));
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_recent"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_recent_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  // The tile is polled for because the sidebar fills from the state and may not have it yet when
  // the page opens.
  ASSERT_TRUE(testutil::waitUntil([&] { return tile(QStringLiteral("回收站")) && tile(QStringLiteral("回收站"))->isVisible(); }));
  QTest::mouseClick(tile(QStringLiteral("回收站")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1; }));
  EXPECT_EQ(page->detailEditor(), nullptr) << "choosing an entry clears the selected document";
  testutil::saveScreenshot(QStringLiteral("doc_page_trash"), *page);

  // Typed while the trash is selected, yet it finds a live document: the search is not limited to
  // the view behind it.
  page->searchBox()->setText(QStringLiteral("季度目标"));
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1 && !state->searchRunning(); }));
  // The trash view also had one row, so the count by itself could not tell the two lists apart.
  // The id proves that the row is the search hit.
  EXPECT_EQ(page->listModel()->rows()[0].id, a.id) << "found by its body";
  testutil::saveScreenshot(QStringLiteral("doc_page_search"), *page);

  state->selectView(work.id);
  EXPECT_TRUE(page->searchBox()->text().isEmpty()) << "a search cleared elsewhere empties the box";
  // The request in the state is what opens the full-screen layer; the page follows it without a
  // click.
  state->setEditorRequest(a);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->fullscreenEditor() != nullptr; }));
  EXPECT_FALSE(page->listView()->isVisible());
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_page_fullscreen"), *page);
  QTest::mouseClick(tile(QStringLiteral("默认分类")), Qt::LeftButton);
  // Checked right after the click, so the layer has to close within the click's own handling.
  EXPECT_EQ(page->fullscreenEditor(), nullptr) << "a sidebar choice closes the full-screen editor";
  EXPECT_TRUE(page->listView()->isVisible());
}

// The outline of the editor's body box and of the quick-add box, in both schemes: the
// editor forms' field outline laid over the box's fill (the same grey in light, white
// at 16 % in dark), never a pure white line.
TEST_F(DocPageWidgetTest, EditorBoxAndQuickAddAreOutlinedInTheThemesFieldLine) {
  auto a = doc(def, std::nullopt, "购物清单");
  openPage(a.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; })) << "the pending document is shown";
  // Each box is a lookup and not a stored pointer, so every pass asks the page for its present
  // widget.
  const struct {
    const char* name;
    std::function<QWidget*()> box;
  } boxes[] = {
      {"editor body", [&]() -> QWidget* { return page->detailEditor()->findChild<QFrame*>(QStringLiteral("docBodyBox")); }},
      {"quick add", [&]() -> QWidget* { return page->quickAdd(); }},
  };
  // Blends a translucent colour over an opaque one, channel by channel: top × a + below × (1 − a).
  // White at 16 % over a grey of 30 gives about 0.16 × 255 + 0.84 × 30 = 66.
  auto over = [](QColor top, QColor below) {
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
  };
  for (auto brightness : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const bool dark = brightness == app::widgets::Brightness::dark;
    app::widgets::setThemeBrightness(page.get(), brightness);
    const app::widgets::EditorColors& c = app::widgets::editorColors(dark);
    const QColor want = over(c.border, c.background);
    // For a 200 × 100 image the points are (0,50), (199,50) and (100,99). Taking the middles of
    // the edges keeps clear of the corners, where rounding could mix in other colours.
    auto edgesOf = [](const QImage& image) {
      // The middle of the left and the right edge, and of the bottom one.
      return std::array<QPoint, 3>{QPoint(0, image.height() / 2), QPoint(image.width() - 1, image.height() / 2),
                                   QPoint(image.width() / 2, image.height() - 1)};
    };
    // Adds up the differences of the three channels and allows 6 in all, room for rounding in the
    // blend: being off by 2 in each channel passes, being off by 7 in one does not.
    auto near = [&want](QColor got) {
      return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                 std::abs(got.blue() - want.blue()) <=
             6;
    };
    // The boxes are drawn in the new scheme once they have taken it (a later turn).
    EXPECT_TRUE(testutil::waitUntil([&] {
      for (const auto& b : boxes) {
        QWidget* box = b.box();
        // A box that is missing or hidden means "not yet", so the wait goes on instead of grabbing
        // from a null pointer.
        if (!box || !box->isVisible()) return false;
        const QImage image = box->grab().toImage();
        for (QPoint p : edgesOf(image))
          if (!near(image.pixelColor(p))) return false;
      }
      return true;
    }));
    testutil::saveScreenshot(dark ? QStringLiteral("doc_page_outlines_dark") : QStringLiteral("doc_page_outlines"), *page);
    // The same points are checked again one by one after the wait, which by itself only reports
    // that something did not match. Here a failure names the box, the scheme, the point and both
    // colours.
    for (const auto& b : boxes) {
      SCOPED_TRACE(std::string(b.name) + (dark ? " dark" : " light"));
      QWidget* box = b.box();
      ASSERT_TRUE(box && box->isVisible());
      const QImage image = box->grab().toImage();
      for (QPoint p : edgesOf(image)) {
        const QColor got = image.pixelColor(p);
        EXPECT_NE(got, QColor(Qt::white)) << p.x() << "," << p.y();
        EXPECT_TRUE(near(got)) << p.x() << "," << p.y() << ": " << got.name().toStdString() << " for "
                               << want.name().toStdString();
      }
    }
  }
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);
}

// The three ways the list changes a shown document (the row menu's priority, "移动到",
// deleting its group with its documents going to "未分组"), each followed by a title
// edit in the open editor: the chips show the list's change, and the title's save 400 ms
// later stores the title only, so the document stays where the list put it.
TEST_F(DocPageWidgetTest, ChangesFromTheListSurviveATitleEditInTheOpenEditor) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto other = await(dao->addDocCategory(QStringLiteral("生活")));
  const auto target = group(other.id, "月报");
  openPage();
  // One way of changing the document from outside the editor, with the values the row must have
  // both before and after the title is saved.
  struct Case {
    const char* name;
    // Gets the document and the group made for this round, since both are created inside the loop.
    std::function<void(const app::db::Document&, const app::db::DocGroup&)> change;
    int64_t priority;
    QString categoryId;
    // Compared only when groupChip is set. With an empty groupChip the expected group is the one
    // created in the loop, whose id is not known when the table is built.
    std::optional<QString> groupId;  // where the change put it
    QString groupChip;               // empty: the group stays
  };
  const std::vector<Case> cases = {
      {"priority from the row menu",
       [&](const app::db::Document& d, const app::db::DocGroup&) {
         // Only the fields set in the changes are written, so this leaves category and group
         // alone.
         DocumentChanges c;
         c.priority = 3;
         await(dao->updateDocument(d.id, c));
       },
       3, work.id, std::nullopt, QString()},
      {"moved to another category's group",
       [&](const app::db::Document& d, const app::db::DocGroup&) {
         // Category and group are changed in one call, because the target group belongs to the
         // other category.
         DocumentChanges c;
         c.categoryId = other.id;
         c.groupId = target.id;
         await(dao->updateDocument(d.id, c));
       },
       1, other.id, target.id, QStringLiteral("月报")},
      {"its group deleted, documents to 未分组",
       [&](const app::db::Document&, const app::db::DocGroup& g) { await(dao->deleteDocGroup(g.id)); }, 1,
       work.id, std::nullopt, QStringLiteral("未分组")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh group and document for each round, because the changes move the document or delete
    // its group.
    const auto g = group(work.id, "周报");
    const auto d = await(dao->addDocument({work.id, g.id, QStringLiteral("计划"), std::nullopt, 1}));
    state->setSelectedDocument(d.id);
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return page->detailEditor() && page->detailEditor()->session()->docId() == d.id; }));
    DocEditor* editor = page->detailEditor();
    // The group's name arrives with the groups stream, possibly after the editor is open. Waiting
    // for it makes sure the later chip change is a real change.
    ASSERT_TRUE(testutil::waitUntil([&] { return editor->groupChip()->accessibleName() == QStringLiteral("周报"); }));

    c.change(d, g);
    const QString groupChip = c.groupChip.isEmpty() ? QStringLiteral("周报") : c.groupChip;
    // Both values are needed to recognise the change: in the first case the chip already reads
    // "周报" and only the priority moves, in the third the priority is 1 all along and only the chip
    // moves.
    ASSERT_TRUE(testutil::waitUntil([&] {
      return editor->session()->values().priority == c.priority && editor->groupChip()->accessibleName() == groupChip;
    }, 5000)) << "the editor shows the list's change";
    EXPECT_EQ(editor->priorityButton()->accessibleName(), app::db::Priority::fromCode(int(c.priority)).label());
    EXPECT_EQ(editor->session()->values().categoryId, c.categoryId);
    // The change has to reach the open editor itself. A rebuilt editor would show the same values,
    // but would lose whatever the user was typing.
    EXPECT_EQ(page->detailEditor(), editor) << "the same editor follows the row";

    editor->editTitle();
    // The keys are added to the end of the present title, so "计划" becomes "计划 2".
    QTest::keyClicks(editor->titleField(), QStringLiteral(" 2"));
    ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).title == QStringLiteral("计划 2"); }));
    // The result is not used here; whether the session is clean is asserted at the end of the
    // round.
    testutil::waitUntil([&] { return !editor->session()->unsaved(); });
    testutil::drainEvents(20);
    // Read after the title has been stored, so a save that also wrote the editor's older priority,
    // category or group would show up here.
    const auto stored = docRow(d.id);
    EXPECT_EQ(stored.priority, c.priority);
    EXPECT_EQ(stored.categoryId, c.categoryId);
    // In the first case the document must still be in its own group; in the other two the table
    // names the place, and for the deleted group that is none.
    EXPECT_EQ(stored.groupId, c.groupChip.isEmpty() ? std::optional<QString>(g.id) : c.groupId);
    EXPECT_FALSE(editor->session()->unsaved());
  }
}

// Full screen, a title edit; the page is left (the editor saves what it holds) and the
// priority changes elsewhere meanwhile; back on the page the full-screen editor shows the
// document as stored, and "保存" keeps both.
TEST_F(DocPageWidgetTest, AFullScreenEditStaysThroughAPageSwitchAndSave) {
  const auto d = await(dao->addDocument({def, std::nullopt, QStringLiteral("原标题"), std::nullopt, 1}));
  openPage(d.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detailEditor() != nullptr; }));
  // Goes through the button instead of setting the request directly, so the step from the detail
  // editor to full screen is covered too.
  page->detailEditor()->fullscreenToggle()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->fullscreenEditor() != nullptr; }));
  DocEditor* full = page->fullscreenEditor();
  full->editTitle();
  // Selecting everything makes the typed text replace the old title instead of adding to it.
  full->titleField()->selectAll();
  QTest::keyClicks(full->titleField(), QStringLiteral("Plan B"));
  EXPECT_EQ(docRow(d.id).title, QStringLiteral("原标题")) << "full screen saves nothing by itself";

  // Destroying the page is what leaving it means here. The write is not finished when reset
  // returns, hence the wait for the stored title.
  page.reset();
  ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).title == QStringLiteral("Plan B"); }));
  // Only the priority is set, so this write cannot be what put the new title into the row.
  DocumentChanges c;
  c.priority = 2;
  await(dao->updateDocument(d.id, c));
  ASSERT_TRUE(state->editorRequest().has_value()) << "the request outlives the page";

  // Opened without a pending document: the full-screen editor comes back because of the request
  // still held by the state.
  openPage();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->fullscreenEditor() != nullptr; }));
  full = page->fullscreenEditor();
  // The title proves that the save on leaving was picked up, the priority that the outside change
  // was too. Saving before both are shown would test something else.
  ASSERT_TRUE(testutil::waitUntil([&] {
    return full->titleLabel()->text() == QStringLiteral("Plan B") && full->session()->values().priority == 2;
  }, 5000)) << full->titleLabel()->text().toStdString();
  full->saveButton()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->editorRequest().has_value(); }));
  // The request may be cleared before the write ends, so the test lets running saves finish before
  // it reads the row.
  testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; });
  testutil::drainEvents(20);
  EXPECT_EQ(docRow(d.id).title, QStringLiteral("Plan B"));
  // The document started with priority 1; a save of the editor's first values would have put the 1
  // back.
  EXPECT_EQ(docRow(d.id).priority, 2);
}

}  // namespace

namespace {

using namespace docs_test;
using namespace app::docs;

// The category comes from three places in order: a real category in the view, then the picked one,
// then the built-in one. The recent view and no view at all both count as "no real category".
TEST(DocQuickAddRules, CategoryAndFourCharacterCut) {
  QuickAddSettings s;
  EXPECT_EQ(quickAddCategory(QStringLiteral("__doc_recent__"), s), QStringLiteral("doc_sys_default"));
  EXPECT_EQ(quickAddCategory(std::nullopt, s), QStringLiteral("doc_sys_default"));
  s.categoryId = QStringLiteral("picked");
  EXPECT_EQ(quickAddCategory(QStringLiteral("__doc_recent__"), s), QStringLiteral("picked"));
  EXPECT_EQ(quickAddCategory(QStringLiteral("cat"), s), QStringLiteral("cat")) << "a real category wins";
  // Exactly four characters stay as they are; the fifth brings the cut, and the ellipsis comes on
  // top of the four that are kept.
  EXPECT_EQ(trim4(QStringLiteral("周报汇总")), QStringLiteral("周报汇总"));
  EXPECT_EQ(trim4(QStringLiteral("周报汇总表")), QStringLiteral("周报汇总…"));
  // Each of these emoji takes two UTF-16 units, so a cut by QString length would keep two of them
  // instead of four.
  EXPECT_EQ(trim4(QStringLiteral("😀😀😀😀😀")), QStringLiteral("😀😀😀😀…"));
}

// The chips' names (the quick add's at 4 characters, the editor's at 8) count what the
// user sees as one character: a flag, an emoji joined from several or with a skin
// tone, a letter with its accent is kept whole or cut off whole.
TEST(DocChipNames, CutWholeCharactersOnly) {
  // The limits are 4 and 8 characters as seen. Five flags are cut to four in the quick add but fit
  // in the editor; nine flags are cut to eight there. "Café" spelt with a combining accent counts
  // as four, so the "s" is what goes, and the accent stays on its letter.
  const struct {
    QString name;
    QString quickAdd;  // trim4
    QString editor;    // chipLabel
  } cases[] = {
      {"🇨🇳🇯🇵🇩🇪🇫🇷", "🇨🇳🇯🇵🇩🇪🇫🇷", "🇨🇳🇯🇵🇩🇪🇫🇷"},
      {"🇨🇳🇯🇵🇩🇪🇫🇷🇮🇹", "🇨🇳🇯🇵🇩🇪🇫🇷…", "🇨🇳🇯🇵🇩🇪🇫🇷🇮🇹"},
      {"旅行🇨🇳🇯🇵🇩🇪", "旅行🇨🇳🇯🇵…", "旅行🇨🇳🇯🇵🇩🇪"},
      {"🇨🇳🇯🇵🇩🇪🇫🇷🇮🇹🇪🇸🇬🇧🇺🇸🇰🇷", "🇨🇳🇯🇵🇩🇪🇫🇷…", "🇨🇳🇯🇵🇩🇪🇫🇷🇮🇹🇪🇸🇬🇧🇺🇸…"},
      {"👨‍👩‍👧‍👦家庭", "👨‍👩‍👧‍👦家庭", "👨‍👩‍👧‍👦家庭"},
      {"👨‍👩‍👧‍👦家庭群组", "👨‍👩‍👧‍👦家庭群…", "👨‍👩‍👧‍👦家庭群组"},
      {"工作👩‍💻🏳️‍🌈计划表格汇总", "工作👩‍💻🏳️‍🌈…", "工作👩‍💻🏳️‍🌈计划表格…"},
      {"👍🏽👍🏽👍🏽👍🏽👍🏽", "👍🏽👍🏽👍🏽👍🏽…", "👍🏽👍🏽👍🏽👍🏽👍🏽"},
      {"Cafe\u0301s", "Cafe\u0301…", "Cafe\u0301s"},
      {"Cafe\u0301s au lait", "Cafe\u0301…", "Cafe\u0301s au…"},
  };
  // The name is printed with each failure, since the rows run through one loop and the line number
  // alone would not tell them apart.
  for (const auto& c : cases) {
    EXPECT_EQ(trim4(c.name), c.quickAdd) << c.name.toStdString();
    EXPECT_EQ(chipLabel(c.name), c.editor) << c.name.toStdString();
  }
}

// A preset is a bare id that can outlive its group, so it is checked against the current groups
// each time it is used.
TEST(DocQuickAddRules, AGroupPresetCountsOnlyWhileItIsALiveGroupOfTheCategory) {
  app::db::DocGroup g;
  g.id = QStringLiteral("g1");
  g.categoryId = QStringLiteral("cat");
  const std::vector<app::db::DocGroup> groups{g};
  struct Case {
    std::optional<QString> preset;
    QString category;
    std::vector<app::db::DocGroup> groups;
    std::optional<QString> want;
  };
  // In order: nothing preset, a preset that matches, a group that no longer exists, and a group
  // that exists but belongs to another category. Only the second gives a group.
  for (const Case& c : {Case{std::nullopt, QStringLiteral("cat"), groups, std::nullopt},
                        Case{QStringLiteral("g1"), QStringLiteral("cat"), groups, QStringLiteral("g1")},
                        Case{QStringLiteral("g1"), QStringLiteral("cat"), {}, std::nullopt},
                        Case{QStringLiteral("g1"), QStringLiteral("other"), groups, std::nullopt}}) {
    QuickAddSettings s;
    s.groupId = c.preset;
    EXPECT_EQ(quickAddGroup(s, c.category, c.groups), c.want) << c.preset.value_or("-").toStdString() << " in "
                                                              << c.category.toStdString();
  }
}

// The chip's group is deleted while it is preset: the chip reads "未分组" without its
// highlight, and the next document goes to no group, so it shows in its category.
TEST_F(DocPageWidgetTest, AQuickAddGroupPresetThatWasDeletedCountsAsNone) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto g = group(work.id, "周报");
  openPage();
  // The view is chosen before the preset is set, because a change of view clears the quick add's
  // presets.
  state->selectView(work.id);
  QuickAddBar* bar = page->quickAdd();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->groups().empty(); }));
  // The fields are priority, icon, category and group, in that order; only the group is preset
  // here.
  bar->setSettings({std::nullopt, std::nullopt, std::nullopt, g.id});
  EXPECT_EQ(bar->groupChip()->text(), QStringLiteral("周报"));
  // The highlight is held in the dynamic property "on", which is read here by its name.
  EXPECT_TRUE(bar->groupChip()->property("on").toBool());

  await(dao->deleteDocGroup(g.id));
  // Nothing is touched in the bar itself: its chip has to follow the groups in the state.
  ASSERT_TRUE(testutil::waitUntil([&] { return bar->groupChip()->text() == QStringLiteral("未分组"); }));
  EXPECT_FALSE(bar->groupChip()->property("on").toBool());
  bar->field()->setText(QStringLiteral("周会"));
  bar->submit();
  // A new document gets selected once it is created, so the selection doubles as the signal that
  // the asynchronous submit is done.
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedDocument().has_value(); }));
  const auto d = docRow(*state->selectedDocument());
  EXPECT_EQ(d.categoryId, work.id);
  EXPECT_FALSE(d.groupId.has_value());
  ASSERT_TRUE(testutil::waitUntil([&] {
    // Taken into a local first, so that begin and end belong to the same list.
    const auto shown = state->visibleDocuments();
    return std::any_of(shown.begin(), shown.end(), [&](const app::db::Document& x) { return x.id == d.id; });
  })) << "shown in its category";
}

// "新建分组" from the list and the quick add's group picker (the editor's chip: in the
// editor's tests), answered after a pull deleted the category: no group is made, and the
// user is told with the documents' text for it, as the moves tell theirs.
TEST_F(DocPageWidgetTest, ANewGroupInACategoryDeletedMeanwhileIsNotMadeAndTheUserIsTold) {
  // One way to reach the dialog that asks for the new group's name; all that follows is the same
  // for both.
  struct Case {
    const char* what;
    std::function<void(const QString& cat)> open;  // opens the name dialog
  };
  const Case cases[] = {
      {"the list's add button", [&](const QString&) { page->listPane()->createRootGroup(); }},
      {"the quick add's group picker",
       [&](const QString&) {
         QuickAddBar* bar = page->quickAdd();
         QTest::mouseClick(bar->groupChip(), Qt::LeftButton);
         // The menu's rows are polled for since they are not there at once after the click. A
         // failed ASSERT leaves just this lambda, and the test then stops at the wait for the
         // dialog.
         ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(bar->groupChip()).isEmpty(); }));
         for (auto* r : app::widgets::openMenuRows(bar->groupChip()))
           if (r->text() == QStringLiteral("新建分组…")) r->tap();
       }},
  };
  openPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new category per round, because the round ends with it deleted. The case's text serves as
    // its name, which keeps the two apart.
    const auto cat = await(dao->addDocCategory(QString::fromUtf8(c.what)));
    // The state has to know the new category before its view is selected.
    ASSERT_TRUE(testutil::waitUntil([&] { return holdsStoredRows(*state); }));
    state->selectView(cat.id);
    ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedView() == cat.id; }));
    c.open(cat.id);
    // The dialog must be up before the category is deleted. The case under test is a category that
    // disappears between the question and the answer.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return testutil::shownChild<app::widgets::NameInputDialog>(page.get()) != nullptr; }));
    // Another device deletes the category; the pull applies it while the dialog is open.
    sync([&](DocStore& s) {
      // Written as plain SQL in the store and not through the DAO, so the deletion arrives the way
      // a pull would bring it, without a user action on this page.
      s.x().execute(QStringLiteral("UPDATE doc_categories SET deleted_at = 100, sync_state = 0 WHERE id = ?"), {cat.id});
    });
    answerName(page.get(), QStringLiteral("新组"));
    ASSERT_TRUE(testutil::waitUntil([&] {
      // Looks through the toasts for this exact message, so another toast on the page cannot
      // satisfy the wait.
      for (auto* t : page->findChildren<app::widgets::CenterToast*>())
        if (t->message() == QStringLiteral("文档分类不存在")) return true;
      return false;
    })) << "the user is told";
    // Counts by name in the table itself, deleted rows included, so a group that was made and then
    // removed again would be noticed too.
    EXPECT_EQ(sync([](DocStore& s) {
                return s.x().selectValue<int64_t>(QStringLiteral("SELECT COUNT(*) FROM doc_groups WHERE name = '新组'"));
              }),
              std::optional<int64_t>(0))
        << "no group made";
    // A toast left over from this round would meet the next round's wait before anything had
    // happened.
    for (auto* t : page->findChildren<app::widgets::CenterToast*>()) delete t;
    // Leaves the deleted category, so the next round starts from a view that exists.
    state->selectView(def);
  }
}

// Follows the quick add through a blank title, a created document and two changes of view. The
// presets survive a submit but not a change of view.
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
  // A wrongly created document would only show after some event turns, so they are run before the
  // field is checked. The spaces still in it show that the submit was ignored, as a successful one
  // empties the field.
  testutil::drainEvents(10);
  EXPECT_EQ(bar->field()->text(), QStringLiteral("   ")) << "a blank title creates nothing";
  bar->setSettings({3, QStringLiteral("📌"), std::nullopt, std::nullopt});
  bar->field()->setText(QStringLiteral("会议纪要"));
  bar->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedDocument().has_value(); }));
  // Reads the stored row, so the presets are checked where they ended up and not in the state's
  // copy.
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
  // Compared with a default-constructed value, so a preset of any of the four kinds left behind
  // would fail.
  EXPECT_EQ(bar->settings(), QuickAddSettings{}) << "a view change clears the presets";
  // In a real category the view already decides where the document goes, so there is nothing to
  // pick.
  EXPECT_FALSE(bar->categoryChip()->isVisible());
  state->selectView(QStringLiteral("__doc_trashed__"));
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace

namespace {

using namespace docs_test;
using namespace app::docs;

// First the rows as plain data, without opening a menu, then the actions run directly on the
// stored document.
TEST_F(DocPageWidgetTest, DocumentMenuRowsAndWhatTheyDo) {
  auto d = doc(def, std::nullopt, "笔记");
  auto labels = [](const std::vector<DocMenuRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.label;
    return out;
  };
  EXPECT_EQ(labels(docMenuRows(d, false)), (QStringList{"优先级 ▸", "移动到 ▸", "置顶", "复制", "编辑", "删除"}));
  d.isPinned = true;
  // Row 2 is the pin row; its label names what a tap would do, so it turns round for a pinned
  // document.
  EXPECT_EQ(labels(docMenuRows(d, false))[2], QStringLiteral("取消置顶"));
  EXPECT_EQ(labels(docMenuRows(d, true)), (QStringList{"恢复", "彻底删除"}));
  // The local copy is set back so that the pin action receives an unpinned document and the stored
  // row can change to pinned.
  d.isPinned = false;

  await(runDocMenuAction(DocMenuAction::pin, d, *state));
  EXPECT_TRUE(docRow(d.id).isPinned);
  await(runDocMenuAction(DocMenuAction::duplicate, d, *state));
  // The original and its copy are both live.
  EXPECT_EQ(sync([](DocStore& s) { return s.liveDocuments(); }).size(), 2u);
  await(runDocMenuAction(DocMenuAction::edit, d, *state));
  // Editing writes nothing to the document; it places a request in the state, which the page turns
  // into the full-screen editor.
  ASSERT_TRUE(state->editorRequest().has_value());
  EXPECT_EQ(state->editorRequest()->id, d.id);
  // The same local copy is passed each time although the stored row has changed since, so the
  // actions have to find the document by its id.
  await(runDocMenuAction(DocMenuAction::trash, d, *state));
  EXPECT_EQ(docRow(d.id).status, 2);
  await(runDocMenuAction(DocMenuAction::restore, d, *state));
  EXPECT_EQ(docRow(d.id).status, 0);

  // Erasing (from the trash) clears the selection only when it was this document.
  for (bool selected : {false, true}) {
    // Each round needs a new document, since the one before has been erased.
    const auto victim = doc(def, std::nullopt, "x");
    await(dao->trashDocument(victim.id));
    state->setSelectedDocument(selected ? victim.id : QStringLiteral("other"));
    await(runDocMenuAction(DocMenuAction::purge, victim, *state));
    testutil::drainEvents();
    // An erased document keeps its row and gets a deletion time, which is why docRow can still
    // read it.
    EXPECT_TRUE(docRow(victim.id).deletedAt.has_value());
    // With the victim selected the selection must end up empty; with "other" selected it must
    // still be there. The check allows for the state following a moment later.
    EXPECT_SOON_EQ(state->selectedDocument().has_value(), !selected);
  }
}

// A document menu action that fails is printed to the debug console with the error and a
// stack trace and goes no further; the document and the selection stay as they were.
TEST_F(DocPageWidgetTest, FailedDocumentMenuActionsArePrintedAndSwallowed) {
  const auto live = doc(def, std::nullopt, "在用");
  auto binned = doc(def, std::nullopt, "废稿");
  await(dao->trashDocument(binned.id));
  // Read again after trashing, because the rows are later compared as a whole with the stored ones
  // and the earlier copy lacks the trashed status.
  binned = docRow(binned.id);
  state->setSelectedDocument(binned.id);
  // The triggers make SQLite abort each insert, update or delete on documents, so every action
  // below fails inside the database. They are created after the test's own documents, which could
  // not be stored otherwise.
  db->runSync([](app::db::Executor& x) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
      x.exec(QStringLiteral("CREATE TRIGGER no_%1 BEFORE %1 ON documents BEGIN SELECT RAISE(ABORT, 'refused by test'); END;")
                 .arg(QLatin1String(op)));
  });
  // Trash actions get the trashed document and the others the live one, as the menus would offer
  // them.
  const struct {
    DocMenuAction action;
    app::db::Document doc;
  } cases[] = {{DocMenuAction::pin, live},
               {DocMenuAction::duplicate, live},
               {DocMenuAction::trash, live},
               {DocMenuAction::restore, binned},
               {DocMenuAction::purge, binned}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.action));
    // A new capture for each case, so the text checked below comes from this action alone.
    testutil::DebugConsole console;
    QFuture<void> run = runDocMenuAction(c.action, c.doc, *state);
    // Waits by turning the event loop and not by blocking on the future, since parts of the action
    // may need to run on this thread.
    ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
    // waitForFinished rethrows an exception stored in a QFuture, so passing here means the action
    // kept its error to itself.
    EXPECT_NO_THROW(run.waitForFinished());
    const QString said = console.text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("[DocMenuPanel] 异常: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("refused by test"))) << said.toStdString();
    // Frame 0 at the start of its own line marks the beginning of the trace after the message.
    EXPECT_TRUE(said.contains(QStringLiteral("\n#0 "))) << "a stack trace follows: " << said.toStdString();
    // Compares the whole row, so a partial write to any field would be found.
    EXPECT_EQ(docRow(c.doc.id), c.doc);
  }
  // Two documents exist and one of them is in the trash; a second live one would mean that the
  // duplicate had been stored after all.
  EXPECT_EQ(sync([](DocStore& s) { return s.liveDocuments(); }).size(), 1u);
  EXPECT_EQ(state->selectedDocument(), binned.id);
}

// The sidebar's category list: its rows top to bottom with the room above each (8 px
// before every section but the first), the counts, and how it looks in both themes with
// a category selected and another under the pointer.
TEST_F(DocPageWidgetTest, CategoryListRowsCountsAndScreenshots) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  await(dao->addDocCategory(QStringLiteral("生活")));
  doc(work.id, std::nullopt, "周报");
  doc(def, std::nullopt, "购物清单");
  const auto gone = doc(def, std::nullopt, "旧笔记");
  await(dao->trashDocument(gone.id));
  openPage();
  state->selectView(work.id);
  QWidget* list = page->findChild<QWidget*>(QStringLiteral("docCategoryList"));
  ASSERT_NE(list, nullptr);
  // The rows stand where the list's layout puts them, a turn after they were made.
  EXPECT_SOON_EQ(testutil::stackedRows(*list).rows, (QStringList{"docSection_近期 +8", "最近文档 +0", "docSection_分类 +8", "默认分类 +0", "工作 +0",
                              "生活 +0", "docSection_归档 +8", "回收站 +0"}));
  // tile() returns a plain QWidget, while the counts and the selected flag belong to CategoryTile.
  auto tileAt = [&](const char* label) {
    return qobject_cast<app::widgets::CategoryTile*>(tile(QString::fromUtf8(label)));
  };
  // Stops the test here if a tile is missing, because the lines below follow these pointers.
  ASSERT_TRUE(tileAt("最近文档") && tileAt("回收站") && tileAt("工作"));
  // The count covers both live documents, whatever their category; the trashed one is counted at
  // "回收站" instead.
  EXPECT_SOON_EQ(tileAt("最近文档")->count(), 2);
  EXPECT_SOON_EQ(tileAt("回收站")->count(), 1);
  EXPECT_SOON(tileAt("工作")->isSelected());
  testutil::saveScreenshot(QStringLiteral("doc_category_list_light"), *list);
  QWidget* hovered = tile(QStringLiteral("生活"));
  // The enter event is sent straight to the tile, so the hover look does not depend on where the
  // real pointer is.
  QEnterEvent enter(QPointF(12, 18), QPointF(12, 18), QPointF(12, 18));
  QApplication::sendEvent(hovered, &enter);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("doc_category_list_hover_light"), *list);
  // Ends the hover again, or the dark screenshot would show the tile as still under the pointer.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(hovered, &leave);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("doc_category_list_dark"), *list);
}

// Opens the menu on a row of the trash and taps the erase entry; up to the confirmation the stored
// document has to stay as it is.
TEST_F(DocPageWidgetTest, ErasingFromTheTrashMenuAsksFirst) {
  const auto d = doc(def, std::nullopt, "旧");
  await(dao->trashDocument(d.id));
  state->selectView(QStringLiteral("__doc_trashed__"));
  openPage();
  // Selected again after opening, so that the trash is shown whatever view the page started with.
  state->selectView(QStringLiteral("__doc_trashed__"));
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowCount() == 1; }));
  const QRect row = page->listView()->visualRect(page->listModel()->index(0));
  // The menu is anchored to the list's viewport at the middle of the row, which is also where the
  // rows are looked up afterwards. The true asks for the trash version of the menu.
  openDocMenu(page->listView()->viewport(), row.center(), page->listModel()->rows()[0], true, *state,
              *page->findChild<app::widgets::AnchoredPopupStore*>());
  app::widgets::MenuRow* purge = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The pointer is filled in by the wait itself, so it comes from the last search made before
    // the wait ended.
    for (auto* r : app::widgets::openMenuRows(page->listView()->viewport()))
      if (r->text() == QStringLiteral("彻底删除")) purge = r;
    return purge != nullptr;
  })) << "the trash row's menu opens";
  testutil::saveScreenshot(QStringLiteral("doc_page_trash_menu"), *page);
  purge->click();
  // Leaves time for an erase that did not wait for an answer to reach the database.
  testutil::drainEvents(20);
  EXPECT_FALSE(docRow(d.id).deletedAt.has_value()) << "nothing is erased before the confirmation";
}

// The chips: glyphs, labels and highlights; the category picker draws each category's
// glyph; the group picker keeps "新建分组…" below a divider outside its scrolling list,
// in the primary colour, and a new group made there is preset.
TEST_F(DocPageWidgetTest, QuickAddChipsAndPickers) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作项目资料"), QStringLiteral("💼")));
  // The names run from "分组00" to "分组29", the number padded to two digits. Thirty are enough to
  // make the picker scroll.
  for (int i = 0; i < 30; ++i) await(dao->addDocGroup(def, QStringLiteral("分组%1").arg(i, 2, 10, QLatin1Char('0'))));
  openPage();
  QuickAddBar* bar = page->quickAdd();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->groups().size() >= 30; }));

  EXPECT_EQ(bar->priorityChip()->glyph().text, QStringLiteral("⚪"));
  EXPECT_EQ(bar->priorityChip()->text(), QStringLiteral("优先级"));
  EXPECT_EQ(bar->iconChip()->glyph().text, QStringLiteral("😀"));
  EXPECT_TRUE(bar->iconChip()->text().isEmpty());
  // Checked first because the next line dereferences the optional.
  ASSERT_TRUE(bar->categoryChip()->glyph().category.has_value());
  const auto builtIn = *bar->categoryChip()->glyph().category;
  EXPECT_EQ(builtIn.categoryId, def);
  EXPECT_TRUE(app::widgets::CategoryGlyph::isSvgIcon(builtIn.categoryId, builtIn.icon))
      << "the default category's built-in drawing";
  EXPECT_EQ(bar->groupChip()->glyph().svg, groupIconPath());
  EXPECT_EQ(bar->groupChip()->text(), QStringLiteral("未分组"));
  // With no presets none of the chips may be highlighted, the category chip included, although it
  // already shows the default category.
  for (DocChip* c : {bar->priorityChip(), bar->iconChip(), bar->categoryChip(), bar->groupChip()})
    EXPECT_FALSE(c->highlighted()) << c->objectName().toStdString();
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_chips"), *bar);

  // Category picker: every row with its category's glyph.
  QTest::mouseClick(bar->categoryChip(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(bar->categoryChip()).isEmpty(); }));
  QStringList names;
  for (auto* r : app::widgets::openMenuRows(bar->categoryChip())) {
    names << r->text();
    ASSERT_TRUE(r->glyph().has_value()) << r->text().toStdString();
    // The default category is in use here only as a fallback, so no row is marked as the current
    // one.
    EXPECT_EQ(r->current(), false) << "no quick-add category is set yet";
  }
  EXPECT_TRUE(names.contains(QStringLiteral("工作项目资料")));
  EXPECT_FALSE(names.contains(QStringLiteral("新建分类"))) << "the quick add makes no categories";
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_category_picker"), *page);
  for (auto* r : app::widgets::openMenuRows(bar->categoryChip()))
    if (r->text() == QStringLiteral("工作项目资料")) r->tap();
  ASSERT_TRUE(testutil::waitUntil([&] { return bar->settings().categoryId == work.id; }));
  // The name has six characters, so the chip shows four and an ellipsis, while the picker's row
  // above had it in full.
  EXPECT_EQ(bar->categoryChip()->text(), QStringLiteral("工作项目…"));
  EXPECT_EQ(bar->categoryChip()->glyph().category->icon, QStringLiteral("💼"));
  EXPECT_TRUE(bar->categoryChip()->highlighted());

  // Back to the default category, whose many groups overflow the group picker.
  bar->setSettings({});
  QTest::mouseClick(bar->groupChip(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(bar->groupChip()).isEmpty(); }));
  app::widgets::MenuRow* create = nullptr;
  for (auto* r : app::widgets::openMenuRows(bar->groupChip()))
    if (r->text() == QStringLiteral("新建分组…")) create = r;
  ASSERT_NE(create, nullptr);
  // The entry and the scrolling body share this parent; its layout is what keeps the entry in
  // place below the list.
  QWidget* holder = create->parentWidget();
  auto* body = holder->findChild<app::widgets::MenuBody*>();
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->isAncestorOf(create)) << "outside the scrolling list";
  EXPECT_TRUE(create->primaryText());
  const int at = holder->layout()->indexOf(create);
  // An index above 0 makes at - 1 a valid place in the layout, where the divider is expected.
  ASSERT_GT(at, 0);
  EXPECT_NE(qobject_cast<app::widgets::MenuDivider*>(holder->layout()->itemAt(at - 1)->widget()), nullptr)
      << "a divider above it";
  EXPECT_GT(body->verticalScrollBar()->maximum(), 0) << "30 groups scroll";
  // The entry's rectangle in page coordinates is kept, to compare it with the one after the list
  // has been scrolled to its end.
  const QRect createOnPage(create->mapTo(page.get(), QPoint()), create->size());
  EXPECT_TRUE(page->rect().contains(createOnPage)) << "the entry stays in sight under a long list";
  body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
  testutil::drainEvents(3);
  EXPECT_EQ(QRect(create->mapTo(page.get(), QPoint()), create->size()), createOnPage) << "it does not scroll";
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_group_picker"), *page);
  create->tap();
  // The name is given with spaces around it; the chip must show it trimmed.
  answerName(page.get(), QStringLiteral("  新组  "));
  ASSERT_TRUE(testutil::waitUntil([&] { return bar->groupChip()->text() == QStringLiteral("新组"); }));
  EXPECT_TRUE(bar->groupChip()->highlighted());
  const auto made = std::find_if(state->groups().begin(), state->groups().end(),
                                 [](const app::db::DocGroup& g) { return g.name == QStringLiteral("新组"); });
  ASSERT_NE(made, state->groups().end());
  EXPECT_EQ(made->categoryId, def);
  // The new group stands at the top level of the category, not inside another group.
  EXPECT_FALSE(made->parentId.has_value());

  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_chips_dark"), *bar);
  QTest::mouseClick(bar->groupChip(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(bar->groupChip()).isEmpty(); }));
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_group_picker_dark"), *page);
  // Choosing "未分组" removes the preset again instead of storing a group of that name, so the
  // setting goes back to having no value.
  for (auto* r : app::widgets::openMenuRows(bar->groupChip()))
    if (r->text() == QStringLiteral("未分组")) r->tap();
  ASSERT_TRUE(testutil::waitUntil([&] { return !bar->settings().groupId.has_value(); }));
  QTest::mouseClick(bar->categoryChip(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(bar->categoryChip()).isEmpty(); }));
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_category_picker_dark"), *page);
}

// In a narrow list the chip row keeps the bar's width and scrolls sideways, by the wheel too.
TEST_F(DocPageWidgetTest, QuickAddChipRowScrollsSidewaysWhenNarrow) {
  // The bar stands alone here, without a page, and is handed a pointer to the popup store. The
  // store is declared first, so it is destroyed after the bar.
  app::widgets::AnchoredPopupStore popups;
  QuickAddBar bar(*state, &popups, nullptr);
  // Priority and icon are preset, so the chips are measured with the content they have in use.
  bar.setSettings({3, QStringLiteral("📌"), std::nullopt, std::nullopt});
  bar.resize(260, 90);
  bar.show();
  QScrollBar* sideways = bar.chipStrip()->horizontalScrollBar();
  // The strip's range comes with its layout, a turn after the show.
  ASSERT_TRUE(testutil::waitUntil([&] { return sideways->maximum() > 0; })) << "the chips are wider than their room";
  EXPECT_EQ(bar.width(), 260);
  EXPECT_TRUE(bar.addButton()->isVisible());
  // The add button stays outside the scrolling strip: it must lie within the 260 px however wide
  // the chips are.
  EXPECT_LE(bar.addButton()->geometry().right(), bar.width());
  EXPECT_EQ(sideways->value(), 0);
  // A purely vertical wheel turn of -240, two notches of 120 towards the user. The strip has to
  // turn it into sideways movement by itself.
  QWheelEvent wheel(QPointF(10, 10), bar.chipStrip()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Sent to the viewport, which is the widget that receives wheel events in a scroll area.
  QApplication::sendEvent(bar.chipStrip()->viewport(), &wheel);
  EXPECT_GT(sideways->value(), 0) << "the wheel scrolls the chips sideways";
  testutil::saveScreenshot(QStringLiteral("doc_quick_add_narrow"), bar);

  // With room for all the chips the range has to shrink back to 0, so the strip no longer scrolls.
  bar.resize(700, 90);
  EXPECT_SOON_EQ(bar.chipStrip()->horizontalScrollBar()->maximum(), 0) << "a wide bar holds every chip";
}

}  // namespace
