#pragma once
// Places in a text that is replaced by a newer form of itself (a text stored elsewhere
// replacing the shown one): where a position or a line-and-offset place is in the new
// text, and the caret, the selection and the first line in view of an editor, taken
// before its document is replaced and put back in the new one.

#include <QString>
#include <QStringList>

class QTextEdit;

namespace app::widgets {
class ScrollKeeper;
}

namespace app::widgets::editor {

// Where position `pos` of `before` is in `after`, the same text with one stretch
// replaced: before the replaced stretch it stays, after it it moves with the text behind
// it, inside it it is kept where the new stretch still reaches, else put at the new
// stretch's end.
int mapPositionAcrossChange(const QString& before, const QString& after, int pos);

// A place in a text: its line (text block) and the offset in that line.
struct TextPlace {
  int line = 0;
  int offset = 0;
  friend bool operator==(const TextPlace&, const TextPlace&) = default;
};
// Where `place` in the lines `before` is in the lines `after`: a line that is still
// there, unchanged, keeps the place (the nearest one of equal text, when lines were added
// or removed around it); in a changed line the offset follows mapPositionAcrossChange.
TextPlace mapPlaceAcrossChange(const QStringList& before, const QStringList& after, TextPlace place);

// The caret, the selection and the first line in view of `editor`, taken now.
class ShownPlaces {
 public:
  explicit ShownPlaces(const QTextEdit* editor);
  // After the editor's document was replaced: the caret and the selection are set at
  // once at their places in the new text; the first line in view goes back to where it
  // was shown through `keeper` (the scroll range follows the new text on a later turn),
  // when there is one.
  void restore(QTextEdit* editor, ScrollKeeper* keeper) const;

 private:
  QStringList lines_;
  TextPlace anchor_;
  TextPlace position_;
  TextPlace top_;
  int topOffset_ = 0;  // the first line's distance from the view's top
};

}  // namespace app::widgets::editor
