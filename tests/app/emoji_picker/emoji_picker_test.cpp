// The picker panel (tabs, recent list, preview and "随机", "清除"), its dialog and
// anchored forms with their answers, the editor's insertion, and screenshots.
#include "app/widgets/editor/emoji_picker/emoji_picker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/editor/emoji/emoji_table.h"
#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/editor_emoji.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "common/clock.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::widgets;
using namespace app::widgets::editor;
using app::emoji::RecentEmojiStore;

namespace {

// Drives the emoji panel by clicks on its tabs, cells and buttons and checks the picks that come
// out. The first tests build the panel alone and catch its picked signal. The next ones open it
// through showEmojiPicker, as a dialog or at an anchor, and read a future whose result is empty
// when the panel closes without a pick. The editor tests check where the emoji lands in the text,
// and the last test takes pictures. Opening, layout and closing may need further turns of the
// event loop, so these tests wait for a state before they rely on it.
int tabIndex(const char* key) {
  for (std::size_t i = 0; i < kEmojiTabs.size(); ++i)
    if (QLatin1String(kEmojiTabs[i].key) == QLatin1String(key)) return int(i);
  return -1;
}

// The index is not checked, so it must stay below the category's size. The length is passed along
// because a string_view need not end in a zero byte.
QString emotionAt(int i) {
  const std::string_view e = app::emoji::emojisOfCategory("emotion")[std::size_t(i)];
  return QString::fromUtf8(e.data(), qsizetype(e.size()));
}

// Uses the geometry for the grid's present width, so the grid must have its final size before a
// test asks for a cell.
QPoint cellCentre(EmojiGrid* grid, int index) { return grid->geometryForWidth().cellRect(index).center().toPoint(); }

// A themed page with a small anchor near its top right corner and a popup layer that shows the
// store's entries. For the default 900 px width the anchor starts at x = 840.
struct Window {
  explicit Window(QSize size = {900, 700}, Brightness brightness = Brightness::light) {
    setThemeBrightness(&page, brightness);
    page.resize(size);
    anchor = new QWidget(&page);
    anchor->setGeometry(size.width() - 60, 20, 32, 32);
    layer = new AnchoredPopupLayer(&store, &page);
    page.show();
    testutil::drainEvents();
  }
  QWidget page;
  QWidget* anchor = nullptr;
  AnchoredPopupStore store;
  AnchoredPopupLayer* layer = nullptr;
};

}  // namespace

TEST(EmojiPickerBody, StartsOnEmotionAndSwitchesTabs) {
  RecentEmojiStore recent(nullptr);
  EmojiPickerBody body(&recent, std::nullopt, true);
  body.resize(460, 420);
  body.show();
  EXPECT_EQ(body.currentTab(), "emotion");
  EXPECT_TRUE(body.tabButton(tabIndex("emotion"))->isChecked());
  EXPECT_EQ(body.grid()->emojis().size(), qsizetype(app::emoji::emojisOfCategory("emotion").size()));
  EXPECT_EQ(body.grid()->emojis().first(), "😀");

  QTest::mouseClick(body.tabButton(tabIndex("animal")), Qt::LeftButton);
  EXPECT_EQ(body.currentTab(), "animal");
  // The tabs exclude each other: checking one must uncheck the one before.
  EXPECT_FALSE(body.tabButton(tabIndex("emotion"))->isChecked());
  EXPECT_EQ(body.grid()->emojis().size(), qsizetype(app::emoji::emojisOfCategory("animal").size()));

  // A fresh installation has no recent emojis.
  QTest::mouseClick(body.tabButton(tabIndex("recent")), Qt::LeftButton);
  EXPECT_FALSE(body.showsGrid());
  EXPECT_EQ(body.emptyCaption()->text(), "暂无最近使用");
  EXPECT_TRUE(body.emptyCaption()->isVisible());
}

