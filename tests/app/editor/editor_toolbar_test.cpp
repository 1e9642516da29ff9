// The toolbar row on a page with a popup layer: overflow, menus that change the
// document, the boxes that follow the caret, colours, the menu-command bridge, and
// screenshots of the row and of an editor under it.
#include "app/widgets/editor/editor_toolbar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/editor_menus.h"
#include "app/widgets/editor/menu_action_bridge.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/toolbar_sweep.h"

using namespace app::widgets;
using namespace app::widgets::editor;

namespace {

// A small window for one test: toolbar above editor, plus the layer that turns the store's popup
// entries into widgets. A test acts on the toolbar, then finds the popup through the store's keys
// and the layer's widgets. As the layer builds them later than the store gets the entry, tests use
// the shown... helpers, or wait themselves, before they touch a popup.
struct Page {
  explicit Page(int width, const char* delta = R"([{"insert":"hello world\n"}])",
                Brightness brightness = Brightness::light, int height = 500)
      : recent(nullptr) {
    // Set before the children are made, so they are built under the requested theme from the
    // start.
    setThemeBrightness(&page, brightness);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    editor = new RichTextEditor(QString::fromUtf8(delta), QStringLiteral("文档正文"), nullptr, &page);
    toolbar = new EditorToolbar(editor, &store, &page);
    toolbar->setRecentColors(&recent);
    column->addWidget(toolbar);
    column->addWidget(editor, 1);
    // Not added to the column, so it takes no room from the row or the editor. Being the last
    // child made, it is stacked above both.
    layer = new AnchoredPopupLayer(&store, &page);
    page.resize(width, height);
    page.show();
    // Lets the show and layout events run, so that geometry read by a test comes from a laid-out
    // window.
    testutil::drainEvents();
  }
  // Collects the children of type T, at any depth, from the popups that are open. The result is
  // empty both when nothing is open and when the layer has not built the widget yet, so an empty
  // answer read once does not tell the two apart. The pointers are good only as long as their
  // popup lives.
  template <typename T>
  std::vector<T*> popupChildren() {
    std::vector<T*> out;
    for (const AnchoredPopupData& e : store.entries()) {
      // An entry whose widget is not there yet gives null and is skipped.
      if (QWidget* w = layer->popupWidget(e.popupKey)) {
        for (T* child : w->findChildren<T*>()) out.push_back(child);
      }
    }
    return out;
  }
  // Looks once, without waiting, and returns the first button whose text or tooltip matches,
  // enabled or not. Use it when the popup is known to be built; otherwise use shownPopupButton.
  QAbstractButton* popupButton(const QString& textOrTip) {
    for (QAbstractButton* b : popupChildren<QAbstractButton>()) {
      if (b->text() == textOrTip || b->toolTip() == textOrTip) return b;
    }
    return nullptr;
  }
  // The popup's button once the layer has built it (a turn or more after the store has
  // the popup), or nullptr.
  QAbstractButton* shownPopupButton(const QString& textOrTip) {
    QAbstractButton* b = nullptr;
    // The condition stores what it finds in b, so the result of waitUntil can be dropped: after a
    // timeout b is still null.
    testutil::waitUntil([&] { return (b = popupButton(textOrTip)) != nullptr; });
    return b;
  }
  // The list-style menu's cards once it is built; fails the test when it never is.
  std::vector<ListStyleCard*> shownListStyleCards() {
    EXPECT_TRUE(testutil::waitUntil([&] { return !popupChildren<ListStyleCard>().empty(); }))
        << "the list-style menu never opened";
    return popupChildren<ListStyleCard>();
  }
  // Selects from a, the anchor, to b, the moving end; equal values give a bare caret. Positions
  // run through the whole document and a block's end counts as one, so in "one\ntwo\n" the second
  // block starts at 4.
  void caret(int a, int b) {
    QTextCursor c = editor->textCursor();
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
  }
  // No value becomes an empty string, so a comparison fails with a readable message instead of
  // reading an empty optional.
  QString json() { return editor->currentDeltaJson().value_or(QString()); }

  QWidget page;
  AnchoredPopupStore store;
  app::editor::RecentColors recent;
  // These three are children of the page, which deletes them; tests must not put them in owning
  // pointers.
  RichTextEditor* editor = nullptr;
  EditorToolbar* toolbar = nullptr;
  AnchoredPopupLayer* layer = nullptr;
};

}  // namespace

// At 400 px part of the entries must give way to the "more" button, while at 1600 px the row has
// room for all 31 and the button goes.
TEST(EditorToolbar, NarrowRowShowsWhatFitsAndTheMoreButton) {
  Page page(400);
  EXPECT_TRUE(page.toolbar->moreButtonShown());
  // After layout the count is taken again from the laid-out widths.
  ASSERT_TRUE(testutil::waitUntil([&] { return page.toolbar->visibleCount() >= 8; }));
  // The right edge of the furthest visible entry. It must stay within 360, which leaves 40 px at
  // the end of the row for the button.
  int right = 0;
  for (int i = 0; i < page.toolbar->visibleCount(); ++i) right = std::max(right, page.toolbar->entryView(i)->geometry().right());
  EXPECT_LE(right, 400 - 40);
  EXPECT_GE(page.toolbar->moreButton()->geometry().left(), right);
  // QRect::right() is the last pixel inside, so a button flush with the edge of a 400 px row gives
  // 399.
  EXPECT_EQ(page.toolbar->moreButton()->geometry().right(), 399);

  Page wide(1600);
  EXPECT_EQ(wide.toolbar->visibleCount(), 31);
  EXPECT_FALSE(wide.toolbar->moreButtonShown());
}

