#pragma once
// The text tool of the annotate page: a click opens a new text or an existing one in
// the editor; the editor takes keys and input-method text, and its box moves, its
// corner handles change the size and its knob turns it; committing stores the text as
// an element (an emptied one is removed).

#include "app/modules/screenshot/model/text_editing.h"
#include "app/modules/screenshot/ui/text_editor_view.h"

#include <QPointF>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVariant>

#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QPainter;

namespace app::screenshot {

class AnnotatePage;

class AnnotateTextTool {
 public:
  explicit AnnotateTextTool(AnnotatePage& page);

  const TextEditState& state() const { return text_; }
  TextEditState& state() { return text_; }
  bool isOpen() const { return text_.open(); }
  // The family of the theme's body text, which "no family" stands for.
  static std::optional<QString> themeFontFamily();

  // The text click of the text tool at an image point.
  void click(const QPointF& imagePoint);
  void commit();
  void beginEdit(int index);
  // Removes the open text.
  void remove();

  // Paints the open editor over the canvas.
  void paint(QPainter& p) const;
  // The host cursor's kind over a part of the open editor ("text" or "move" over the
  // box, "tl" or "tr" over a corner handle, "pointer" over the delete button, "rotate"
  // over the knob); none elsewhere.
  std::optional<QString> cursorKindAt(const QPointF& pagePos) const;

  // A press in page coordinates: true when the open editor takes it.
  bool press(const QPointF& pagePos);
  // A press on the editor is being followed.
  bool dragging() const { return editorDrag_ != EditorDrag::none; }
  void move(const QPointF& pagePos);
  void release(const QPointF& pagePos);
  // A key for the open editor: true when it takes it.
  bool key(QKeyEvent* event);
  // Input-method text for the open editor: false (and the event ignored) when none is open.
  bool inputMethod(QInputMethodEvent* event);
  // The open editor's answer to an input-method query; none: the widget's own.
  std::optional<QVariant> inputMethodQuery(Qt::InputMethodQuery query) const;

 private:
  void textChanged();
  // Repaints only where the editor is and was.
  void updateEditorArea();
  TextEditorView editorView() const;
  QTransform editorTransform(const TextEditorView& view) const;
  // Debug-log lines about the text layout (at most one check per 500 ms).
  void scheduleTextDiagnostics();
  void logTextDiagnostics();
  // The [TEXTSIZE] and [TEXTSTYLE] lines of the open editor.
  void logTextLayout();

  AnnotatePage& page_;
  TextEditState text_;
  QString preedit_;
  enum class EditorDrag { none, pending, move, handle, knob, deleteTap };
  EditorDrag editorDrag_ = EditorDrag::none;
  int dragHandle_ = 0;  // TextEditorPart of a handle drag
  QPointF editorPressPage_, editorLastLocal_;
  QTransform editorDragInverse_;  // page to text coordinates as they stood when the drag began
  double handleStartHeight_ = 0, handleStartSize_ = 0, handleAccumulated_ = 0;
  double knobStartRotation_ = 0, knobStartAngle_ = 0;
  QPointF knobCentre_;
  qint64 lastTextDiagAt_ = 0;
  QRect lastEditorArea_;
  // drag diagnostic of a turned text: where the box and the pointer started, and the
  // raw deltas of the drag
  std::optional<QPointF> dragDiagBox_, dragDiagPointer_;
  QPointF dragDiagDelta_;
};

}  // namespace app::screenshot
