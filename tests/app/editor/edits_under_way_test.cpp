// Edits under way in the editor (a paste whose clipboard answer has not come): what waits
// for them runs once every one has landed, after the text is in, and a quit sees them end
// only after that; an owner that goes meanwhile leaves the editor alive, out of view,
// until they have landed, then takes its leave with the pasted text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/core/foundation/pending_saves.h"
#include "app/widgets/editor/edits_under_way.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "common/futures.h"
#include "support/qt_test_util.h"

using namespace app::widgets::editor;

namespace {

using TextAnswer = vorlenta::futures::PromisePtr<std::optional<QString>>;

// An editor holding "ab" whose pastes read their text from answers the test gives.
struct HeldPasteEditor {
  QWidget owner;
  RichTextEditor* editor = new RichTextEditor(QStringLiteral(R"([{"insert":"ab\n"}])"), QString(), nullptr, &owner);
  QList<TextAnswer> answers;

  HeldPasteEditor() {
    editor->setClipboardTextReader([this] {
      answers << vorlenta::futures::makePromise<std::optional<QString>>();
      return answers.last()->future();
    });
    owner.resize(400, 300);
    owner.show();
    QTextCursor c = editor->textCursor();
    c.setPosition(1);
    editor->setTextCursor(c);
  }
  QFuture<bool> paste() { return editor->clipboardOp(QStringLiteral("paste")); }
};

TEST(EditsUnderWay, AWaiterRunsOnceEveryPasteHasLandedWithTheTextIn) {
  HeldPasteEditor rig;
  RichTextEditor* editor = rig.editor;
  QStringList seen;
  editor->whenEditsLanded(&rig.owner, [&] { seen << editor->toPlainText(); });
  EXPECT_EQ(seen, QStringList{QStringLiteral("ab")}) << "none under way: at once";

  (void)rig.paste();
  (void)rig.paste();
  ASSERT_EQ(rig.answers.size(), 2);
  EXPECT_TRUE(editor->hasEditsUnderWay());
  editor->whenEditsLanded(&rig.owner, [&] { seen << QStringLiteral("first ") + editor->toPlainText(); });
  editor->whenEditsLanded(&rig.owner, [&] { seen << QStringLiteral("second ") + editor->toPlainText(); });
  auto* goneContext = new QObject;
  editor->whenEditsLanded(goneContext, [&] { seen << QStringLiteral("dropped"); });
  delete goneContext;

  vorlenta::futures::resolve(rig.answers[0], std::optional<QString>(QStringLiteral("X")));
  // The quit sees an edit end only after its step has run: one is left.
  ASSERT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningEdits() == 1; }));
  EXPECT_EQ(seen.size(), 1) << "one paste still under way";
  EXPECT_TRUE(editor->hasEditsUnderWay());

  vorlenta::futures::resolve(rig.answers[1], std::optional<QString>(QStringLiteral("Y")));
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("ab"), QStringLiteral("first aXYb"), QStringLiteral("second aXYb")}))
      << "in the order given, with both texts in";
  EXPECT_FALSE(editor->hasEditsUnderWay());
  EXPECT_EQ(app::PendingSaves::runningEdits(), 0);
}

// The owner goes while a paste waits: its leave-taking runs once the text is in, with
// the editor (and what was kept with it) alive; they are deleted afterwards. Without an
// edit under way the leave-taking runs at once and nothing is kept.
TEST(EditsUnderWay, AnOwnerThatGoesTakesItsLeaveOnceThePasteIsIn) {
  for (const bool pasting : {true, false}) {
    SCOPED_TRACE(pasting ? "a paste under way" : "nothing under way");
    auto rig = std::make_unique<HeldPasteEditor>();
    QPointer<RichTextEditor> editor = rig->editor;
    QPointer<QObject> session = new QObject(&rig->owner);
    if (pasting) (void)rig->paste();
    QStringList left;
    goAwayAfterEdits(rig->editor, nullptr, {session.data()}, [&, editor, session] {
      left << (editor && session ? editor->toPlainText() : QStringLiteral("gone"));
    });
    TextAnswer answer = pasting ? rig->answers.value(0) : nullptr;
    rig.reset();  // the owner goes
    if (!pasting) {
      EXPECT_EQ(left, QStringList{QStringLiteral("ab")});
      EXPECT_TRUE(editor.isNull());
      EXPECT_TRUE(session.isNull());
      continue;
    }
    ASSERT_FALSE(editor.isNull()) << "kept while the paste is under way";
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(left.isEmpty());
    vorlenta::futures::resolve(answer, std::optional<QString>(QStringLiteral("PASTED")));
    ASSERT_TRUE(testutil::waitUntil([&] { return !left.isEmpty(); }));
    EXPECT_EQ(left, QStringList{QStringLiteral("aPASTEDb")});
    EXPECT_TRUE(testutil::waitUntilDeleted([&] { return editor.isNull() && session.isNull(); })) << "deleted afterwards";
  }
}

}  // namespace