// Two panels share one store, one after the other. The first is destroyed before the second is
// built, so the pick can reach the second only through the store.
TEST(EmojiPickerBody, APickIsReportedAndComesFirstInRecentNextTime) {
  RecentEmojiStore recent(nullptr);
  // An older entry, so that the check at the end can tell the order of the list and not just its
  // content.
  recent.use(QStringLiteral("🐶"));
  std::vector<EmojiPick> picks;
  {
    EmojiPickerBody body(&recent, std::nullopt, false);
    QObject::connect(&body, &EmojiPickerBody::picked, [&](const EmojiPick& p) { picks.push_back(p); });
    body.resize(460, 420);
    body.show();
    testutil::drainEvents();
    QTest::mouseClick(body.grid(), Qt::LeftButton, {}, cellCentre(body.grid(), 3));
    // A press in the gap between two cells picks nothing.
    const QRectF cell = body.grid()->geometryForWidth().cellRect(0);
    // With a grid 460 px wide, cell 0 spans x = 12 to 52 and cell 1 starts at 56, so the press at
    // x = 54 falls between them.
    QTest::mouseClick(body.grid(), Qt::LeftButton, {}, QPoint(int(cell.right()) + 2, int(cell.center().y())));
  }
  const QString third = emotionAt(3);
  // One pick from two clicks: the press in the gap reported nothing. This must hold before
  // picks[0] is read.
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], (EmojiPick{third, false}));

  EmojiPickerBody next(&recent, std::nullopt, false);
  EXPECT_EQ(next.currentTab(), "emotion");  // every opening starts there
  next.setCurrentTab(QStringLiteral("recent"));
  EXPECT_TRUE(next.showsGrid());
  EXPECT_EQ(next.grid()->emojis(), (QStringList{third, QStringLiteral("🐶")}));
}

// The random emoji depends on the clock's reading, so a manual clock makes each draw repeatable.
// The readings used are 24579 ms and, one step later, 24580 ms.
TEST(EmojiPickerBody, PreviewWaitsForRandomAndClearAnswersNone) {
  vorlenta::ManualClock clock(3511LL * 7 + 2);
  std::vector<EmojiPick> picks;
  EmojiPickerBody body(nullptr, std::nullopt, true, nullptr, &clock);
  QObject::connect(&body, &EmojiPickerBody::picked, [&](const EmojiPick& p) { picks.push_back(p); });
  body.resize(460, 420);
  body.show();
  EXPECT_EQ(body.previewCell()->width(), 40);

  // Nothing has been drawn yet, so the preview cell is empty and a click on it must not report a
  // pick.
  QTest::mouseClick(body.previewCell(), Qt::LeftButton);
  EXPECT_TRUE(picks.empty());
  EXPECT_FALSE(body.preview());

  QTest::mouseClick(body.randomButton(), Qt::LeftButton);
  EXPECT_EQ(body.preview(), QStringLiteral("😄"));
  // Without this step both draws would read the same time and give the same emoji.
  clock.advanceMs(1);
  QTest::mouseClick(body.randomButton(), Qt::LeftButton);
  EXPECT_EQ(body.preview(), app::emoji::randomEmojiAt(3511LL * 7 + 3));
  EXPECT_NE(body.preview(), QStringLiteral("😄"));
  // Once filled, the preview cell acts like a grid cell: a click reports the emoji it shows as an
  // ordinary pick.
  QTest::mouseClick(body.previewCell(), Qt::LeftButton);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], (EmojiPick{app::emoji::randomEmojiAt(3511LL * 7 + 3), false}));

  ASSERT_NE(body.clearButton(), nullptr);
  QTest::mouseClick(body.clearButton(), Qt::LeftButton);
  ASSERT_EQ(picks.size(), 2u);
  // Clearing is an answer of its own: no emoji, but the flag set. That keeps it apart from closing
  // the panel, which gives no pick at all.
  EXPECT_EQ(picks[1], (EmojiPick{std::nullopt, true}));

  // The width comes in through the constructor and this panel is never resized, so the preview
  // cell follows from it: (300 − 60) / 10 = 24.
  EmojiPickerBody withoutClear(nullptr, 300.0, false);
  EXPECT_EQ(withoutClear.clearButton(), nullptr);
  EXPECT_EQ(withoutClear.previewCell()->width(), 24);
}

