// Ctrl+V in the reminder detail goes through the app's clipboard client to the host: a
// picture the host reads from the clipboard is stored and inserted at the caret; when
// the host has none (false, an error) the clipboard's text is pasted instead.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/alarm_editing/editing_fixture.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/core/foundation/pending_saves.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "fake_clipboard_host.h"
#include "support/memory_image_store.h"
#include "support/png_bytes.h"

namespace {

using namespace alarm_test;
using app::alarm::editing::TaskEditor;
using app::alarm::editing::TaskEditorRequest;
using app::clipboard::ClipboardClient;
using app::widgets::editor::RichTextEditor;
using Mode = FakeClipboardHost::Mode;
using testutil::MemoryImageStore;

void placeCaret(RichTextEditor& editor, int position) {
  QTextCursor c = editor.textCursor();
  c.setPosition(position);
  editor.setTextCursor(c);
}

// A full task editor on a task whose detail is "ab", its pastes asking a fake host.
struct PasteRig {
  engine::MessengerLink link;
  FakeClipboardHost host{link.hostSide()};
  ClipboardClient client{link.engineSide()};
  std::shared_ptr<MemoryImageStore> images = std::make_shared<MemoryImageStore>();
  QWidget root;
  app::widgets::AnchoredPopupStore popups;
  TaskEditor* editor = nullptr;
  RichTextEditor* detail = nullptr;
};

class DetailPasteTest : public EditingFixture {
 protected:
  // Opens the editor in `rig`; `textFromHost`: its text is read by the host too (else
  // from the toolkit's clipboard). False when the detail never showed.
  bool open(PasteRig& rig, bool textFromHost, bool compact = false) {
    const auto task = addTask(QStringLiteral("粘贴"));
    await(dao->saveDetail(task.id, QStringLiteral(R"([{"insert":"ab\n"}])"), QStringLiteral("[]")));
    rig.root.resize(1000, 700);
    new app::widgets::AnchoredPopupLayer(&rig.popups, &rig.root);
    TaskEditor::Services s;
    s.dao = dao;
    s.imageStore = rig.images;
    s.readClipboardPng = [&rig] { return rig.client.readImagePng(); };
    if (textFromHost) s.editors.clipboard = &rig.client;
    TaskEditorRequest request;
    request.task = task;
    taskId = task.id;
    rig.editor = new TaskEditor(s, request, compact, &rig.root);
    rig.editor->resize(rig.root.size());
    rig.root.show();
    if (!testutil::waitUntil([&] { return rig.editor->detailFrame() != nullptr; })) return false;
    rig.detail = rig.editor->detailFrame()->editor();
    return testutil::waitUntil([&] { return rig.detail->toPlainText() == QStringLiteral("ab"); });
  }
  QString storedDetail() { return await(dao->getDetail(taskId)).value_or(QString()); }
  QString taskId;
};

TEST_F(DetailPasteTest, CtrlVInsertsTheHostsClipboardPictureElseTheText) {
  PasteRig rig;
  ASSERT_TRUE(open(rig, /*textFromHost=*/false));
  FakeClipboardHost& host = rig.host;
  auto& images = rig.images;
  TaskEditor* editor = rig.editor;
  RichTextEditor* detail = rig.detail;
  QApplication::clipboard()->setText(QStringLiteral("T"));

  // No picture on the clipboard (false, or the host failing): the text goes in.
  struct NoPicture {
    const char* name;
    Mode mode;
  };
  QString expected = QStringLiteral("ab");
  for (const NoPicture& c : {NoPicture{"false", Mode::answer}, NoPicture{"host error", Mode::error}}) {
    SCOPED_TRACE(c.name);
    host.mode = c.mode;
    host.answer = engine::EncodableValue(false);
    host.calls.clear();
    placeCaret(*detail, 1);
    QTest::keyClick(detail, Qt::Key_V, Qt::ControlModifier);
    expected.insert(1, QLatin1Char('T'));
    ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText() == expected; }))
        << detail->toPlainText().toStdString();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("readImagePng")});
    EXPECT_TRUE(images->stored.isEmpty());
  }

  // A picture: stored under a new reference and inserted at the caret, without the text.
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QByteArray png = toPngBytes(red);
  host.mode = Mode::answer;
  host.answer = engine::EncodableValue(png.toBase64().toStdString());
  placeCaret(*detail, 1);
  QTest::keyClick(detail, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText().contains(QChar(0xFFFC)); }));
  testutil::drainEvents();
  EXPECT_EQ(detail->toPlainText(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("TTb"));
  ASSERT_EQ(images->stored.size(), 1);
  EXPECT_EQ(images->stored.value(QStringLiteral("img-1")),
            QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
  EXPECT_TRUE(detail->currentDeltaJson().value_or(QString()).contains(QStringLiteral("img-1")))
      << "the picture keeps its reference";
  delete editor;
}

// While the host reads the clipboard's picture the editor goes on: typed text goes in,
// a second Ctrl+V waits for its own answer and both pictures land where the caret is
// when they come. An editor closed before the answer takes nothing, and its paste ends.
TEST_F(DetailPasteTest, APasteWaitsForTheHostWithoutHoldingTheEditor) {
  PasteRig rig;
  ASSERT_TRUE(open(rig, /*textFromHost=*/false));
  FakeClipboardHost& host = rig.host;
  auto& images = rig.images;
  TaskEditor* editor = rig.editor;
  RichTextEditor* detail = rig.detail;
  QApplication::clipboard()->setText(QStringLiteral("T"));
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  const engine::EncodableValue picture(toPngBytes(red).toBase64().toStdString());

  host.mode = Mode::hold;
  placeCaret(*detail, 1);
  QTest::keyClick(detail, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(detail, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return host.held.size() == 2; }));
  QTest::keyClicks(detail, QStringLiteral("x"));
  EXPECT_EQ(detail->toPlainText(), QStringLiteral("axb")) << "nothing pasted before the answers";
  host.held[0]->success(picture);
  host.held[1]->success(picture);
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return detail->toPlainText().count(QChar(0xFFFC)) == 2 && images->stored.size() == 2; }));
  EXPECT_EQ(detail->toPlainText(), QStringLiteral("ax") + QChar(0xFFFC) + QChar(0xFFFC) + QStringLiteral("b"));
  EXPECT_EQ(images->stored.size(), 2);

  QFuture<bool> pasted = detail->clipboardOp(QStringLiteral("paste"));
  ASSERT_TRUE(testutil::waitUntil([&] { return host.held.size() == 3; }));
  delete editor;
  host.held[2]->success(picture);
  // The paste's end is its last step: nothing follows it.
  ASSERT_TRUE(testutil::waitUntil([&] { return pasted.isFinished(); }));
  EXPECT_EQ(images->stored.size(), 2) << "nothing stored for an editor that is gone";
}

