// The editor's command entry point (clipboard commands, image-first paste, Ctrl+V, the
// menu-command bridge) and the frame that makes the media parts: toolbar entries for
// emoji, find and attachments, the find bar and the attachment section.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/core/editor/recent_colors.h"
#include "app/core/foundation/prefs_keys.h"
#include "app/core/quota/attachment_types.h"
#include "app/core/editor/toolbar_layout.h"
#include "app/widgets/editor/attachments/attachment_section.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/menu_action_bridge.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/core/richdoc/delta_image.h"
#include "common/futures.h"
#include "support/memory_image_store.h"
#include "support/memory_prefs.h"
#include "support/png_bytes.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::widgets;
using namespace app::widgets::editor;

namespace {

// The delta is UTF-8 JSON whose last insert ends in a newline; that newline closes the block and
// does not show in toPlainText(), so "ab\n" reads back as "ab". Without a parent the caller owns
// the result: the clipboard tests hold it in a unique_ptr, while the frame tests hand it straight
// to an EditorFrame.
RichTextEditor* makeEditor(const char* delta, QWidget* parent = nullptr) {
  return new RichTextEditor(QString::fromUtf8(delta), QString(), nullptr, parent);
}

// Puts the anchor at from and the caret at to. Equal values leave a bare caret with no selection,
// which the tests use to set the insertion point.
void select(QTextEdit& editor, int from, int to) {
  QTextCursor c = editor.textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  // textCursor() returns a copy, so the moved cursor has to be set back or the editor keeps its
  // old selection.
  editor.setTextCursor(c);
}

// Runs one command through the asynchronous entry and turns event processing until its future
// finishes, so callers can check the document straight afterwards. The wait uses EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
bool run(RichTextEditor& editor, const char* command) {
  QFuture<bool> f = editor.clipboardOp(QString::fromUtf8(command));
  EXPECT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  return f.result();
}

// runEntry() takes a position in toolbarEntries(), so the position is looked up by command and the
// tests keep working when entries are reordered. A command that is not in the list gives -1.
int entryIndex(app::editor::ToolbarCommand command) {
  const auto& entries = app::editor::toolbarEntries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].command == command) return int(i);
  return -1;
}

}  // namespace

TEST(EditorClipboardOp, CommandsActOnTheSelection) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"hello world\n"}])"));
  // A known text on the clipboard makes it visible that copying without a selection leaves the
  // clipboard alone, instead of emptying it.
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));
  EXPECT_TRUE(run(*editor, "copy"));  // a caret copies nothing
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "old");
  select(*editor, 0, 5);
  EXPECT_TRUE(run(*editor, "copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});  // no HTML beside it
  // Positions 5 to 11 take in the space before "world", which is why the clipboard gets " world"
  // and "hello" stays behind without a trailing space.
  select(*editor, 5, 11);
  EXPECT_TRUE(run(*editor, "cut"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " world");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
  EXPECT_EQ(editor->toPlainText(), "hello");
  // One undo has to bring back the whole cut, and one redo has to remove it again.
  EXPECT_TRUE(run(*editor, "undo"));
  EXPECT_EQ(editor->toPlainText(), "hello world");
  EXPECT_TRUE(run(*editor, "redo"));
  EXPECT_EQ(editor->toPlainText(), "hello");
  EXPECT_TRUE(run(*editor, "selectAll"));
  EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("hello"));
  // Drops the selection left by selectAll, so indent is tried with a bare caret and must act on
  // the caret's block.
  select(*editor, 0, 0);
  EXPECT_TRUE(run(*editor, "indent"));
  // Either form of block indentation counts: an indent level or a left margin.
  EXPECT_EQ(editor->textCursor().block().blockFormat().indent() > 0 ||
                editor->textCursor().block().blockFormat().leftMargin() > 0,
            true);
  // The result says whether the entry knows the command, not whether anything changed: "copy" at a
  // bare caret returned true above, while an unknown name and an empty one return false.
  EXPECT_FALSE(run(*editor, "bold"));
  EXPECT_FALSE(run(*editor, ""));
}

TEST(EditorClipboardOp, PasteTriesTheImageFirstThenPastesPlainText) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"ab\n"}])"));
  int imageTries = 0;
  bool imageTaken = false;
  // The stub reads imageTaken by reference at each call, so the test can change the answer between
  // two pastes without setting a new callback.
  editor->setImagePaste([&](const QString&) {
    ++imageTries;
    return vorlenta::futures::readyFuture(imageTaken);
  });
  // The clipboard takes ownership of the mime data in setMimeData(), so it is not deleted here. It
  // carries text and HTML with different words, so the result shows which of the two was pasted.
  auto* mime = new QMimeData;
  mime->setText(QStringLiteral("text"));
  mime->setHtml(QStringLiteral("<b>rich</b>"));
  QGuiApplication::clipboard()->setMimeData(mime);
  // The caret stands between "a" and "b", so pasting "text" gives "atextb".
  select(*editor, 1, 1);
  EXPECT_TRUE(run(*editor, "paste"));
  EXPECT_EQ(editor->toPlainText(), "atextb");  // the plain text, never the HTML
  EXPECT_EQ(imageTries, 1);

  // The clipboard still holds the same text; only the image stage's answer differs. An unchanged
  // document together with a second try shows that a true answer ends the paste.
  imageTaken = true;
  EXPECT_TRUE(run(*editor, "paste"));
  EXPECT_EQ(editor->toPlainText(), "atextb");  // the image stage took it: no text
  EXPECT_EQ(imageTries, 2);
}