// Across every width at which the row shows one entry more or less (and the pixels
// around each), the row settles after a resize and then lays itself out no more.
TEST(EditorToolbar, EveryWidthSettlesWithoutLayingOutAgain) {
  Page page(1600);
  testutil::expectSettledToolbar(*page.toolbar);
  // The sweep has to start from a full row, or the widths at which the first entries drop out
  // would not be met; hence an assertion that stops the test.
  ASSERT_EQ(page.toolbar->visibleCount(), 31);
  EXPECT_EQ(testutil::sweepToolbarBreakpoints(page.page, *page.toolbar, 500, 5), 31);
  // Growing again ends as it started: everything shown, no "more" button.
  page.page.resize(1600, 500);
  testutil::expectSettledToolbar(*page.toolbar);
  EXPECT_EQ(page.toolbar->visibleCount(), 31);
}

// `widget` drawn at `scale` device pixels per logical pixel, as a screen of that scale shows it.
QPixmap atScale(QWidget& widget, double scale) {
  // The image has size times scale pixels, rounded: a 1093 x 582 page at 1.25 becomes 1366 x 728.
  QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  // Must come before render(): the painter takes its scaling from this ratio. Without it the
  // widget would be drawn one pixel per logical pixel and fill just the top left part.
  image.setDevicePixelRatio(scale);
  // A new QImage holds uninitialised pixels, which would show wherever the widget paints nothing.
  image.fill(Qt::transparent);
  widget.render(&image);
  return QPixmap::fromImage(image);
}

// Each dropdown menu of the row, in pages as wide as the windows of 1920 x 1080 at 1,
// 1366 x 768 at 1.25 and 1920 x 1080 at 2: the menu is as wide as it is meant to be
// (130 for the font sizes) and every row, the current font size 15 with its check mark
// among them, shows its text whole. The font-size and header menus at 1.25 are saved in
// both themes.
TEST(EditorToolbar, EveryDropdownMenuShowsItsRowsWhole) {
  // The number is the entry's index in the row, as runEntry takes it, so a new entry put before
  // one of these shifts it. The width is that of the menu body in logical pixels.
  const struct {
    int entry;
    int width;
    const char* name;
  } menus[] = {{4, 220, "header"}, {6, 130, "font_size"}, {12, 130, "more_styles"},
               {17, 150, "alignment"}, {20, 130, "indent"}, {21, 110, "line_height"}};
  // Window sizes are in logical pixels with 40 device pixels of the screen's height left out: 1366
  // / 1.25 is about 1093 and (768 - 40) / 1.25 about 582. The scale itself does not alter the
  // page; it names the trace and selects the cases to be saved.
  const struct {
    double scale;
    QSize window;
  } screens[] = {{1.0, {1920, 1040}}, {1.25, {1093, 582}}, {2.0, {960, 520}}};
  for (const auto& screen : screens) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
      for (const auto& menu : menus) {
        SCOPED_TRACE(std::string(menu.name) + " at " + std::to_string(screen.scale));
        // A new page for each combination, so no menu from the case before is still open.
        Page page(screen.window.width(), R"([{"insert":"hello world\n"}])", brightness, screen.window.height());
        page.toolbar->runEntry(menu.entry);
        std::vector<MenuRow*> rows;
        // The condition refills rows at each try, and the loop ends with the first non-empty set.
        ASSERT_TRUE(testutil::waitUntil([&] { return !(rows = page.popupChildren<MenuRow>()).empty(); }));
        // The body is three parents above a row. If the nesting of the panel changes, the cast
        // gives null and the next check reports it.
        auto* body = qobject_cast<MenuBody*>(rows.front()->parentWidget()->parentWidget()->parentWidget());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->width(), menu.width);
        for (MenuRow* row : rows) {
          EXPECT_LE(row->width(), body->width()) << "the scroll bar beside the rows where they scroll";
          EXPECT_GE(row->width(), row->neededWidth()) << row->text().toStdString();
        }
        // The text has no size attribute, so the menu has to mark 15, the size the toolbar reports
        // for plain text.
        if (menu.entry == 6) {
          const auto current = std::find_if(rows.begin(), rows.end(), [](MenuRow* r) { return r->current(); });
          ASSERT_NE(current, rows.end());
          EXPECT_EQ((*current)->text(), QStringLiteral("15"));
        }
        // Comparing doubles with == is exact here: the value comes from the same literal in the
        // table.
        if (screen.scale == 1.25 && (menu.entry == 4 || menu.entry == 6)) {
          const QString name = QStringLiteral("editor_menu_%1_at_125_%2")
                                   .arg(QLatin1String(menu.name), brightness == Brightness::dark ? "dark" : "light");
          EXPECT_FALSE(testutil::saveScreenshot(name, atScale(page.page, 1.25)).isEmpty());
        }
      }
    }
  }
}