// The text of a paste comes from the host's reader too (never the toolkit's clipboard,
// which would hold the window while another program keeps a conversion waiting): while
// the host reads it the editor goes on, and the text lands exactly, where the caret is
// when it comes. No text: nothing goes in. The toolkit's own paste takes the same way.
// An editor closed before the answer takes nothing, and its paste ends.
TEST_F(DetailPasteTest, ATextPasteWaitsForTheHostWithoutHoldingTheEditor) {
  PasteRig rig;
  ASSERT_TRUE(open(rig, /*textFromHost=*/true));
  FakeClipboardHost& host = rig.host;
  auto& images = rig.images;
  TaskEditor* editor = rig.editor;
  RichTextEditor* detail = rig.detail;
  QApplication::clipboard()->setText(QStringLiteral("not from the host"));
  host.mode = Mode::answer;
  host.answer = engine::EncodableValue(false);  // no picture

  const QString text = QStringLiteral("Intro 原文\n\n- item one\n```\nint a;\n```");
  host.textMode = Mode::hold;
  placeCaret(*detail, 1);
  QTest::keyClick(detail, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] { return host.heldText.size() == 1; }));
  QTest::keyClicks(detail, QStringLiteral("x"));
  EXPECT_EQ(detail->toPlainText(), QStringLiteral("axb")) << "nothing pasted before the answer";
  host.heldText[0]->success(engine::EncodableValue(text.toStdString()));
  ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText() != QStringLiteral("axb"); }));
  EXPECT_EQ(detail->toPlainText(), QStringLiteral("ax") + text + QStringLiteral("b"));
  EXPECT_EQ(host.calls, (QStringList{QStringLiteral("readText"), QStringLiteral("readImagePng")}))
      << "the text first (it may describe a picture), then the host's picture";
  EXPECT_TRUE(images->stored.isEmpty());

  // No text on the clipboard (false, or the host failing): nothing goes in.
  for (const Mode mode : {Mode::answer, Mode::error}) {
    host.textMode = mode;
    host.textAnswer = engine::EncodableValue(false);
    const QString before = detail->toPlainText();
    QFuture<bool> pasted = detail->clipboardOp(QStringLiteral("paste"));
    ASSERT_TRUE(testutil::waitUntil([&] { return pasted.isFinished(); }));
    EXPECT_TRUE(pasted.result());
    EXPECT_EQ(detail->toPlainText(), before);
  }

  // The toolkit's own paste (the context menu's entry) takes the same way.
  host.textMode = Mode::hold;
  EXPECT_TRUE(detail->canPaste());
  placeCaret(*detail, 0);
  detail->paste();
  ASSERT_TRUE(testutil::waitUntil([&] { return host.heldText.size() == 2; }));
  EXPECT_FALSE(detail->toPlainText().contains(QStringLiteral("not from the host")));
  host.heldText[1]->success(engine::EncodableValue(std::string("M")));
  ASSERT_TRUE(testutil::waitUntil([&] { return detail->toPlainText().startsWith(QLatin1Char('M')); }));

  QFuture<bool> pasted = detail->clipboardOp(QStringLiteral("paste"));
  ASSERT_TRUE(testutil::waitUntil([&] { return host.heldText.size() == 3; }));
  delete editor;
  host.heldText[2]->success(engine::EncodableValue(std::string("late")));
  // The paste's end is its last step: nothing follows it.
  ASSERT_TRUE(testutil::waitUntil([&] { return pasted.isFinished(); }));
  EXPECT_EQ(host.calls.count(QStringLiteral("readImagePng")), 4) << "no picture asked for an editor that is gone";
}

