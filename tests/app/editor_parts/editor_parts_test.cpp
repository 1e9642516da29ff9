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
#include "support/png_bytes.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::widgets;
using namespace app::widgets::editor;

namespace {

RichTextEditor* makeEditor(const char* delta, QWidget* parent = nullptr) {
  return new RichTextEditor(QString::fromUtf8(delta), QString(), nullptr, parent);
}

void select(QTextEdit& editor, int from, int to) {
  QTextCursor c = editor.textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  editor.setTextCursor(c);
}

bool run(RichTextEditor& editor, const char* command) {
  QFuture<bool> f = editor.clipboardOp(QString::fromUtf8(command));
  EXPECT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  return f.result();
}

int entryIndex(app::editor::ToolbarCommand command) {
  const auto& entries = app::editor::toolbarEntries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].command == command) return int(i);
  return -1;
}

}  // namespace

TEST(EditorClipboardOp, CommandsActOnTheSelection) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"hello world\n"}])"));
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));
  EXPECT_TRUE(run(*editor, "copy"));  // a caret copies nothing
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "old");
  select(*editor, 0, 5);
  EXPECT_TRUE(run(*editor, "copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});  // no HTML beside it
  select(*editor, 5, 11);
  EXPECT_TRUE(run(*editor, "cut"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " world");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
  EXPECT_EQ(editor->toPlainText(), "hello\n");
  EXPECT_TRUE(run(*editor, "undo"));
  EXPECT_EQ(editor->toPlainText(), "hello world\n");
  EXPECT_TRUE(run(*editor, "redo"));
  EXPECT_EQ(editor->toPlainText(), "hello\n");
  EXPECT_TRUE(run(*editor, "selectAll"));
  EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("hello") + QChar(0x2029));
  select(*editor, 0, 0);
  EXPECT_TRUE(run(*editor, "indent"));
  EXPECT_EQ(editor->textCursor().block().blockFormat().indent() > 0 ||
                editor->textCursor().block().blockFormat().leftMargin() > 0,
            true);
  EXPECT_FALSE(run(*editor, "bold"));
  EXPECT_FALSE(run(*editor, ""));
}

TEST(EditorClipboardOp, PasteTriesTheImageFirstThenPastesPlainText) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"ab\n"}])"));
  int imageTries = 0;
  bool imageTaken = false;
  editor->setImagePaste([&] {
    ++imageTries;
    return vorlenta::futures::readyFuture(imageTaken);
  });
  auto* mime = new QMimeData;
  mime->setText(QStringLiteral("text"));
  mime->setHtml(QStringLiteral("<b>rich</b>"));
  QGuiApplication::clipboard()->setMimeData(mime);
  select(*editor, 1, 1);
  EXPECT_TRUE(run(*editor, "paste"));
  EXPECT_EQ(editor->toPlainText(), "atextb\n");  // the plain text, never the HTML
  EXPECT_EQ(imageTries, 1);

  imageTaken = true;
  EXPECT_TRUE(run(*editor, "paste"));
  EXPECT_EQ(editor->toPlainText(), "atextb\n");  // the image stage took it: no text
  EXPECT_EQ(imageTries, 2);
}