// Goes through the popup that holds the entries the row has no room for. At 60 px that is the
// whole row, so both the undo and the numbered-list entry must be in it.
TEST(EditorToolbar, OverflowPopupRunsTheHiddenEntries) {
  Page page(60);  // only the more button fits
  EXPECT_EQ(page.toolbar->visibleCount(), 0);
  page.toolbar->openOverflow();
  QAbstractButton* undo = page.shownPopupButton(QStringLiteral("撤销"));
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(undo->isEnabled()) << "nothing to undo";
  // No waiting here: the undo button was found, so this same popup is already built.
  QAbstractButton* numbered = page.popupButton(QStringLiteral("有序列表"));
  ASSERT_NE(numbered, nullptr);
  numbered->click();
  // The store is checked straight after the click, without running events, while the change to the
  // document is waited for below.
  EXPECT_TRUE(page.store.isEmpty()) << "the popup closes at once";
  ASSERT_TRUE(testutil::waitUntil([&] { return page.json().contains(QStringLiteral("ordered")); }))
      << "the numbered-list entry toggles a numbered list";
}

TEST(EditorToolbar, HeaderMenuChangesTheCaretBlockAndTheBoxFollows) {
  Page page(1600, R"([{"insert":"one\ntwo\n"}])");
  // Position 5 is inside "two", since "one" and its line end take 0 to 3.
  page.caret(5, 5);
  page.toolbar->runEntry(4);
  QAbstractButton* level3 = page.shownPopupButton(QStringLiteral("标题3"));
  ASSERT_NE(level3, nullptr);
  level3->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return page.toolbar->shownHeaderLevel() == 3; }));
  // Only the line end of "two" carries the header. "one" keeps its plain line end and so shares
  // one insert with the text after it.
  EXPECT_EQ(page.json(), QStringLiteral(R"([{"insert":"one\ntwo"},{"insert":"\n","attributes":{"header":3}}])"));
  // Moving into "one" must bring the box back to 0, the level of a block without a header; no
  // event turn is needed in between.
  page.caret(1, 1);
  EXPECT_EQ(page.toolbar->shownHeaderLevel(), 0);
}