// A paste whose text the host still reads is part of the detail: the full view's
// "保存", the compact view's switch to the full view and a compact editor that goes
// (another task chosen) each take it with them once the answer is in. A full view
// closed without "保存" drops it with the rest.
TEST_F(DetailPasteTest, APasteUnderWayIsSavedByEverySaveAndEveryLeave) {
  enum class Way { save, switchView, leave, saveThenCancel };
  const struct {
    const char* name;
    bool compact;
    Way way;
    bool stored;
  } cases[] = {
      {"full view's 保存", false, Way::save, true},
      {"compact view's switch to the full view", true, Way::switchView, true},
      {"a compact editor that goes", true, Way::leave, true},
      {"a full view closed without 保存", false, Way::leave, false},
      {"a full view's 保存 taken back by 取消 before the paste lands", false, Way::saveThenCancel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteRig rig;
    ASSERT_TRUE(open(rig, /*textFromHost=*/true, c.compact));
    FakeClipboardHost& host = rig.host;
    host.mode = Mode::answer;
    host.answer = engine::EncodableValue(false);  // no picture
    host.textMode = Mode::hold;
    QSignalSpy saved(rig.editor, &TaskEditor::saved);
    QSignalSpy fullView(rig.editor, &TaskEditor::openFullViewRequested);
    placeCaret(*rig.detail, 1);
    QTest::keyClick(rig.detail, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testutil::waitUntil([&] { return host.heldText.size() == 1; }));
    ASSERT_TRUE(rig.detail->hasEditsUnderWay());
    switch (c.way) {
      case Way::save:
        rig.editor->save();
        break;
      case Way::switchView: {
        auto* toggle = rig.editor->findChild<QToolButton*>(QStringLiteral("viewSwitch"));
        ASSERT_NE(toggle, nullptr);
        toggle->click();
        break;
      }
      case Way::leave:
        delete rig.editor;
        break;
      case Way::saveThenCancel:
        rig.editor->save();
        rig.editor->cancel();
        delete rig.editor;
        break;
    }
    host.heldText[0]->success(engine::EncodableValue(std::string("PASTED")));
    const QString pasted = QStringLiteral(R"("aPASTEDb\n")");
    if (c.way == Way::save) {
      ASSERT_TRUE(testutil::waitUntil([&] { return saved.count() == 1; }));
      EXPECT_TRUE(storedDetail().contains(pasted)) << "saved only with the paste: " << storedDetail().toStdString();
    } else if (c.way == Way::switchView) {
      // The full view reads the stored detail: it holds the paste once the view is asked for.
      ASSERT_TRUE(testutil::waitUntil([&] { return fullView.count() == 1; }));
      EXPECT_TRUE(storedDetail().contains(pasted)) << storedDetail().toStdString();
    } else if (c.stored) {
      ASSERT_TRUE(testutil::waitUntil([&] { return storedDetail().contains(pasted); })) << storedDetail().toStdString();
    } else {
      ASSERT_TRUE(testutil::waitUntil(
          [] { return app::PendingSaves::runningEdits() == 0 && app::PendingSaves::runningWrites() == 0; }));
      EXPECT_EQ(storedDetail(), QStringLiteral(R"([{"insert":"ab\n"}])"));
    }
    if (c.way != Way::leave && c.way != Way::saveThenCancel) delete rig.editor;
    ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
  }
}

}  // namespace
