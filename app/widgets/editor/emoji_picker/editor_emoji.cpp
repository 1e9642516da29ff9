/*
 * Puts an emoji chosen in the picker into a text edit, at the place where the caret stood before
 * the picker opened.
 */
#include "app/widgets/editor/emoji_picker/editor_emoji.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextEdit>

#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/text_style_commands.h"
#include "common/futures.h"

namespace app::widgets::editor {

void insertEmojiAtCursor(QTextEdit& editor, const QTextCursor& selection, const QString& emoji) {
  if (emoji.isEmpty() || selection.isNull()) return;
  // A fresh cursor carries no selection, so insertText replaces nothing.
  QTextCursor c(editor.document());
  // The count includes the final paragraph separator, so the last valid position is one less: with
  // a count of 5, position 9 becomes 4.
  c.setPosition(std::clamp(selection.position(), 0, editor.document()->characterCount() - 1));
  QTextCharFormat format;
  styleCharFormat(format, nodeOf(c.block().blockFormat()), editorIsDark(editor));
  c.insertText(emoji, format);
  QTextCursor caret = editor.textCursor();
  caret.setPosition(c.position());
  editor.setTextCursor(caret);
}

QFuture<bool> insertEmojiFromPicker(QTextEdit* editor, QWidget* anchor, AnchoredPopupStore* popups,
                                    app::emoji::RecentEmojiStore* recent) {
  if (!editor) return QtFuture::makeReadyFuture(false);
  ensureSelection(*editor);
  const QTextCursor taken = editor->textCursor();
  QPointer<QTextEdit> target = editor;
  return showEmojiPicker(editor, popups, recent, {anchor, true, false})
      | vorlenta::futures::then(editor, [target, taken](const std::optional<EmojiPick>& pick) {
        // Answers false when the editor is gone, the picker was dismissed, or the pick carries no
        // emoji.
        if (!target || !pick || !pick->emoji) return false;
        insertEmojiAtCursor(*target, taken, *pick->emoji);
        return true;
      });
}

}  // namespace app::widgets::editor