// "big" takes positions 0 to 2 and "plain" starts at 3. Position 0 has no character before it in
// its block, so the style must come from the one after it; position 5 lies within "plain", which
// has neither size nor colour.
TEST(EditorToolbar, FontSizeBoxAndColourButtonsFollowTheCaret) {
  Page page(1600, R"([{"insert":"big","attributes":{"size":24,"color":"#ff0000"}},{"insert":"plain\n"}])");
  page.caret(0, 0);
  EXPECT_EQ(page.toolbar->shownFontSize(), 24) << "at a block start: the first character";
  // Colours are ARGB with alpha in the top byte, so "#ff0000" reads as 0xFFFF0000. An unset colour
  // is nullopt, not black.
  EXPECT_EQ(page.toolbar->shownColors().text, 0xFFFF0000u);
  page.caret(5, 5);
  EXPECT_EQ(page.toolbar->shownFontSize(), 15);
  EXPECT_EQ(page.toolbar->shownColors().text, std::nullopt);
}

TEST(EditorColors, ClearingTextColourKeepsTheBackgroundAndPickingRemembers) {
  Page page(1600, R"([{"insert":"ab","attributes":{"color":"#ff0000","background":"#ffff00"}},)"
                  R"({"insert":"cd","attributes":{"color":"#0000ff"}},{"insert":"\n"}])");
  // Selects "abcd", two runs with different colours and only one background, so a change must
  // reach both runs and leave the other attribute alone.
  page.caret(0, 4);
  applyColor(*page.editor, ColorKind::text, std::nullopt, &page.recent);
  // Once its colour is gone, "cd" has no attributes and merges with the line end into "cd\n". The
  // comparison is on the exact string, so merging and attribute order count too.
  EXPECT_EQ(page.json(), QStringLiteral(R"([{"insert":"ab","attributes":{"background":"#ffff00"}},{"insert":"cd\n"}])"));
  // Clearing passes nullopt, which must not end up among the recent colours.
  EXPECT_TRUE(page.recent.colors(ColorKind::text).empty());
  applyColor(*page.editor, ColorKind::text, 0xFF00FF00u, &page.recent);
  EXPECT_EQ(page.json(), QStringLiteral(R"([{"insert":"ab","attributes":{"color":"#00ff00","background":"#ffff00"}},)"
                                        R"({"insert":"cd","attributes":{"color":"#00ff00"}},{"insert":"\n"}])"));
  EXPECT_EQ(page.recent.colors(ColorKind::text), (std::vector<app::editor::Argb>{0xFF00FF00u}));
  // A single undo has to take the new colour from both runs, though they were separate pieces of
  // text. It goes back to the cleared state, not to the first colours.
  page.editor->document()->undo();
  EXPECT_EQ(page.json(), QStringLiteral(R"([{"insert":"ab","attributes":{"background":"#ffff00"}},{"insert":"cd\n"}])"))
      << "one undo step";
}

TEST(EditorColors, GridShowsNoRecentColoursAndClearAnswersClear) {
  Page page(1600);
  page.caret(0, 5);
  page.toolbar->runEntry(14);
  ASSERT_NE(page.shownPopupButton(QStringLiteral("默认（清除颜色）")), nullptr) << "the colour grid opens";
  bool none = false;
  // Reads the text through the property system, so a label is found without knowing its class. A
  // widget without a text property gives an empty string and does not match.
  for (QWidget* w : page.popupChildren<QWidget>()) {
    if (w->property("text").toString() == QStringLiteral("暂无")) none = true;
  }
  EXPECT_TRUE(none);
  QAbstractButton* clear = page.popupButton(QStringLiteral("默认（清除颜色）"));
  ASSERT_NE(clear, nullptr);
  // Choosing "clear" is an answer like any colour, so it has to close the popup as well.
  clear->click();
  EXPECT_SOON(page.store.isEmpty());
}

TEST(EditorColors, CustomPanelStartsBlackAndReadsTheHexField) {
  // Starts without a value, so the final comparison also fails if the panel never calls back.
  std::optional<app::editor::Argb> answered;
  CustomColorPanel panel([&](std::optional<app::editor::Argb> c) { answered = c; });
  EXPECT_EQ(panel.color(), QColor(Qt::black));
  auto* hex = panel.findChild<QLineEdit*>();
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->text(), QStringLiteral("#000000"));
  hex->clear();
  // keyClicks sends one key at a time, so the panel sees "#", "#1" and "#12" in turn. The short
  // value is read as the number 0x12, which lands in blue, as if it were #000012.
  QTest::keyClicks(hex, QStringLiteral("#12"));
  EXPECT_EQ(panel.color(), QColor(0x00, 0x00, 0x12));
  QTest::keyClicks(hex, QStringLiteral("zz"));
  EXPECT_EQ(panel.color(), QColor(0x00, 0x00, 0x12)) << "letters that are no digits change nothing";
  // The field is emptied first, because typed keys are added to what it already holds.
  hex->clear();
  QTest::keyClicks(hex, QStringLiteral("#117CEE"));
  EXPECT_EQ(panel.color(), QColor(0x11, 0x7C, 0xEE));
  // The panel stands alone without a parent or layout to size it, so it takes its own hint before
  // the picture.
  panel.resize(panel.sizeHint());
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_custom_color_panel"), panel).isEmpty());
  const auto buttons = panel.findChildren<QAbstractButton*>();
  for (QAbstractButton* b : buttons) {
    if (b->text() == QStringLiteral("确定")) b->click();
  }
  // The answer adds full alpha to the typed colour: #117CEE becomes 0xFF117CEE.
  EXPECT_EQ(answered, 0xFF117CEEu);
}

// The bridge has one slot, and the editor with the focus holds it. The test moves the focus
// between two attached editors and one that is not attached, and follows the owner; then it sends
// a command through the slot to see which editor it reaches.
TEST(MenuActionBridge, SlotFollowsTheFocusedEditor) {
  MenuActionBridge bridge;  // outlives the editors
  Page page(800);
  attachMenuActionBridge(bridge, page.editor);
  auto* other = new RichTextEditor(QStringLiteral(R"([{"insert":"other\n"}])"), QString(), nullptr, &page.page);
  other->show();
  attachMenuActionBridge(bridge, other);
  // An editor given no bridge never takes its slot.
  auto* loose = new RichTextEditor(QStringLiteral(R"([{"insert":"loose\n"}])"), QString(), nullptr, &page.page);
  loose->show();
  // Keyboard focus is given only within an active window, so this comes before the first setFocus.
  page.page.activateWindow();
  loose->setFocus();
  ASSERT_TRUE(testutil::waitUntil([&] { return loose->hasFocus(); }));
  testutil::drainEvents();
  EXPECT_EQ(bridge.currentOwner(), nullptr);
  page.editor->setFocus();
  ASSERT_TRUE(testutil::waitUntil([&] { return bridge.currentOwner() != nullptr; }));
  // The owner is used just as an identity to compare; nothing is read through the pointer.
  const void* first = bridge.currentOwner();
  other->setFocus();
  // Both halves are needed: between the two editors the slot may be empty for a moment, and null
  // also differs from first.
  ASSERT_TRUE(testutil::waitUntil([&] { return bridge.currentOwner() != first && bridge.currentOwner(); }));
  // The first editor losing focus earlier did not clear the second's registration.
  const void* second = bridge.currentOwner();
  // Clears on behalf of an editor that no longer holds the slot. Without the owner check, a late
  // focus-out of the old editor would throw out the new one.
  bridge.clearHandler(first);
  EXPECT_EQ(bridge.currentOwner(), second) << "only the holder clears the slot";

  page.caret(0, 5);
  page.editor->setFocus();
  ASSERT_TRUE(testutil::waitUntil([&] { return bridge.currentOwner() == first; }));
  page.caret(0, 5);
  QTextCursor c = page.editor->textCursor();
  // "hello" is selected, so X replaces it. The removal and the insertion form one edit, and one
  // undo brings the whole text back.
  c.insertText(QStringLiteral("X"));
  EXPECT_TRUE(bridge.dispatch(QStringLiteral("undo")).result());
  EXPECT_EQ(page.json(), QStringLiteral(R"([{"insert":"hello world\n"}])"));
  // The slot belongs to the first editor by now, so the end of another attached editor must leave
  // it in place.
  delete other;
  EXPECT_EQ(bridge.currentOwner(), first);
}

TEST(EditorToolbarScreenshot, RowAt400And1200AndAnEditorWithEveryBlockKind) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    for (const int width : {400, 1200}) {
      Page page(width, R"([{"insert":"x\n"}])", b);
      // The condition is never true, so this is simply a wait of 50 ms before the picture; the
      // other waits of this form do the same.
      testutil::waitUntil([&] { return false; }, 50);
      EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_toolbar_%1_%2").arg(width).arg(theme),
                                            *page.toolbar).isEmpty());
    }
    Page doc(900,
             R"([{"insert":"标题一"},{"insert":"\n","attributes":{"header":1}},)"
             R"({"insert":"正文，"},{"insert":"加粗","attributes":{"bold":true}},{"insert":"、"},)"
             R"({"insert":"斜体","attributes":{"italic":true}},{"insert":"、"},{"insert":"下划线","attributes":{"underline":true}},)"
             R"({"insert":"、"},{"insert":"删除线","attributes":{"strike":true}},{"insert":"、"},)"
             R"({"insert":"行内代码","attributes":{"code":true}},{"insert":"、"},{"insert":"红色","attributes":{"color":"#DF2A3F"}},)"
             R"({"insert":"、"},{"insert":"背景","attributes":{"background":"#FCE75A"}},{"insert":"、"},)"
             R"({"insert":"24px","attributes":{"size":24}},{"insert":"。\n"},)"
             R"({"insert":"标题二"},{"insert":"\n","attributes":{"header":2}},)"
             R"({"insert":"标题三"},{"insert":"\n","attributes":{"header":3}},)"
             R"({"insert":"右对齐"},{"insert":"\n","attributes":{"align":"right"}},)"
             R"({"insert":"引用一"},{"insert":"\n","attributes":{"blockquote":true}},)"
             R"({"insert":"引用二"},{"insert":"\n","attributes":{"blockquote":true}},)"
             R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"ordered"}},)"
             R"({"insert":"子项"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},)"
             R"({"insert":"无序项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
             R"({"insert":"任务"},{"insert":"\n","attributes":{"list":"checked"}},)"
             R"({"insert":{"horizontal_rule":true}},)"
             R"({"insert":"let x = 1;"},{"insert":"\n","attributes":{"code-block":"js"}},)"
             R"({"insert":"行高 2 的段落","attributes":{"height":2}},{"insert":"\n"}])",
             b, 1000);
    // A few commands through the toolbar's own paths, so the restyled look shows too.
    const QTextCursor found = doc.editor->document()->find(QStringLiteral("行高"));
    // find() returns a null cursor when the text is missing, for instance after the sample
    // document above was edited.
    ASSERT_FALSE(found.isNull());
    doc.caret(found.selectionStart(), found.selectionEnd());
    // The selected words are not bold yet, so toggling turns bold on for them.
    toggleInlineStyle(*doc.editor, InlineStyle::bold);
    testutil::waitUntil([&] { return false; }, 50);
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_with_toolbar_%1").arg(theme), doc.page).isEmpty());
  }
}