// Without a popup store the picker opens as a dialog on the page. Both ways out are tried in turn:
// a pick, then a press beside the panel.
TEST(EmojiPicker, DialogAnswersThePickOrNothing) {
  Window window;
  RecentEmojiStore recent(nullptr);
  QFuture<std::optional<EmojiPick>> first = showEmojiPicker(&window.page, nullptr, &recent);
  EmojiPickerBody* body = openEmojiPickerBody(&window.page);
  ASSERT_NE(body, nullptr);
  // The panel's parts get their sizes with its layout.
  EXPECT_SOON_EQ(body->width(), 460);
  EXPECT_SOON_EQ(body->previewCell()->width(), 40);
  ASSERT_NE(body->clearButton(), nullptr);  // others' pickers show it unless they ask otherwise
  QTest::mouseClick(body->grid(), Qt::LeftButton, {}, cellCentre(body->grid(), 0));
  // The wait keeps the event loop running. Calling result() on an unfinished future would block
  // this thread, and with it the events that deliver the answer.
  ASSERT_TRUE(testutil::waitUntil([&] { return first.isFinished(); }));
  ASSERT_TRUE(first.result().has_value());
  EXPECT_EQ(first.result()->emoji, QStringLiteral("😀"));
  // The first panel must be gone before the second opens, or the search for the open panel could
  // find the old one.
  ASSERT_TRUE(testutil::waitUntil([&] { return openEmojiPickerBody(&window.page) == nullptr; }));

  // A press outside the panel closes it without an answer.
  QFuture<std::optional<EmojiPick>> second = showEmojiPicker(&window.page, nullptr, &recent);
  ASSERT_NE(openEmojiPickerBody(&window.page), nullptr);
  // Climbs from the panel to the overlay around it, since the press has to land on the overlay
  // itself and not on the panel.
  QWidget* overlay = openEmojiPickerBody(&window.page)->parentWidget();
  while (overlay && !qobject_cast<ModalOverlay*>(overlay)) overlay = overlay->parentWidget();
  ASSERT_NE(overlay, nullptr);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(testutil::waitUntil([&] { return second.isFinished(); }));
  EXPECT_FALSE(second.result().has_value());
}

TEST(EmojiPicker, AnchoredPanelFollowsTheWindowSize) {
  struct Case {
    QSize window;
    QSize panel;
  };
  // Each window reaches a different bound. The height is 0.7 × the window's less 32: 1000 gives
  // 668, cut to 400, and 400 gives 248, raised to 260. The width is the window's less 64: 300
  // gives 236, raised to 280.
  for (const Case& c : {Case{{900, 1000}, {460, 400}}, Case{{900, 400}, {460, 260}}, Case{{300, 700}, {280, 400}}}) {
    Window window(c.window);
    RecentEmojiStore recent(nullptr);
    QFuture<std::optional<EmojiPick>> shown =
        showEmojiPicker(&window.page, &window.store, &recent, {window.anchor, true, false});
    // The entry comes in a later turn; the layer builds the panel and sizes it after it.
    ASSERT_TRUE(testutil::waitUntil([&] { return !window.store.entries().isEmpty(); }));
    ASSERT_EQ(window.store.entries().size(), 1);
    EmojiPickerBody* body = nullptr;
    // The condition also stores the pointer, so the panel that ended the wait is the one checked
    // below.
    ASSERT_TRUE(testutil::waitUntil([&] { return (body = openEmojiPickerBody(&window.page)) != nullptr; }));
    EXPECT_SOON_EQ(body->size(), c.panel) << c.window.width() << "x" << c.window.height();
    EXPECT_EQ(body->clearButton(), nullptr);
    // Closing the popup from outside answers nothing.
    window.store.clear();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown.isFinished(); }));
    EXPECT_FALSE(shown.result().has_value());
  }
}

TEST(EditorEmoji, GoesInAtTheSelectionExtentAndKeepsTheText) {
  struct Case {
    int anchor;
    int position;
    const char* text;
  };
  // The emoji goes in at the cursor's position, not at its anchor, and replaces nothing. The first
  // two cases select the same three letters in opposite directions and so differ only in that.
  const Case cases[] = {
      {0, 3, "abc😀 def"},  // forward range: after it
      {3, 0, "😀abc def"},  // backward range: the extent is its start
      {5, 5, "abc d😀ef"},  // caret
  };
  for (const Case& c : cases) {
    RichTextEditor editor(QStringLiteral(R"([{"insert":"abc def\n"}])"), QString());
    QTextCursor selection = editor.textCursor();
    // The order matters: the first call moves both ends of the selection, the second only the
    // position and leaves the anchor behind.
    selection.setPosition(c.anchor);
    selection.setPosition(c.position, QTextCursor::KeepAnchor);
    editor.setTextCursor(selection);
    insertEmojiAtCursor(editor, selection, QStringLiteral("😀"));
    EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(c.text)) << c.anchor << "-" << c.position;
    // A single undo must bring the old text back, so the insertion may not be split into several
    // steps.
    editor.document()->undo();
    EXPECT_EQ(editor.toPlainText(), "abc def");  // one undo step
  }
}