TEST(EditorClipboardOp, AReadOnlyViewCopiesButIsNeverEdited) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"seen\n"}])"));
  editor->setReadOnly(true);
  int imageTries = 0;
  // This stub would claim the picture, so a count of zero shows that a read-only paste stops
  // before the image stage is asked.
  editor->setImagePaste([&](const QString&) {
    ++imageTries;
    return vorlenta::futures::readyFuture(true);
  });
  QGuiApplication::clipboard()->setText(QStringLiteral("X"));
  // The whole text is selected, so a cut or paste that got through would visibly replace "seen".
  select(*editor, 0, 4);
  // These commands still return true in a read-only view: they are known commands that change
  // nothing, unlike an unknown name, which returns false.
  for (const char* command : {"paste", "cut", "indent", "unindent", "undo", "redo"}) {
    EXPECT_TRUE(run(*editor, command)) << command;
  }
  EXPECT_EQ(imageTries, 0);
  EXPECT_EQ(editor->toPlainText(), "seen");
  EXPECT_TRUE(run(*editor, "copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "seen");
}

TEST(EditorClipboardOp, CtrlVAndTheMenuBridgeGoThroughTheOneEntry) {
  MenuActionBridge bridge;  // outlives the editor
  QWidget window;
  RichTextEditor* editor = makeEditor(R"([{"insert":"ab\n"}])", &window);
  window.resize(400, 300);
  editor->resize(400, 300);
  window.show();
  editor->setFocus();
  // The key click and the later attach both depend on the editor having the focus, so the test
  // stops here if it never arrives.
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->hasFocus(); }));
  int imageTries = 0;
  // Answering false lets every paste go on to the text, while the counter shows how often the
  // shared entry was used.
  editor->setImagePaste([&](const QString&) {
    ++imageTries;
    return vorlenta::futures::readyFuture(false);
  });
  QGuiApplication::clipboard()->setText(QStringLiteral("X"));
  select(*editor, 2, 2);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  // The text goes in once the picture attempt has answered, in a later turn.
  EXPECT_SOON_EQ(editor->toPlainText(), "abX");
  testutil::drainEvents();  // a second paste would come in these turns
  EXPECT_EQ(imageTries, 1);
  EXPECT_EQ(editor->toPlainText(), "abX");  // pasted once, not twice

  // Attached while it already has the focus: it takes the slot at once.
  attachMenuActionBridge(bridge, editor);
  EXPECT_NE(bridge.currentOwner(), nullptr);
  // The bridge passes the command to the current owner. The caret is still behind the first "X",
  // so this paste gives "abXX", and the counter moving to 2 shows that the menu takes the same
  // path as the key.
  QFuture<bool> viaMenu = bridge.dispatch(QStringLiteral("paste"));
  ASSERT_TRUE(testutil::waitUntil([&] { return viaMenu.isFinished(); }));
  EXPECT_TRUE(viaMenu.result());
  EXPECT_EQ(imageTries, 2);
  EXPECT_EQ(editor->toPlainText(), "abXX");

  // Shift+Insert, the other paste key, takes the same entry (never the toolkit's own
  // paste, which reads the clipboard at once).
  QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_SOON_EQ(editor->toPlainText(), "abXXX");
  EXPECT_EQ(imageTries, 3);
}

