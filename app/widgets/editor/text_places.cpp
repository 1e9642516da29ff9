/*
 * Carries the caret, the selection and the first line in view over from a document to the newer
 * text that replaces it. Old and new text are compared by their common start and common end, first
 * line by line and then, for a changed line, character by character. ShownPlaces has to be built
 * while the old document is still in the editor, because it copies the lines; restore() runs after
 * the replacement.
 */
#include "app/widgets/editor/text_places.h"

#include "app/widgets/controls/scroll_keeper.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>

namespace app::widgets::editor {

int mapPositionAcrossChange(const QString& before, const QString& after, int pos) {
  const qsizetype oldLen = before.size();
  const qsizetype newLen = after.size();
  pos = int(std::clamp<qsizetype>(pos, 0, oldLen));
  const qsizetype shorter = std::min(oldLen, newLen);
  qsizetype prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  // The suffix stops where the prefix ended, so a repeated character is not counted twice: from
  // "aa" to "aaa" the prefix is 2 and the suffix 0.
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && before[oldLen - 1 - suffix] == after[newLen - 1 - suffix]) ++suffix;
  if (pos <= prefix) return pos;
  if (pos >= oldLen - suffix) return int(pos + newLen - oldLen);
  // From "abWXYZcd" to "abQcd" the prefix and the suffix are both 2, so position 5 lies in the
  // replaced stretch and lands at min(5, 5 - 2) = 3, right after the Q.
  return int(std::min<qsizetype>(pos, newLen - suffix));
}

TextPlace mapPlaceAcrossChange(const QStringList& before, const QStringList& after, TextPlace place) {
  const int n = int(before.size());
  const int m = int(after.size());
  if (n == 0 || m == 0) return {};
  const int i = std::clamp(place.line, 0, n - 1);
  const auto within = [&](int line, int offset) {
    return TextPlace{line, std::clamp(offset, 0, int(after[line].size()))};
  };
  int prefix = 0;
  while (prefix < std::min(n, m) && before[prefix] == after[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < std::min(n, m) - prefix && before[n - 1 - suffix] == after[m - 1 - suffix]) ++suffix;
  if (i < prefix) return within(i, place.offset);
  if (i >= n - suffix) return within(i + m - n, place.offset);
  // In the changed stretch: the same line moved, else the line at its place changed.
  const int shifted = i + m - n;
  int best = -1;
  for (int j = prefix; j < m - suffix; ++j) {
    if (after[j] != before[i]) continue;
    // A moved line may be counted from the top or from the bottom of the text, so the nearer of
    // both counts; on a tie the earlier line stays.
    const auto distance = [&](int k) { return std::min(std::abs(k - i), std::abs(k - shifted)); };
    if (best < 0 || distance(j) < distance(best)) best = j;
  }
  if (best >= 0) return within(best, place.offset);
  const int j = std::clamp(i, prefix, std::max(prefix, m - suffix - 1));
  const int line = std::min(j, m - 1);
  return within(line, mapPositionAcrossChange(before[i], after[line], place.offset));
}

namespace {

QStringList linesOf(const QTextDocument* doc) {
  QStringList out;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

TextPlace placeOf(const QTextDocument* doc, int pos) {
  const QTextBlock b = doc->findBlock(pos);
  return TextPlace{b.blockNumber(), pos - b.position()};
}

}  // namespace

ShownPlaces::ShownPlaces(const QTextEdit* editor) {
  const QTextDocument* doc = editor->document();
  lines_ = linesOf(doc);
  const QTextCursor caret = editor->textCursor();
  const QTextCursor topLine = editor->cursorForPosition(QPoint(0, 0));
  topOffset_ = editor->cursorRect(topLine).top();
  anchor_ = placeOf(doc, caret.anchor());
  position_ = placeOf(doc, caret.position());
  top_ = placeOf(doc, topLine.position());
}

void ShownPlaces::restore(QTextEdit* editor, ScrollKeeper* keeper) const {
  QTextDocument* doc = editor->document();
  const QStringList after = linesOf(doc);
  const auto mapped = [&](TextPlace place) {
    const TextPlace p = mapPlaceAcrossChange(lines_, after, place);
    const QTextBlock b = doc->findBlockByNumber(p.line);
    // A block's length counts its separator, so length - 1 is the last caret place in the line.
    return b.isValid() ? b.position() + std::min(p.offset, b.length() - 1) : 0;
  };
  QTextCursor moved(doc);
  // Anchor first, then position, so a selection made backwards stays backwards.
  moved.setPosition(mapped(anchor_));
  moved.setPosition(mapped(position_), QTextCursor::KeepAnchor);
  editor->setTextCursor(moved);
  if (!keeper) return;
  // The new text is laid out here, but the scroll range follows on a later turn: the
  // keeper scrolls again as the range grows, until it holds the place (or the user
  // scrolls first).
  QTextCursor shownTop(doc);
  shownTop.setPosition(mapped(top_));
  QPointer<QTextEdit> view(editor);
  keeper->keep([view, shownTop, topOffset = topOffset_] {
    if (!view) return 0;
    (void)view->document()->documentLayout()->documentSize();  // laid out to the place
    // With the bar at 100, the line now at 340 and formerly at -6, the answer is 446, which puts
    // the line back at -6.
    return view->verticalScrollBar()->value() + view->cursorRect(shownTop).top() - topOffset;
  });
}

}  // namespace app::widgets::editor