TEST(EditorEmoji, ToolbarEntryInsertsThePickAtTheCaretTakenBeforeOpening) {
  Window window;
  auto* editor = new RichTextEditor(QStringLiteral(R"([{"insert":"hello\n"}])"), QString(), nullptr, &window.page);
  editor->setGeometry(0, 60, 600, 300);
  editor->show();
  QTextCursor caret = editor->textCursor();
  caret.setPosition(2);
  editor->setTextCursor(caret);
  RecentEmojiStore recent(nullptr);
  // The caret is noted during this call, at position 2, and not when the pick arrives.
  QFuture<bool> done = insertEmojiFromPicker(editor, window.anchor, &window.store, &recent);
  EmojiPickerBody* body = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (body = openEmojiPickerBody(&window.page)) != nullptr; }))
      << "the picker opens at the anchor";
  EXPECT_EQ(body->clearButton(), nullptr);  // the editor's picker has no "清除"
  // The caret moves while the picker is open; the pick goes where it was.
  caret.setPosition(5);
  editor->setTextCursor(caret);
  QTest::mouseClick(body->grid(), Qt::LeftButton, {}, cellCentre(body->grid(), 0));
  ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
  EXPECT_TRUE(done.result());
  // Had the caret been read at the time of the pick, the emoji would stand at position 5, after
  // "hello".
  EXPECT_EQ(editor->toPlainText(), "he😀llo");
  EXPECT_EQ(recent.items(), QStringList{QStringLiteral("😀")});
}

TEST(EmojiPickerScreenshot, PanelsLightAndDark) {
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    const bool dark = brightness == Brightness::dark;
    Window window({700, 560}, brightness);
    RecentEmojiStore recent(nullptr);
    // Each use puts its emoji in front, so the recent tab lists these from last to first and
    // starts with 😂.
    for (const char* e : {"🎉", "👍", "🐱", "❤️", "😂"}) recent.use(QString::fromUtf8(e));
    vorlenta::ManualClock clock(3511LL * 3 + 2);
    showEmojiPicker(&window.page, nullptr, &recent);
    EmojiPickerBody* body = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (body = openEmojiPickerBody(&window.page)) != nullptr; }));
    testutil::drainEvents();  // drawn for the picture
    QTest::mouseClick(body->randomButton(), Qt::LeftButton);
    testutil::drainEvents();
    // Only that a picture was written is checked; how it looks is left to a person.
    EXPECT_FALSE(testutil::saveScreenshot(dark ? "emoji_picker_dialog_dark" : "emoji_picker_dialog_light", window.page)
                     .isEmpty());
    body->setCurrentTab(QStringLiteral("recent"));
    testutil::drainEvents();
    EXPECT_FALSE(
        testutil::saveScreenshot(dark ? "emoji_picker_recent_dark" : "emoji_picker_recent_light", window.page).isEmpty());
  }
  Window narrow({320, 420});
  // A window of 320 × 420 gives a panel near its lower bounds: 256 is raised to 280 wide, and 0.7
  // × 420 − 32 = 262 high. There is no recent store here, so the recent tab is also shown without
  // one.
  showEmojiPicker(&narrow.page, &narrow.store, nullptr, {narrow.anchor, true, true});
  ASSERT_TRUE(testutil::waitUntil([&] { return openEmojiPickerBody(&narrow.page) != nullptr; }));
  testutil::drainEvents();  // laid out and drawn for the picture
  openEmojiPickerBody(&narrow.page)->setCurrentTab(QStringLiteral("recent"));
  testutil::drainEvents();
  EXPECT_FALSE(testutil::saveScreenshot("emoji_picker_anchored_narrow", narrow.page).isEmpty());
}
