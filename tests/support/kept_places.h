#pragma once
// A rich text of some thousand characters shown in a text editor, and a newer form of it
// stored elsewhere (five lines added at the top, the last one changed): the caret, the
// selection and the first line in view taken before the newer text arrives, and the
// check that they kept their places in it.

#include "app/widgets/editor/rich_text_editor.h"
#include "common/futures.h"
#include "support/qt_test_util.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>

namespace testutil {

struct KeptPlacesTexts {
  QString older;  // 80 lines: laid out in steps, its size reported to the scroll bar on a later turn
  QString newer;  // five lines added at the top, the last one changed
};

inline KeptPlacesTexts keptPlacesTexts() {
  QStringList lines;
  for (int i = 0; i < 80; ++i) lines << QStringLiteral(R"({"insert":"line %1, long enough to be laid out in steps\n"})").arg(i);
  QStringList newer = lines;
  newer.last() = QStringLiteral(R"({"insert":"line 79 changed elsewhere\n"})");
  for (int i = 4; i >= 0; --i) newer.prepend(QStringLiteral(R"({"insert":"new %1\n"})").arg(i));
  const auto text = [](const QStringList& l) { return QLatin1Char('[') + l.join(QLatin1Char(',')) + QLatin1Char(']'); };
  return {text(lines), text(newer)};
}

// The first line in view of the older text, at its height in the view.
struct ShownTop {
  QString line;
  int y = 0;
};

// "ne 6" of "line 60" selected, the view scrolled to its end once the editor has its
// size and the scroll range follows the layout: with five lines added above, the first
// line in view then lies beyond the range of the old text.
inline ::testing::AssertionResult selectAndScrollToEnd(QTextEdit* editor, ShownTop* top) {
  QTextDocument* document = editor->document();
  QTextCursor selection(document);
  const QTextBlock line60 = document->findBlockByNumber(60);
  selection.setPosition(line60.position() + 2);
  selection.setPosition(line60.position() + 6, QTextCursor::KeepAnchor);
  editor->setTextCursor(selection);
  QScrollBar* bar = editor->verticalScrollBar();
  if (!waitUntil([&] {
        const int room = editor->viewport()->height();
        const int height = int(document->documentLayout()->documentSize().height());
        return room > 0 && height > room && bar->maximum() == height - room;
      }))
    return ::testing::AssertionFailure() << "the scroll range never held the text";
  bar->setValue(bar->maximum());
  const QTextCursor first = editor->cursorForPosition(QPoint(0, 0));
  *top = {first.block().text(), editor->cursorRect(first).top()};
  if (first.blockNumber() < 40) return ::testing::AssertionFailure() << "first line in view: " << top->line.toStdString();
  return ::testing::AssertionSuccess();
}

// After the newer text arrived: the selection is "ne 6" on its line (now line 65), and
// the first line in view comes back to its place once the scroll range, which follows
// the new text on a later turn, holds it.
inline ::testing::AssertionResult placesKept(QTextEdit* editor, const ShownTop& top) {
  if (editor->textCursor().selectedText() != QStringLiteral("ne 6") || editor->textCursor().blockNumber() != 65)
    return ::testing::AssertionFailure() << "selection \"" << editor->textCursor().selectedText().toStdString()
                                         << "\" on line " << editor->textCursor().blockNumber();
  const auto shownTop = [&] { return editor->cursorForPosition(QPoint(0, 0)); };
  if (!waitUntil([&] {
        return shownTop().block().text() == top.line && std::abs(editor->cursorRect(shownTop()).top() - top.y) <= 2;
      }))
    return ::testing::AssertionFailure() << "first line in view: " << shownTop().block().text().toStdString() << " at "
                                         << editor->cursorRect(shownTop()).top() << ", wanted " << top.line.toStdString()
                                         << " at " << top.y;
  return ::testing::AssertionSuccess();
}

// Ctrl+V with "PASTED" on the clipboard, its first stage (looking for a picture) still
// at work: answering false lets the text paste go on.
inline vorlenta::futures::PromisePtr<bool> startWaitingPaste(app::widgets::editor::RichTextEditor* editor) {
  auto imageStage = vorlenta::futures::makePromise<bool>();
  editor->setImagePaste([imageStage](const QString&) { return imageStage->future(); });
  QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  return imageStage;
}

}  // namespace testutil