TEST(EditorFrameParts, FrameMakesTheMediaPartsAndWiresTheToolbar) {
  QWidget page;
  page.resize(900, 600);
  AnchoredPopupStore store;
  app::emoji::RecentEmojiStore recent(nullptr);
  EditorFrameServices services;
  services.popups = &store;
  services.recentEmojis = &recent;
  services.attachments = QList<app::media::AttachmentItem>{
      app::media::AttachmentItem("loc", "plan.pdf", "application/pdf", 2048, 0)};
  // Supplies the attachment's bytes in memory, which lets the frame fill in the item's data URI
  // without any real storage.
  services.attachmentServices.readBytes = [](const QString&) {
    return vorlenta::futures::readyFuture(std::optional<QByteArray>(QByteArray("pdf")));
  };
  int picks = 0;
  // Answers with an empty path, as when no file is chosen, so the test only counts that the dialog
  // was asked for and no attachment is added.
  services.attachmentServices.pickFile = [&](QWidget*, const QList<FileTypeGroup>&) {
    ++picks;
    return vorlenta::futures::readyFuture(QString());
  };
  // The services are moved into the frame, so every field has to be set before this line.
  auto* frame = new EditorFrame(makeEditor(R"([{"insert":"find me, find me\n"}])"), std::move(services), &page);
  frame->setGeometry(page.rect());
  // The popup layer draws what is put into the store, and it shares that store with the frame; the
  // emoji picker is later looked up under the page. The page owns it as a child.
  auto* layer = new AnchoredPopupLayer(&store, &page);
  (void)layer;
  page.show();
  testutil::drainEvents();

  ASSERT_NE(frame->toolbar(), nullptr);
  ASSERT_NE(frame->media(), nullptr);
  ASSERT_NE(frame->findBar(), nullptr);
  ASSERT_NE(frame->imageToolbar(), nullptr);
  EXPECT_EQ(frame->imagePaste(), nullptr);  // no image store given
  ASSERT_NE(frame->attachmentSection(), nullptr);
  EXPECT_TRUE(frame->attachmentSection()->isVisible());
  ASSERT_EQ(frame->attachmentSection()->chips().size(), 1);
  EXPECT_TRUE(frame->attachments()->items()[0].dataUri());  // loaded at opening
  EXPECT_GT(frame->reservedAttachmentHeight(), 0);
  // The editor must end above the section, so the two never overlap.
  EXPECT_LT(frame->editor()->geometry().bottom(), frame->attachmentSection()->geometry().top());

  // "查找替换" opens the find bar; its close button shuts it.
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::find));
  EXPECT_TRUE(frame->isFindBarOpen());
  EXPECT_TRUE(frame->findBar()->isVisible());
  // The text holds "find" twice. The counter reads "0/2" because both matches are counted but none
  // has been stepped to yet.
  frame->findBar()->queryField()->setText(QStringLiteral("find"));
  EXPECT_SOON_EQ(frame->findBar()->counter()->text(), "0/2");
  // The signal is emitted directly in place of a click. The next line checks without waiting, so
  // the frame has to close the bar within the emit.
  emit frame->findBar()->closeRequested();
  EXPECT_FALSE(frame->isFindBarOpen());

  // "插入附件" opens the file dialog.
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::attachment));
  EXPECT_SOON_EQ(picks, 1);

  // "插入表情" opens the picker at the button, without "清除"; a pick goes in at the caret.
  select(*frame->editor(), 4, 4);
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::emoji), frame->toolbar()->moreButton());
  EmojiPickerBody* body = nullptr;
  // The picker opens in a later turn, so the condition stores the body in passing and ends the
  // wait once there is one.
  ASSERT_TRUE(testutil::waitUntil([&] { return (body = openEmojiPickerBody(&page)) != nullptr; }))
      << "the emoji picker opens";
  EXPECT_EQ(body->clearButton(), nullptr);
  EXPECT_FALSE(testutil::saveScreenshot("editor_frame_parts_emoji", page).isEmpty());
  body->pickEmoji(QStringLiteral("🎉"));
  ASSERT_TRUE(testutil::waitUntil([&] { return frame->editor()->toPlainText().startsWith("find🎉"); }));
  // A pick is also remembered in the store given through the services, not just inserted.
  EXPECT_EQ(recent.items(), QStringList{QStringLiteral("🎉")});
}