TEST(EditorToolbarScreenshot, MenusAndColourGrid) {
  struct Shot {
    int entry;
    const char* name;
  } shots[] = {{4, "editor_menu_header"}, {6, "editor_menu_font_size"}, {14, "editor_menu_text_color"},
               {17, "editor_menu_alignment"}, {21, "editor_menu_line_height"}};
  for (const Shot& s : shots) {
    Page page(1200, R"([{"insert":"hello world\n"}])", Brightness::light, 640);
    // Two remembered colours fill the recent row of the colour grid, which would otherwise show
    // its "none" note. The other menus are not affected by them.
    page.recent.remember(ColorKind::text, 0xFFDF2A3F);
    page.recent.remember(ColorKind::text, 0xFF117CEE);
    page.toolbar->runEntry(s.entry);
    testutil::waitUntil([&] { return false; }, 50);
    // Tells a menu that did not open from a picture that could not be saved, and names the entry.
    EXPECT_FALSE(page.store.isEmpty()) << s.name;
    EXPECT_FALSE(testutil::saveScreenshot(QString::fromLatin1(s.name), page.page).isEmpty());
  }
  // At 400 px the row cannot show all its entries, so the overflow popup has something to list.
  Page narrow(400, R"([{"insert":"hello world\n"}])", Brightness::dark, 300);
  narrow.toolbar->openOverflow();
  testutil::waitUntil([&] { return false; }, 50);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_toolbar_overflow_dark"), narrow.page).isEmpty());
}

// Drives the menu by its row texts and keeps each list it reports. Every click reports the whole
// new selection, not just the row that changed.
TEST(StyleMultiMenu, ReportsEveryChangeAndMarksTheChoices) {
  QList<QStringList> reported;
  StyleMultiMenu menu({}, [&](const QStringList& l) { reported << l; });
  auto row = [&menu](const QString& text) -> QAbstractButton* {
    for (QAbstractButton* b : menu.findChildren<QAbstractButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  };
  // With nothing chosen, the "无" row carries the mark; it gives it up as soon as a style is
  // picked.
  EXPECT_TRUE(row(QStringLiteral("无"))->isChecked());
  row(QStringLiteral("圆角"))->click();
  row(QStringLiteral("阴影"))->click();
  // Two clicks, two reports: first {rounded}, then {rounded, shadow}, in the order they were
  // picked.
  EXPECT_EQ(reported, (QList<QStringList>{{QStringLiteral("rounded")}, {QStringLiteral("rounded"), QStringLiteral("shadow")}}));
  EXPECT_FALSE(row(QStringLiteral("无"))->isChecked());
  EXPECT_TRUE(row(QStringLiteral("阴影"))->isChecked());
  // A second click on a chosen row takes it out again and leaves the other, so {shadow} remains.
  row(QStringLiteral("圆角"))->click();
  EXPECT_EQ(reported.back(), QStringList{QStringLiteral("shadow")});
  // "无" empties the whole selection in one click and takes the mark back from the rows that had
  // it.
  row(QStringLiteral("无"))->click();
  EXPECT_EQ(reported.back(), QStringList());
  EXPECT_TRUE(row(QStringLiteral("无"))->isChecked());
  EXPECT_FALSE(row(QStringLiteral("阴影"))->isChecked());
  // Sets the choice from outside rather than by a click; the marks have to follow here as well.
  menu.setSelected({QStringLiteral("border")});
  EXPECT_TRUE(row(QStringLiteral("边框"))->isChecked());
}

TEST(StyleMultiMenuScreenshot, LightAndDark) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    QWidget host;
    setThemeBrightness(&host, brightness);
    auto* frame = new PopupPanelFrame(PopupPanelFrame::standardLook(brightness == Brightness::dark), &host);
    auto* menu = new StyleMultiMenu({QStringLiteral("rounded"), QStringLiteral("shadow")}, {}, frame);
    frame->setContent(menu);
    // The width is fixed before adjustSize(), so the height is worked out for 160 px, and the host
    // then takes the frame's final size. Another order would leave the host with a stale size.
    frame->setFixedWidth(160);
    frame->adjustSize();
    host.resize(frame->size());
    host.show();
    testutil::drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(brightness == Brightness::dark ? QStringLiteral("editor_style_menu_dark")
                                                                        : QStringLiteral("editor_style_menu_light"),
                                          host)
                     .isEmpty());
  }
}

