#pragma once
// How the open text editor looks and where its parts are: the text as the stored
// element will paint it, the grey box, the caret and the selection, the three corner
// handles, the delete button and the rotate knob. Everything is in image pixels of
// the turned text (the page maps it with textOverlayTransform).

#include "app/modules/screenshot/model/text_editing.h"

#include <QImage>

class QPainter;

namespace app::screenshot {

enum class TextEditorPart { none, editor, handleTopLeft, handleBottomLeft, handleBottomRight, deleteButton, knob };

struct TextEditorView {
  std::shared_ptr<TextAnn> element;  // the text shown, pre-edit text included
  TextAnnStyle fill;
  TextEditorRects rects;
  double k = 1;
  QString shownText;
  int caret = 0;  // in shownText
  int selectionStart = 0, selectionEnd = 0;
  int preeditStart = 0, preeditLength = 0;
};

TextEditorView makeTextEditorView(const TextEditState& state, const AnnotationStyle& style, double k,
                                  const std::optional<QString>& themeFamily, const QString& preedit = {});

// `dragging`: a handle or the knob is being dragged; the controls, the box border and
// the caret are then invisible.
void paintTextEditor(QPainter& p, const TextEditorView& view, bool dragging);
// The topmost part at an image point of the turned text.
TextEditorPart textEditorPartAt(const TextEditorView& view, const QPointF& point);
// The caret (2 wide) at a position of the shown text.
QRectF textCaretRect(const TextEditorView& view, int position);
// The text position nearest to an image point of the turned text.
int textPositionAt(const TextEditorView& view, const QPointF& point);

// The picture of the host's rotate cursor: the rotate glyph at 17 px in #111111 with a
// soft white halo, laid out from the top-left corner of a 24 × 24 picture; RGBA with
// straight alpha, rows top-down.
QImage rotateCursorImage();

}  // namespace app::screenshot