TEST(EditorFrameParts, AnEmptyAttachmentListShowsNoSectionUntilAFileIsAdded) {
  // addFile() works from a path, so the test needs a real file; the temporary directory removes it
  // at the end.
  QTemporaryDir dir;
  const QString path = dir.filePath("note.txt");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("note");
  // Closing flushes the buffered bytes, so the file is complete before it is attached.
  file.close();
  QWidget page;
  page.resize(700, 500);
  AnchoredPopupStore store;
  EditorFrameServices services;
  services.popups = &store;
  // An empty list still makes a section, which stays hidden until there is something to show.
  services.attachments = QList<app::media::AttachmentItem>();
  services.attachmentServices.allows = [](const QString&) { return true; };
  services.attachmentServices.allowedExtensions = [] { return QStringList{"txt"}; };
  auto* frame = new EditorFrame(makeEditor(R"([{"insert":"text\n"}])"), std::move(services), &page);
  frame->setGeometry(page.rect());
  page.show();
  ASSERT_NE(frame->attachmentSection(), nullptr);
  EXPECT_FALSE(frame->attachmentSection()->isVisible());
  // QRect::bottom() is the top plus the height minus one, so an editor reaching the end of a
  // 500-pixel page reports 499. No room is kept for the hidden section.
  EXPECT_SOON_EQ(frame->editor()->geometry().bottom(), page.height() - 1);

  QList<app::media::AttachmentItem> reported;
  // Connected before the file is added, so the change report cannot be missed.
  QObject::connect(frame->attachments(), &EditorAttachments::attachmentsChanged,
                   [&](const QList<app::media::AttachmentItem>& items) { reported = items; });
  QFuture<void> added = frame->attachments()->addFile(path);
  ASSERT_TRUE(testutil::waitUntil([&] { return added.isFinished() && frame->attachmentSection()->isVisible(); }));
  ASSERT_TRUE(testutil::waitUntil([&] { return !reported.isEmpty(); })) << "the new list is reported";
  ASSERT_EQ(reported.size(), 1);
  EXPECT_EQ(reported[0].name(), "note.txt");
  // The editor gives the section its room with the frame's next layout.
  EXPECT_SOON(frame->editor()->geometry().bottom() < frame->attachmentSection()->geometry().top());
}


