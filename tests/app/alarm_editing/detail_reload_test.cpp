// A detail stored elsewhere while the task editor is open and the detail has no edits
// here shows in the same detail editor: the caret, the selection and the first line in
// view keep their places in the new text, and a paste still waiting for the clipboard
// lands in it and is saved with it.

#include "editing_fixture.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/kept_places.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace alarm_test;
using namespace app::alarm::editing;

class DetailReloadTest : public EditingFixture {};

TEST_F(DetailReloadTest, AStoredDetailKeepsCaretSelectionScrollAndAWaitingPaste) {
  const testutil::KeptPlacesTexts texts = testutil::keptPlacesTexts();
  const struct {
    const char* name;
    bool compact;
  } cases[] = {{"full view", false}, {"compact view", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = addTask(c.name);
    await(dao->saveDetail(stored.id, texts.older, QStringLiteral("[]")));
    QWidget root;
    root.resize(1000, 800);
    TaskEditor::Services services;
    services.dao = dao;
    TaskEditorRequest request;
    request.task = stored;
    auto* taskEditor = new TaskEditor(services, request, c.compact, &root);
    taskEditor->resize(root.size());
    root.show();
    // The detail as shown by the task editor's current detail editor.
    const auto shown = [&] {
      auto* frame = taskEditor->detailFrame();
      return frame && frame->editor() ? frame->editor()->toPlainText() : QString();
    };
    ASSERT_TRUE(testutil::waitUntil([&] { return shown().startsWith(QStringLiteral("line 0")); }));
    const QPointer<app::widgets::editor::RichTextEditor> editor = taskEditor->detailFrame()->editor();
    QTextDocument* document = editor->document();
    editor->setFocus();
    testutil::ShownTop top;
    ASSERT_TRUE(testutil::selectAndScrollToEnd(editor, &top));

    const auto imageStage = testutil::startWaitingPaste(editor);

    await(dao->saveDetail(stored.id, texts.newer, QStringLiteral("[]")));
    ASSERT_TRUE(testutil::waitUntil([&] { return shown().startsWith(QStringLiteral("new 0")); }))
        << shown().left(60).toStdString();
    ASSERT_EQ(taskEditor->detailFrame()->editor(), editor.data()) << "the detail editor was not rebuilt";
    EXPECT_TRUE(testutil::placesKept(editor, top));
    EXPECT_FALSE(taskEditor->session()->detailSavePending()) << "showing the stored detail is no edit";

    // The clipboard has no picture: its text replaces the selection in the new detail,
    // and that is saved over the stored one.
    vorlenta::futures::resolve(imageStage, false);
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return document->findBlockByNumber(65).text().startsWith(QStringLiteral("liPASTED0,")); }))
        << document->findBlockByNumber(65).text().toStdString();
    if (!c.compact) taskEditor->save();
    ASSERT_TRUE(testutil::waitUntil([&] {
      return await(dao->getDetail(stored.id)).value_or(QString()).contains(QStringLiteral("liPASTED0"));
    }));
    const QString saved = await(dao->getDetail(stored.id)).value_or(QString());
    EXPECT_TRUE(saved.contains(QStringLiteral("new 4"))) << "saved over the stored detail, not the old one";
    EXPECT_TRUE(saved.contains(QStringLiteral("line 79 changed elsewhere")));
    delete taskEditor;
  }
}
