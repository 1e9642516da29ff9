/*
 * Turns markers and web addresses into formatting right after they are typed. reactToTypedText
 * sends a space to reactToSpace, which compares the text before the caret with the markers in turn
 * and otherwise tries the word there as an address; a hyphen goes to reactToDash.
 * linkAddressBeforeCaret shares linkWordEndingAt with the space path. Edits run inside asOneStep,
 * and the caret passes from step to step through the editor itself, since textCursor() returns a
 * copy that has to be set back.
 */
#include "app/widgets/editor/typing_reactions.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/paragraph_style_commands.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/text_style_commands.h"

namespace app::widgets::editor {
namespace {

using richdoc::BlockType;
using richdoc::DocNode;
using richdoc::ListKind;
using richdoc::NodeKind;

const QChar kEmDash(0x2014);

// One undoable step around `edit`; its answer tells whether anything changed.
template <typename Edit>
bool asOneStep(QTextDocument& document, Edit edit) {
  // Edit blocks nest, so commands in `edit` that open their own still end up in this single undo
  // step.
  QTextCursor group(&document);
  group.beginEditBlock();
  const bool changed = edit();
  group.endEditBlock();
  return changed;
}

// Removes the text of the caret's block in front of the caret (the typed marker).
void removeMarker(QTextEdit& editor) {
  QTextCursor cursor = editor.textCursor();
  // The anchor stays at the caret, so the selection runs back to the block start. The cursor is
  // then set back on the editor because the commands that follow start from its caret.
  cursor.setPosition(cursor.block().position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  editor.setTextCursor(cursor);
}

struct Address {
  // Counted in the typed text, not in the target, which may have a scheme added in front.
  int length = 0;  // of the address within the word
  QString target;
};

// The web address a typed word starts with (closing punctuation typed after it is no
// part of it), with its link target.
std::optional<Address> addressOf(const QString& word) {
  static const QRegularExpression kAddress(QStringLiteral(R"(^(https?://|www\.)[^\s/$.?#][^\s]*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
  QString w = word;
  while (!w.isEmpty() && QStringLiteral(".,;:!?)]}>\"'，。；：！？）").contains(w.back())) w.chop(1);
  if (!kAddress.match(w).hasMatch()) return std::nullopt;
  const bool bare = w.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
  return Address{int(w.size()), bare ? QStringLiteral("https://") + w : w};
}

// The web address that ends at `end` of the caret's block (a word of its text without
// a link yet) becomes a link.
bool linkWordEndingAt(QTextEdit& editor, int end) {
  const QTextCursor caret = editor.textCursor();
  const QTextBlock block = caret.block();
  const DocNode node = nodeOf(block.blockFormat());
  if (!node.isText() || (node.kind == NodeKind::paragraph && node.blockType == BlockType::code)) return false;
  const QString text = block.text().left(end);
  int start = end;
  while (start > 0 && !text.at(start - 1).isSpace() && text.at(start - 1) != QChar::ObjectReplacementCharacter)
    --start;
  const std::optional<Address> address = addressOf(text.mid(start));
  if (!address) return false;
  const int from = block.position() + start;
  const std::optional<richdoc::TextStyle> first = inlineStyleAt(block, start);
  // The first character stands for the whole word: if it already carries a link, or has no inline
  // style, nothing changes.
  if (!first || first->link) return false;
  QTextDocument& document = *editor.document();
  const bool dark = editorIsDark(editor);
  return asOneStep(document, [&] {
    return editInlineStyles(document, from, from + address->length, dark,
                            [&](richdoc::TextStyle& s) { s.link = address->target.toStdString(); });
  });
}

bool reactToSpace(QTextEdit& editor) {
  QTextCursor caret = editor.textCursor();
  const QTextBlock block = caret.block();
  const DocNode node = nodeOf(block.blockFormat());
  const int offset = caret.positionInBlock();
  const QString before = block.text().left(offset);
  if (!before.endsWith(QLatin1Char(' '))) return false;
  const QString marker = before.chopped(1);
  // True when nothing follows the caret. Headings and quotes need this; lists and dividers do not,
  // so "- " typed in front of "milk" gives a bullet item "milk".
  const bool wholeParagraph = block.text() == before;
  QTextDocument& document = *editor.document();
  const bool dark = editorIsDark(editor);
  const bool paragraph = node.kind == NodeKind::paragraph;
  const bool plain = paragraph && node.blockType == BlockType::paragraph;
  // Takes in headings and quotes as well as body text, so "## " typed alone in a quote turns it
  // into a level 2 heading.
  const bool textParagraph = paragraph && node.blockType != BlockType::code;

  static const QRegularExpression kHeading(QStringLiteral("^#{1,6}$"));
  static const QRegularExpression kOrdered(QStringLiteral(R"(^\d+[.)]$)"));
  if (textParagraph && wholeParagraph && kHeading.match(marker).hasMatch()) {
    const int level = int(marker.size());
    return asOneStep(document, [&] {
      removeMarker(editor);
      return applyHeader(document, editor.textCursor().block(), level, dark);
    });
  }
  if (textParagraph && wholeParagraph && marker == QLatin1String(">") && node.blockType != BlockType::blockquote) {
    return asOneStep(document, [&] {
      removeMarker(editor);
      return toggleBlockquote(editor);
    });
  }
  if (plain && (marker == QLatin1String("*") || marker == QStringLiteral("•") || marker == QLatin1String("-"))) {
    return asOneStep(document, [&] {
      removeMarker(editor);
      return toggleList(editor, ListKind::bullet);
    });
  }
  // Only the list kind is passed on: the digits go away with the marker, so the 7 of "7. " is not
  // handed over.
  if (plain && kOrdered.match(marker).hasMatch()) {
    return asOneStep(document, [&] {
      removeMarker(editor);
      return toggleList(editor, ListKind::ordered);
    });
  }
  // Three typed hyphens normally arrive as an em dash and a hyphen, because reactToDash has
  // already joined the first two. The plain form covers text where that did not happen.
  if (plain && (marker == QLatin1String("---") || marker == QString(kEmDash) + QLatin1Char('-'))) {
    return asOneStep(document, [&] {
      removeMarker(editor);
      // A block's length counts its separator, so 1 means that no text is left. This is read
      // before the divider goes in, since that changes the block at the caret.
      const bool empty = editor.textCursor().block().length() == 1;
      if (!insertHorizontalRule(editor)) return false;
      if (empty) {
        // The line took the empty paragraph: typing goes on in a new one after it.
        QTextCursor cursor = editor.textCursor();
        cursor.movePosition(QTextCursor::EndOfBlock);
        QTextBlockFormat next;
        setNode(next, DocNode::paragraph());
        // The explicit empty character format keeps the divider's own from carrying over into the
        // new paragraph.
        cursor.insertBlock(next, QTextCharFormat());
        const QTextBlock added = cursor.block();
        restyleBlocks(cursor, added, added, dark);
        cursor.setPosition(added.position());
        editor.setTextCursor(cursor);
      }
      return true;
    });
  }
  // The space just typed is left out, so the word ends one before the caret.
  return linkWordEndingAt(editor, offset - 1);
}

bool reactToDash(QTextEdit& editor) {
  const QTextCursor caret = editor.textCursor();
  const QTextBlock block = caret.block();
  const DocNode node = nodeOf(block.blockFormat());
  if (!node.isText() || (node.kind == NodeKind::paragraph && node.blockType == BlockType::code)) return false;
  const int offset = caret.positionInBlock();
  // The offset test comes first so that mid() never gets a negative start. With "a--" and the
  // caret at 3, the pair is read from 1 and becomes one character, leaving the caret at 2.
  if (offset < 2 || block.text().mid(offset - 2, 2) != QLatin1String("--")) return false;
  QTextDocument& document = *editor.document();
  return asOneStep(document, [&] {
    QTextCursor pair = editor.textCursor();
    pair.setPosition(caret.position() - 2, QTextCursor::KeepAnchor);
    pair.insertText(QString(kEmDash));
    editor.setTextCursor(pair);
    return true;
  });
}

}  // namespace

bool reactToTypedText(QTextEdit& editor, const QString& typed) {
  if (editor.isReadOnly() || editor.textCursor().hasSelection()) return false;
  // The whole typed string is compared, so an insertion of several characters triggers nothing
  // even when it ends in a space.
  if (typed == QLatin1String(" ")) return reactToSpace(editor);
  if (typed == QLatin1String("-")) return reactToDash(editor);
  return false;
}

bool linkAddressBeforeCaret(QTextEdit& editor) {
  if (editor.isReadOnly() || editor.textCursor().hasSelection()) return false;
  // The line break is not in the text yet, so the word ends at the caret itself.
  return linkWordEndingAt(editor, editor.textCursor().positionInBlock());
}

}  // namespace app::widgets::editor