TEST(EditorToolbarScreenshot, RowFollowsAThemeSwitch) {
  Page page(400, R"([{"insert":"big","attributes":{"size":24}},{"insert":"\n","attributes":{"header":2}}])");
  page.caret(1, 1);
  // Unlike the other dark pictures, the theme changes after the toolbar was built, so its parts
  // have to restyle themselves. The header box must keep its level 2 through the switch.
  setThemeBrightness(&page.page, Brightness::dark);
  testutil::waitUntil([&] { return false; }, 50);
  EXPECT_EQ(page.toolbar->shownHeaderLevel(), 2);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_toolbar_400_switched_dark"), *page.toolbar).isEmpty());
}

TEST(EditorToolbar, NumberingArrowOpensTheListStyleMenu) {
  Page page(1600, R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}}])");
  page.caret(1, 1);
  QAbstractButton* arrow = nullptr;
  for (QAbstractButton* b : page.toolbar->findChildren<QAbstractButton*>()) {
    // The arrow shows no text to go by, so it is found by its tooltip.
    if (b->toolTip() == QStringLiteral("编号样式")) arrow = b;
  }
  ASSERT_NE(arrow, nullptr);
  arrow->click();
  const std::vector<ListStyleCard*> cards = page.shownListStyleCards();
  // The cards come in the order western, chinese, multiLevel, and the tests pick them by index. A
  // list without a numeral attribute counts as western, which is why card 0 is marked here.
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[0]->isSelectedStyle()) << "western is current";
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_menu_list_style"), page.page).isEmpty());
  cards[1]->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return page.json().contains(QStringLiteral("chinese")); }));
}

// The cards' sample rows, as a list of each style numbers them, and the menu in both
// themes (saved for a person to look at).
TEST(ListStyleMenu, CardsShowTheirStyleOnFiveRowsOfThreeLevels) {
  // Each row is its indent and the number drawn for it. The five rows show a level counting on
  // (1.1. to 1.2.), a step down that starts afresh (1.2.1.) and the return to the top level, which
  // goes on with 2. rather than 1.
  const struct {
    const char* style;
    std::vector<std::pair<int, const char*>> rows;
  } cases[] = {
      {"western", {{0, "1."}, {1, "a."}, {1, "b."}, {2, "i."}, {0, "2."}}},
      {"chinese", {{0, "一、"}, {1, "（一）"}, {1, "（二）"}, {2, "1."}, {0, "二、"}}},
      {"multiLevel", {{0, "1."}, {1, "1.1."}, {1, "1.2."}, {2, "1.2.1."}, {0, "2."}}},
  };
  // The style number is also the card's position in the menu, so the table must keep this order.
  for (int style = 0; style < 3; ++style) {
    SCOPED_TRACE(cases[style].style);
    std::vector<std::pair<int, QString>> got;
    for (const ListStyleCard::SampleRow& r : ListStyleCard::sampleRows(style)) got.emplace_back(r.indent, r.numeral);
    std::vector<std::pair<int, QString>> want;
    for (const auto& [indent, numeral] : cases[style].rows) want.emplace_back(indent, QString::fromUtf8(numeral));
    EXPECT_EQ(got, want);
  }

  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const char* name = b == Brightness::dark ? "dark" : "light";
    SCOPED_TRACE(name);
    Page page(1600, R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}}])", b);
    page.caret(1, 1);
    for (QAbstractButton* button : page.toolbar->findChildren<QAbstractButton*>()) {
      if (button->toolTip() == QStringLiteral("编号样式")) button->click();
    }
    const std::vector<ListStyleCard*> cards = page.shownListStyleCards();
    // Exactly one popup has to be open, because the next line takes the first entry as the menu.
    // The picture is of that popup alone, without the page.
    ASSERT_EQ(page.store.entries().size(), 1u);
    QWidget* popup = page.layer->popupWidget(page.store.entries().front().popupKey);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_menu_list_style_cards_%1").arg(name), *popup).isEmpty());
  }
}