// The frame works with exactly the engine services it is given: the recent colours
// reach the toolbar's grids, the editor takes the given menu-command slot, and the
// attachment rules come from the given types unless the attachment services bring
// their own. Without them: no recent row, no slot, and no type known.
TEST(EditorFrameParts, TheEngineServicesReachTheToolbarTheMenuSlotAndTheAttachmentRules) {
  QTemporaryDir dir;
  // Returns the full path. The QFile is closed when the lambda ends, so the content is on disk
  // before the caller uses the path.
  auto writeFile = [&](const QString& name) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return file.fileName();
  };
  MenuActionBridge bridge;  // outlives the editors
  testutil::MemoryPrefs prefs;  // holding only the cached server list of attachment types
  // The cache names pdf and md but not exe, which gives the test one accepted and one refused
  // file.
  prefs.values.insert(QLatin1String(app::prefs_keys::kAttachmentTypes),
                      QStringLiteral(R"([{"ext":"pdf","category":"doc"},{"ext":"md","category":"doc"}])"));
  app::quota::AttachmentTypesController types(prefs);

  // The bridge and the types are shared by both passes; the rest is built anew. The second pass
  // expects an empty slot, so the first pass's editor must have given it up when it was destroyed.
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "services given" : "no services");
    app::editor::RecentColors recent(nullptr);
    // Black is there beforehand, so the pass without services can show that the list stays exactly
    // as it was.
    recent.remember(app::editor::ColorKind::text, 0xFF000000u);
    QWidget page;
    page.resize(1600, 500);
    AnchoredPopupStore store;
    EditorFrameServices services;
    services.popups = &store;
    services.attachments = QList<app::media::AttachmentItem>();
    // One entry per dialog call, so a call without groups can be told from no call at all.
    QList<QList<FileTypeGroup>> offered;
    services.attachmentServices.pickFile = [&](QWidget*, const QList<FileTypeGroup>& groups) {
      offered.append(groups);
      return vorlenta::futures::readyFuture(QString());
    };
    QStringList hints;
    services.attachmentServices.hint = [&](QWidget*, const QString& message) { hints.append(message); };
    if (given) services.app = EditorAppServices{&recent, &bridge, &types};
    auto* frame = new EditorFrame(makeEditor(R"([{"insert":"colour me\n"}])"), std::move(services), &page);
    frame->setGeometry(page.rect());
    new AnchoredPopupLayer(&store, &page);
    page.show();
    // A widget only gets the keyboard focus in an active window, and the slot check below depends
    // on that focus.
    page.activateWindow();
    testutil::drainEvents();

    // A picked colour lands in the given list.
    select(*frame->editor(), 0, 6);
    frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::textColor));
    QAbstractButton* red = nullptr;
    bool noRecentRow = false;
    // Each poll scans all the page's widgets and does not stop at the red swatch, so the "暂无"
    // placeholder is found wherever it comes in the order. Reading the "text" property avoids
    // depending on the placeholder's widget type.
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (QWidget* w : page.findChildren<QWidget*>()) {
        if (w->property("text").toString() == QStringLiteral("暂无")) noRecentRow = true;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->toolTip() == QStringLiteral("#DF2A3F") && !red) red = b;
      }
      return red != nullptr;
    })) << "the colour grid opens";
    EXPECT_EQ(noRecentRow, !given) << "the grid shows the given list's colours";
    red->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return frame->toolbar()->shownColors().text == 0xFFDF2A3Fu; }));
    // The newest colour comes first, so red goes ahead of black. Without the given list the pick
    // still colours the text, but this list keeps only black.
    EXPECT_EQ(recent.colors(app::editor::ColorKind::text),
              given ? (std::vector<app::editor::Argb>{0xFFDF2A3Fu, 0xFF000000u})
                    : (std::vector<app::editor::Argb>{0xFF000000u}));

    // The focused editor holds the slot only when a bridge was given.
    frame->editor()->setFocus();
    ASSERT_TRUE(testutil::waitUntil([&] { return frame->editor()->hasFocus(); }));
    testutil::drainEvents();  // without a bridge nothing takes the slot, also later
    EXPECT_SOON_EQ(bridge.currentOwner() != nullptr, given);

    // The attachment rules: the given types, or none known.
    QFuture<void> picked = frame->attachments()->pickAttachment();
    ASSERT_TRUE(testutil::waitUntil([&] { return picked.isFinished(); }));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].isEmpty(), !given) << "no groups: the dialog offers all files";
    for (const char* name : {"plan.pdf", "setup.exe"}) {
      QFuture<void> added = frame->attachments()->addFile(writeFile(QString::fromLatin1(name)));
      ASSERT_TRUE(testutil::waitUntil([&] { return added.isFinished(); }));
    }
    // With the types given, only the exe is refused, and the hint lists md before pdf although the
    // cache has them the other way round. Without them both files are refused and the supported
    // list reads "无".
    const QStringList expected =
        given ? QStringList{"不支持的文件类型：.exe\n支持的格式：md/pdf"}
              : QStringList{"不支持的文件类型：.pdf\n支持的格式：无", "不支持的文件类型：.exe\n支持的格式：无"};
    EXPECT_EQ(hints, expected);
    EXPECT_EQ(frame->attachments()->items().size(), given ? 1 : 0);
  }
}

TEST(EditorFrameParts, CtrlVPastesTheClipboardPictureThroughTheFrameOtherwiseText) {
  QWidget page;
  page.resize(700, 500);
  auto images = std::make_shared<testutil::MemoryImageStore>();
  // An empty optional means there is no picture. The reader below returns its current value, so
  // setting it later switches the next paste from text to picture.
  std::optional<QByteArray> picture;
  EditorFrameServices services;
  services.images = images;
  services.readClipboardPng = [&] { return QtFuture::makeReadyFuture(picture); };
  auto* frame = new EditorFrame(makeEditor(R"([{"insert":"ab\n"}])"), std::move(services), &page);
  frame->setGeometry(page.rect());
  page.show();
  ASSERT_NE(frame->imagePaste(), nullptr);
  ASSERT_NE(frame->imagePicker(), nullptr);
  RichTextEditor* editor = frame->editor();
  // This text stays on the clipboard for both pastes, so the second one shows that a picture wins
  // over text that is also there.
  QGuiApplication::clipboard()->setText(QStringLiteral("T"));

  select(*editor, 1, 1);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->toPlainText() == "aTb"; }));
  EXPECT_TRUE(images->stored.isEmpty());

  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  picture = toPngBytes(red);
  // Puts the caret back between "a" and the pasted "T", so the picture must land before the "T".
  select(*editor, 1, 1);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  // Qt's text document stands an inline image in for one U+FFFC character, which is how the
  // picture shows up in the plain text.
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->toPlainText().contains(QChar(0xFFFC)); }));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("Tb"));  // no text as well
  EXPECT_EQ(images->stored.size(), 1);
}