TEST(EditorClipboardOp, AReadOnlyViewCopiesButIsNeverEdited) {
  std::unique_ptr<RichTextEditor> editor(makeEditor(R"([{"insert":"seen\n"}])"));
  editor->setReadOnly(true);
  int imageTries = 0;
  editor->setImagePaste([&] {
    ++imageTries;
    return vorlenta::futures::readyFuture(true);
  });
  QGuiApplication::clipboard()->setText(QStringLiteral("X"));
  select(*editor, 0, 4);
  for (const char* command : {"paste", "cut", "indent", "unindent", "undo", "redo"}) {
    EXPECT_TRUE(run(*editor, command)) << command;
  }
  EXPECT_EQ(imageTries, 0);
  EXPECT_EQ(editor->toPlainText(), "seen\n");
  EXPECT_TRUE(run(*editor, "copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "seen");
}

TEST(EditorClipboardOp, CtrlVAndTheMenuBridgeGoThroughTheOneEntry) {
  QWidget window;
  RichTextEditor* editor = makeEditor(R"([{"insert":"ab\n"}])", &window);
  window.resize(400, 300);
  editor->resize(400, 300);
  window.show();
  editor->setFocus();
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->hasFocus(); }));
  int imageTries = 0;
  editor->setImagePaste([&] {
    ++imageTries;
    return vorlenta::futures::readyFuture(false);
  });
  QGuiApplication::clipboard()->setText(QStringLiteral("X"));
  select(*editor, 2, 2);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  testutil::drainEvents();
  EXPECT_EQ(imageTries, 1);
  EXPECT_EQ(editor->toPlainText(), "abX\n");  // pasted once, not twice

  QFuture<bool> viaMenu = MenuActionBridge::instance().dispatch(QStringLiteral("paste"));
  ASSERT_TRUE(testutil::waitUntil([&] { return viaMenu.isFinished(); }));
  EXPECT_TRUE(viaMenu.result());
  EXPECT_EQ(imageTries, 2);
  EXPECT_EQ(editor->toPlainText(), "abXX\n");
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
  services.attachmentServices.readBytes = [](const QString&) {
    return vorlenta::futures::readyFuture(std::optional<QByteArray>(QByteArray("pdf")));
  };
  int picks = 0;
  services.attachmentServices.pickFile = [&](QWidget*, const QList<FileTypeGroup>&) {
    ++picks;
    return vorlenta::futures::readyFuture(QString());
  };
  auto* frame = new EditorFrame(makeEditor(R"([{"insert":"find me, find me\n"}])"), std::move(services), &page);
  frame->setGeometry(page.rect());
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
  EXPECT_LT(frame->editor()->geometry().bottom(), frame->attachmentSection()->geometry().top());

  // "查找替换" opens the find bar; its close button shuts it.
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::find));
  EXPECT_TRUE(frame->isFindBarOpen());
  EXPECT_TRUE(frame->findBar()->isVisible());
  frame->findBar()->queryField()->setText(QStringLiteral("find"));
  testutil::drainEvents();
  EXPECT_EQ(frame->findBar()->counter()->text(), "0/2");
  emit frame->findBar()->closeRequested();
  EXPECT_FALSE(frame->isFindBarOpen());

  // "插入附件" opens the file dialog.
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::attachment));
  testutil::drainEvents();
  EXPECT_EQ(picks, 1);

  // "插入表情" opens the picker at the button, without "清除"; a pick goes in at the caret.
  select(*frame->editor(), 4, 4);
  frame->toolbar()->runEntry(entryIndex(app::editor::ToolbarCommand::emoji), frame->toolbar()->moreButton());
  testutil::drainEvents();
  EmojiPickerBody* body = openEmojiPickerBody(&page);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->clearButton(), nullptr);
  EXPECT_FALSE(testutil::saveScreenshot("editor_frame_parts_emoji", page).isEmpty());
  body->pickEmoji(QStringLiteral("🎉"));
  ASSERT_TRUE(testutil::waitUntil([&] { return frame->editor()->toPlainText().startsWith("find🎉"); }));
  EXPECT_EQ(recent.items(), QStringList{QStringLiteral("🎉")});
}

TEST(EditorFrameParts, AnEmptyAttachmentListShowsNoSectionUntilAFileIsAdded) {
  QTemporaryDir dir;
  const QString path = dir.filePath("note.txt");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("note");
  file.close();
  QWidget page;
  page.resize(700, 500);
  AnchoredPopupStore store;
  EditorFrameServices services;
  services.popups = &store;
  services.attachments = QList<app::media::AttachmentItem>();
  services.attachmentServices.allows = [](const QString&) { return true; };
  services.attachmentServices.allowedExtensions = [] { return QStringList{"txt"}; };
  auto* frame = new EditorFrame(makeEditor(R"([{"insert":"text\n"}])"), std::move(services), &page);
  frame->setGeometry(page.rect());
  page.show();
  testutil::drainEvents();
  ASSERT_NE(frame->attachmentSection(), nullptr);
  EXPECT_FALSE(frame->attachmentSection()->isVisible());
  EXPECT_EQ(frame->editor()->geometry().bottom(), page.height() - 1);

  QList<app::media::AttachmentItem> reported;
  QObject::connect(frame->attachments(), &EditorAttachments::attachmentsChanged,
                   [&](const QList<app::media::AttachmentItem>& items) { reported = items; });
  QFuture<void> added = frame->attachments()->addFile(path);
  ASSERT_TRUE(testutil::waitUntil([&] { return added.isFinished() && frame->attachmentSection()->isVisible(); }));
  testutil::drainEvents();
  ASSERT_EQ(reported.size(), 1);
  EXPECT_EQ(reported[0].name(), "note.txt");
  EXPECT_LT(frame->editor()->geometry().bottom(), frame->attachmentSection()->geometry().top());
}

TEST(EditorFrameParts, CtrlVPastesTheClipboardPictureThroughTheFrameOtherwiseText) {
  QWidget page;
  page.resize(700, 500);
  auto images = std::make_shared<testutil::MemoryImageStore>();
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
  QGuiApplication::clipboard()->setText(QStringLiteral("T"));

  select(*editor, 1, 1);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->toPlainText() == "aTb\n"; }));
  EXPECT_TRUE(images->stored.isEmpty());

  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  picture = toPngBytes(red);
  select(*editor, 1, 1);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->toPlainText().contains(QChar(0xFFFC)); }));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("Tb\n"));  // no text as well
  EXPECT_EQ(images->stored.size(), 1);
}