// The border moves between the faint line and the accent over 120 ms, on hover and on
// selection, turning back from where it is; stepped by the card's own clock.
TEST(ListStyleMenu, CardBorderMovesOverItsOwnClock) {
  QWidget host;
  setThemeBrightness(&host, Brightness::light);
  ListStyleCard card(0, false, &host);
  ListStyleCard chosen(1, true, &host);
  host.resize(300, 120);
  card.setGeometry(0, 0, 90, 100);
  chosen.setGeometry(100, 0, 90, 100);
  host.show();
  EXPECT_EQ(card.accentAmount(), 0);
  EXPECT_EQ(chosen.accentAmount(), 1) << "the selected card opens with its accent border";
  // Sends the hover event straight to the card, so the test does not depend on where the real
  // pointer is. sendEvent returns once the event is handled, and the clock can be read right after
  // it.
  auto hover = [](QWidget& w, QEvent::Type type) {
    QHoverEvent e(type, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), QPointF(-1, -1));
    QCoreApplication::sendEvent(&w, &e);
  };
  // The order matters: each step starts from the state the one before left, so the border goes 0,
  // 1, 0, 1, 0.
  const struct {
    const char* what;
    std::function<void()> act;
    qreal halfWay;
    qreal end;
  } steps[] = {
      {"pointer enters", [&] { hover(card, QEvent::HoverEnter); }, 0.5, 1},
      {"pointer leaves", [&] { hover(card, QEvent::HoverLeave); }, 0.5, 0},
      {"selected", [&] { card.setSelectedStyle(true); }, 0.5, 1},
      {"selection leaves", [&] { card.setSelectedStyle(false); }, 0.5, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    // The clock must have been started by the step itself; setting the time below would otherwise
    // hide a border that does not animate.
    ASSERT_EQ(card.borderClock().state(), QAbstractAnimation::Running);
    // Moves the animation to 60 of its 120 ms directly, so no real time passes and the value does
    // not depend on the speed of the machine.
    card.borderClock().setCurrentTime(ListStyleCard::kBorderMs / 2);
    EXPECT_NEAR(card.accentAmount(), s.halfWay, 0.01);
    card.borderClock().setCurrentTime(ListStyleCard::kBorderMs);
    EXPECT_EQ(card.accentAmount(), s.end);
    // Reaching the full duration stops the animation, which leaves the card ready for the next
    // step.
    EXPECT_EQ(card.borderClock().state(), QAbstractAnimation::Stopped);
  }
  // Left half way: back from there.
  hover(card, QEvent::HoverEnter);
  card.borderClock().setCurrentTime(ListStyleCard::kBorderMs / 2);
  hover(card, QEvent::HoverLeave);
  // At time 0 the new run must show 0.5, where the first was broken off. A run that began at its
  // full value would show 1 here, and the border would jump.
  card.borderClock().setCurrentTime(0);
  EXPECT_NEAR(card.accentAmount(), 0.5, 0.01);
  card.borderClock().setCurrentTime(ListStyleCard::kBorderMs);
  EXPECT_EQ(card.accentAmount(), 0);
  // Hovering the selected card keeps its border as it is.
  hover(chosen, QEvent::HoverEnter);
  EXPECT_EQ(chosen.borderClock().state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(chosen.accentAmount(), 1);
}

// A press on an item's number opens the same menu for that item's block; the chosen
// style goes to every ordered item of the block, not to the caret's block.
TEST(EditorToolbar, TappingAListNumberOpensTheListStyleMenuAtThatBlock) {
  Page page(1600, R"([{"insert":"intro\none"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                  R"({"insert":"two"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"end\n"}])");
  page.caret(0, 0);  // the caret stays in "intro"
  const QTextBlock two = page.editor->document()->findBlockByNumber(2);
  // The caret rectangle at the start of a block gives the left edge of its text. The number is
  // drawn to the left of it, so 12 px further left falls on the number.
  const QRect line = page.editor->cursorRect(QTextCursor(two));
  const QPoint numeral(line.left() - 12, line.center().y());
  QTest::mouseClick(page.editor->viewport(), Qt::LeftButton, {}, numeral);
  const std::vector<ListStyleCard*> cards = page.shownListStyleCards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[0]->isSelectedStyle());
  EXPECT_EQ(page.editor->textCursor().blockNumber(), 0) << "the press does not move the caret";
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_menu_list_style_from_number"), page.page).isEmpty());
  cards[2]->click();
  // Two matches mean that both "one" and "two" changed, though only the number of "two" was
  // pressed and the caret stood outside the list.
  ASSERT_TRUE(testutil::waitUntil([&] { return page.json().count(QStringLiteral("multiLevel")) == 2; }))
      << page.json().toStdString();

  // A press on the text of an item only moves the caret.
  QTest::mouseClick(page.editor->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 6, line.center().y()));
  testutil::drainEvents();
  EXPECT_TRUE(page.popupChildren<ListStyleCard>().empty());
  // "two" is block 2 after "intro" and "one", so this click did move the caret, unlike the one on
  // the number.
  EXPECT_EQ(page.editor->textCursor().blockNumber(), 2);
}

