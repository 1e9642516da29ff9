#pragma once
// The editor's code blocks: the framed look (header with collapse arrow, title and more
// button; body with a line-number gutter), collapsing, renaming, copying and deleting,
// the code-block toggle, and leaving a code block that ends the document by a press
// below it. Attached to one RichTextEditor; the editor calls paintUnder/paintOver from
// its paint pass and afterLoad after a text was loaded.
//
// Collapsing hides every line but the first; the first line keeps the header's room
// (it carries it in its top margin) and is painted over, and the caret is kept out of
// all of them. The collapsed state belongs to the view: it is no part of the document,
// the stored text or the undo history, and a reload starts expanded.

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>

class QPainter;

namespace app::widgets::editor {

class RichTextEditor;

// Where the parts of one code block's frame are, in document coordinates.
struct CodeBlockGeometry {
  QRectF frame;
  QRectF header;
  QRectF arrow;  // the collapse toggle
  QRectF title;  // the title text (or field)
  QRectF more;   // the more button
};

class CodeBlockFrames : public QObject {
  Q_OBJECT
 public:
  explicit CodeBlockFrames(RichTextEditor* editor);

  // Painting, with the painter in document coordinates: the frames below the text, the
  // cover of collapsed first lines above it.
  void paintUnder(QPainter& painter, const QRectF& visible);
  void paintOver(QPainter& painter, const QRectF& visible);
  // A new document: layout without an undo step, everything expanded.
  void afterLoad();

  // Commands. `line` is any line of the code block.
  void toggleCodeBlock();
  // Collapsing moves a selection that reaches into the block to the start of the next
  // text line; with none, the selection is cleared and the editor gives up the focus.
  void setCollapsed(const QTextBlock& line, bool collapsed);
  bool isCollapsed(const QTextBlock& line) const;
  // Sets the title (trimmed; blank: none) on the block's lines; the title it has already
  // changes nothing. Its field, left with the text it opened with, renames nothing.
  void renameCodeBlock(const QTextBlock& line, const QString& title);
  QString codeBlockText(const QTextBlock& line) const;
  // Puts the block's lines on the clipboard; an editable editor then shows "已复制代码"
  // over the block.
  void copyCodeBlockText(const QTextBlock& line);
  void deleteCodeBlock(const QTextBlock& line);
  void startTitleEditing(const QTextBlock& line);
  void openMoreMenu(const QTextBlock& line);
  // A primary press at `point` (document coordinates) below a code block that ends the
  // document adds an empty paragraph after it (never in a read-only editor); answers
  // whether it did.
  bool maybeExitCodeBlockBelow(const QPointF& point);

  // Makes `edit` one edit block on `cursor` whose code-block margins and looks are
  // settled inside that block, before the document lays the change out: the text is
  // laid out once, with its looks (a paste of many lines), rather than once as it came
  // and again when settled. `edit` changes the text at the cursor and leaves the cursor
  // at the end of what it changed. What earlier edits left pending is settled first.
  void settledEdit(QTextCursor& cursor, const std::function<void(QTextCursor&)>& edit);

  CodeBlockGeometry geometry(const QTextBlock& line) const;
  // The title field while the title is edited, else null.
  QLineEdit* titleField() const { return titleField_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onContentsChange(int position, int removed, int added);
  void settle();
  void syncVisibility(const QTextBlock& from, const QTextBlock& to);
  void keepCaretOutOfCollapsed();
  void commitTitle();
  void cancelTitleEditing();
  bool handlePress(const QPointF& point, Qt::MouseButton button);
  void updateHoverCursor(const QPointF& point);
  QTextBlock codeBlockAt(const QPointF& point) const;
  bool dark() const;

  RichTextEditor* editor_;
  int pendingFrom_ = -1;  // the range changed since the last settle, -1: none
  int pendingTo_ = -1;
  bool settling_ = false;
  int lastCaret_ = 0;
  bool hoverHand_ = false;
  QPointer<QLineEdit> titleField_;
  QTextCursor titleLine_;  // follows the edited block through edits
  QString titleOpened_;    // the text the title field opened with
};

}  // namespace app::widgets::editor
