#pragma once
// Emojis in the rich-text editor: the toolbar's "插入表情" opens the picker at the
// button and puts the chosen emoji at the caret.

#include <QFuture>
#include <QString>
#include <QTextCursor>

class QTextEdit;
class QWidget;

namespace app::emoji {
class RecentEmojiStore;
}
namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

// Inserts the emoji at the extent of `selection` (the selected text stays) as one edit,
// in the block's plain looks; the caret ends after it.
void insertEmojiAtCursor(QTextEdit& editor, const QTextCursor& selection, const QString& emoji);

// Makes sure the editor has a caret, opens the picker anchored at `anchor` (right-aligned,
// no "清除") and inserts the pick at the caret taken before it opened. The future answers
// whether an emoji went in.
QFuture<bool> insertEmojiFromPicker(QTextEdit* editor, QWidget* anchor, AnchoredPopupStore* popups,
                                    app::emoji::RecentEmojiStore* recent);

}  // namespace app::widgets::editor