namespace {

// The ink of the text drawn in `area` of `image`: the bounding box of the pixels far
// from `background`.
QRect inkIn(const QImage& image, const QRect& area, QRgb background) {
  QRect ink;
  // Cutting the area to the image keeps pixel() within its valid range.
  const QRect within = area.intersected(image.rect());
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Uniting with a null rectangle gives the other one, so the first ink pixel starts the box
      // and later ones stretch it.
      if (std::abs(qGray(p) - qGray(background)) > 80) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

}  // namespace

// A list number is drawn in its item's text style, shows a rounded background while the
// pointer is over it, and opens the list-style menu on a completed tap only: a press
// alone, or a press that ends elsewhere, opens nothing and leaves the caret.
TEST(EditorToolbar, ListNumberHoverAndTapThroughTheMouse) {
  Page page(1000,
            R"([{"insert":"intro\n"},{"insert":"big","attributes":{"size":28}},{"insert":"\n","attributes":{"list":"ordered"}},)"
            R"({"insert":"small"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"end\n"}])");
  page.page.activateWindow();
  page.caret(0, 0);
  QWidget* viewport = page.editor->viewport();
  // Parks the pointer in the far corner, so the reference picture holds no hover background.
  QTest::mouseMove(viewport, QPoint(viewport->width() - 5, viewport->height() - 5));
  testutil::drainEvents();
  testutil::waitUntil([] { return false; }, 100);
  const QRect bigLine = page.editor->cursorRect(QTextCursor(page.editor->document()->findBlockByNumber(1)));
  const QRect smallLine = page.editor->cursorRect(QTextCursor(page.editor->document()->findBlockByNumber(2)));
  // The reference for everything below: ink is measured in it and the later grabs are compared
  // with it.
  const QImage plain = viewport->grab().toImage();
  const QRgb background = plain.pixel(viewport->width() - 3, 3);
  // The strip from the viewport's edge to the start of the item's text, where nothing but the
  // number is drawn.
  const QRect bigInk = inkIn(plain, QRect(0, bigLine.top(), bigLine.left(), bigLine.height()), background);
  const QRect smallInk = inkIn(plain, QRect(0, smallLine.top(), smallLine.left(), smallLine.height()), background);
  ASSERT_FALSE(bigInk.isEmpty());
  ASSERT_FALSE(smallInk.isEmpty());
  // Three halves in whole numbers: if the small number is 10 px high, the big one must exceed 15.
  // At 28 against the default 15 the ratio is nearly 1.9, which leaves room for rounding.
  EXPECT_GT(bigInk.height(), smallInk.height() * 3 / 2) << "\"1.\" in the 28 px of its item's text";
  EXPECT_LE(smallInk.right(), smallLine.left() - 4) << "right-aligned 5 px left of the text";

  // Hover: the background reaches 7 px beyond the number to either side, no further.
  const int mid = smallInk.center().y();
  const QPoint onNumber = smallInk.center();
  // The pointer's moves reach the editor through the window system: each is awaited by
  // the cursor it sets.
  QTest::mouseMove(viewport, onNumber);
  ASSERT_TRUE(testutil::waitUntil([&] { return viewport->cursor().shape() == Qt::PointingHandCursor; }));
  const QImage hovered = viewport->grab().toImage();
  testutil::saveScreenshot(QStringLiteral("editor_list_number_hover"), QPixmap::fromImage(hovered));
  // Tells whether a pixel of that row has changed since the reference, whatever its colour, so the
  // check does not depend on the shade of the background.
  auto differs = [&](const QImage& image, int x) { return image.pixel(x, mid) != plain.pixel(x, mid); };
  EXPECT_TRUE(differs(hovered, smallInk.left() - 5)) << "background left of the number";
  EXPECT_TRUE(differs(hovered, smallInk.right() + 5)) << "background right of the number";
  // The test points lie on either side of the 7 px edge: 5 px out must have changed, while 12 and
  // 13 px out must not.
  EXPECT_FALSE(differs(hovered, smallInk.left() - 12)) << "not wider than 7 px";
  EXPECT_FALSE(differs(hovered, smallInk.right() + 13));
  // Moves onto the item's text; the I-beam shows that the editor has seen the pointer leave the
  // number.
  QTest::mouseMove(viewport, QPoint(smallLine.left() + 20, mid));
  ASSERT_TRUE(testutil::waitUntil([&] { return viewport->cursor().shape() == Qt::IBeamCursor; }));
  const QImage left = viewport->grab().toImage();

  EXPECT_FALSE(differs(left, smallInk.left() - 5)) << "gone with the pointer";

  // One mouse gesture that starts with a press on the number, where it ends, and whether the menu
  // may open.
  struct Case {
    const char* name;
    std::optional<QPoint> releaseAt;  // none: no release
    bool opens;
  };
  // The case that opens the menu comes last: its popup stays open, and the check after the press
  // in a later case would find the cards.
  const Case cases[] = {
      {"press alone", std::nullopt, false},
      {"press, release on the text", QPoint(smallLine.left() + 20, mid), false},
      {"press and release on the number", onNumber, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mousePress(viewport, Qt::LeftButton, {}, onNumber);
    testutil::drainEvents();
    EXPECT_TRUE(page.popupChildren<ListStyleCard>().empty()) << "a press opens nothing";
    if (c.releaseAt) {
      QTest::mouseMove(viewport, *c.releaseAt);
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, *c.releaseAt);
      testutil::drainEvents();  // a release elsewhere opens nothing, also later
    }
    EXPECT_SOON_EQ(page.popupChildren<ListStyleCard>().size(), c.opens ? 3u : 0u);
    EXPECT_EQ(page.editor->textCursor().blockNumber(), 0) << "the caret stays";
    // Moving from the number onto the text with the button down must not select like a drag does.
    EXPECT_FALSE(page.editor->textCursor().hasSelection());
    if (!c.releaseAt) {
      // Lets go of the button left down by "press alone", far from any number, so the next case
      // starts with no button held. This late release must not open the menu either.
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
      testutil::drainEvents();
      EXPECT_TRUE(page.popupChildren<ListStyleCard>().empty());
    }
  }
}
