// Ctrl+V in a document's body and in a task's detail on the X11 test display, through the
// app's clipboard client and the host's clipboard channel, from another program whose
// every answer comes 1.5 s late (a remote or virtual machine's clipboard): the editor
// waits for it, and what it offered goes in and is stored.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

#include "app/alarm_editing/editing_fixture.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/docs/docs_test_support.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/modules/docs/editor/doc_editor.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "engine/binary_messenger.h"
#include "host/channels/clipboard_channel.h"
#include "host/clip_owner.h"
#include "support/memory_image_store.h"

namespace {

using app::widgets::editor::RichTextEditor;

// The app's clipboard client over the host's real clipboard channel.
struct HostClipboard {
  // Declared first because the channel and the client are each built on one side of this link;
  // members are destroyed in reverse order, so the link also outlives both.
  engine::MessengerLink link;
  std::unique_ptr<host::HostChannel> channel = host::CreateClipboardChannel({link.hostSide()});
  app::clipboard::ClipboardClient client{link.engineSide()};
};

// Both conditions must hold, else the tests skip: Qt has to run on its X11 platform plugin, and
// xclip has to be on the path.
bool onTestDisplay() {
  return QGuiApplication::platformName() == QStringLiteral("xcb") && !QStandardPaths::findExecutable("xclip").isEmpty();
}

// Moving to the end also drops any selection, so the paste adds to the text instead of replacing
// it. The late answer arrives after the key press, so callers have to wait for the result
// themselves.
void pasteAtEnd(RichTextEditor& editor) {
  editor.setFocus();
  editor.moveCursor(QTextCursor::End);
  QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
}

class SlowOwnerDocPaste : public docs_test::DocDaoFixture {};
class SlowOwnerDetailPaste : public EditingFixture {};

}  // namespace

TEST_F(SlowOwnerDocPaste, TheTextComesIntoTheBodyAndIsStored) {
  if (!onTestDisplay()) GTEST_SKIP() << "needs the X11 test display and xclip";
  HostClipboard clipboard;
  const auto d = doc(def, std::nullopt, "t");
  // The body is the third argument here, while the task store in the other test takes it as the
  // second.
  testutil::await(dao->saveDetail(d.id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"ab\n"}])")));
  app::docs::DocPageState state(clock);
  state.bindDao(dao);
  app::widgets::AnchoredPopupStore popups;
  app::docs::DocEditorServices s;
  s.dao = dao;
  s.state = &state;
  s.frame.popups = &popups;
  s.frame.app.clipboard = &clipboard.client;
  auto editor = std::make_unique<app::docs::DocEditor>(d, true, s);
  editor->resize(640, 520);
  editor->show();
  // The stored text has to be in the editor before the paste, since the expected result is "ab"
  // followed by the pasted text.
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->bodyEditor() && editor->bodyEditor()->toPlainText() == "ab"; }));

  cliptest::ClipOwner owner;
  ASSERT_TRUE(owner.start({"late", "1500", "text"}));
  pasteAtEnd(*editor->bodyEditor());
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->bodyEditor()->toPlainText() == QStringLiteral("abORIG 原文"); },
                                  30000))
      << editor->bodyEditor()->toPlainText().toStdString();
  editor.reset();  // the editor that goes stores its body
  // The store is polled because the row may still hold the old body just after the editor is gone.
  // The saved delta keeps the closing newline after the pasted text.
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto row = sync([id = d.id](app::docs::DocStore& st) { return st.getDetail(id); });
    return row && row->detail == QStringLiteral(R"([{"insert":"abORIG 原文\n"}])");
  }));
}

TEST_F(SlowOwnerDetailPaste, ThePictureComesIntoTheDetail) {
  if (!onTestDisplay()) GTEST_SKIP() << "needs the X11 test display and xclip";
  HostClipboard clipboard;
  const auto task = addTask(QStringLiteral("粘贴"));
  alarm_test::await(dao->saveDetail(task.id, QStringLiteral(R"([{"insert":"ab\n"}])"), QStringLiteral("[]")));
  auto images = std::make_shared<testutil::MemoryImageStore>();
  QWidget root;
  root.resize(1000, 700);
  app::widgets::AnchoredPopupStore popups;
  new app::widgets::AnchoredPopupLayer(&popups, &root);
  app::alarm::editing::TaskEditor::Services s;
  s.dao = dao;
  s.imageStore = images;
  // Both this picture reader and the editors' clipboard below lead to the same client, so one
  // owner sees the requests of either path.
  s.readClipboardPng = [&clipboard] { return clipboard.client.readImagePng(); };
  s.editors.clipboard = &clipboard.client;
  app::alarm::editing::TaskEditorRequest request;
  request.task = task;
  auto* editor = new app::alarm::editing::TaskEditor(s, request, false, &root);
  editor->resize(root.size());
  root.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->detailFrame() != nullptr; }));
  RichTextEditor* detail = editor->detailFrame()->editor();
  ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText() == QStringLiteral("ab"); }));

  // A caption and the picture: the picture wins.
  cliptest::ClipOwner owner;
  ASSERT_TRUE(owner.start({"late", "1500", "picture", "120", "90"}));
  pasteAtEnd(*detail);
  // The owner is asked four times, and at 1.5 s an answer that is about 6 s one after another,
  // well inside the 30 s limit.
  ASSERT_TRUE(testutil::waitUntil([&] { return images->stored.size() == 1; }, 30000));
  // U+FFFC is the character that stands for an embedded object in the plain text, so this expects
  // one picture after "ab" and no caption.
  ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText() == QStringLiteral("ab") + QChar(0xFFFC); }))
      << detail->toPlainText().toStdString();
  // This relies on the wait for one stored picture: with no key, `value(0)` would be an empty
  // string, which any text contains.
  EXPECT_TRUE(detail->currentDeltaJson().value_or(QString()).contains(images->stored.keys().value(0)));
  // The text is read first and the picture second, each after its own question for the offered
  // targets; a repeated or reordered request fails here.
  EXPECT_EQ(owner.asked(), (QList<QByteArray>{"TARGETS", "UTF8_STRING", "TARGETS", "image/png"}));
  // Deleted by hand while the popup store and the services still exist; `root` was declared before
  // them and would delete its child only after they are gone.
  delete editor;
}
