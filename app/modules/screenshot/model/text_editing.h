#pragma once
// Editing a text annotation in place: the edit state of the page, the text being typed
// with its caret and selection, opening, committing, deleting and validating the
// edited element, and the editor's geometry (the box, its corner handles, delete
// button and rotate knob) in image pixels. `k` is the page's UI factor: image pixels
// per logical pixel of the view, so that the editor keeps its size on screen.
//
// The editor never wraps: the stored element is painted one line per paragraph
// without a width limit, so the box grows with the longest line and what is typed is
// exactly what is stored.

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/annotation_style.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

namespace app::screenshot {

// The text in the editor with its caret and selection (UTF-16 positions).
struct TextBuffer {
  QString text;
  int cursor = 0;
  int anchor = 0;  // == cursor: no selection

  bool hasSelection() const { return anchor != cursor; }
  int selectionStart() const { return std::min(anchor, cursor); }
  int selectionEnd() const { return std::max(anchor, cursor); }
  QString selectedText() const { return text.mid(selectionStart(), selectionEnd() - selectionStart()); }

  void setText(const QString& t);  // caret at the end
  void insert(const QString& s);   // replaces the selection
  // An input method's composition, shown at the caret, becomes text there; a selection
  // stays text too.
  void keepComposed(const QString& preedit);
  void backspace();
  void deleteForward();
  // Caret moves; `select` extends the selection.
  void moveLeft(bool select);
  void moveRight(bool select);
  void moveHome(bool select);  // start of the line
  void moveEnd(bool select);   // end of the line
  void moveUp(bool select);    // same column on the line above, or the start
  void moveDown(bool select);  // same column on the line below, or the end
  void selectAll();
  // The caret's line and column.
  int line() const;
  int column() const;
};

struct TextEditState {
  std::optional<QPointF> anchor;  // top-left of the edited text; none: no editor
  TextBuffer buffer;
  int selectedIndex = -1;  // a text element of the engine; stays after a commit
  bool editingExisting = false;
  double rotation = 0;     // radians
  // Sub-pixel rest of text drags, so that slow drags still move the text.
  QPointF dragRest;

  bool open() const { return anchor.has_value(); }
};

// The family the editor and new texts use: the chosen one, else the theme's.
std::optional<QString> effectiveFontFamily(const AnnotationStyle& style, const std::optional<QString>& themeFamily);

// A new empty text at `point` (rounded to whole pixels).
void openNewText(TextEditState& state, const QPointF& point);
// Opens the text element at `index`; the style takes the element's values.
void beginTextEdit(const AnnotationEngine& engine, TextEditState& state, int index, AnnotationStyle& style, double k,
                   const std::optional<QString>& themeFamily);
// Closes the editor and stores, updates or removes the text (see the header comment of
// the page for the history steps). Nothing happens without an open editor.
void commitTextEdit(AnnotationEngine& engine, TextEditState& state, const AnnotationStyle& style, double k,
                    const std::optional<QString>& themeFamily);
// Removes the edited element (if it was stored) and closes the editor.
void deleteTextEdit(AnnotationEngine& engine, TextEditState& state);
// Drops a selection that no longer points at a text element.
void validateTextSelection(const AnnotationEngine& engine, TextEditState& state);
// The element the editor shows (what a commit would store).
std::shared_ptr<TextAnn> editedTextElement(const TextEditState& state, const AnnotationStyle& style, double k,
                                           const std::optional<QString>& themeFamily);

// Geometry, image pixels.
double textBoxWidth(const QString& text, const TextAnnStyle& fill, double k);
QSizeF textGlyphSize(const QString& text, const TextAnnStyle& fill);

struct TextEditorRects {
  QRectF editor;  // the editor with its margin; glyphs start at (14k, 10k) inside it
  QRectF frame;   // the bordered box
  QRectF glyphs;  // where the glyphs are
  QRectF handleTopLeft, handleBottomLeft, handleBottomRight, deleteButton, knob;
  QPointF centre;  // the point the text turns about
};
TextEditorRects textEditorRects(const QPointF& anchor, const QString& text, const TextAnnStyle& fill, double k);

// A drag delta in the editor's turned coordinates, in image coordinates.
QPointF textDragDeltaToImage(const QPointF& d, double rotation);
// "text" over the glyphs (grown by 4k), else "move"; `pointer` relative to the editor.
QString textEditorCursorKindAt(const QSizeF& glyphSize, const QPointF& pointer, double k);
// The font size a corner-handle drag asks for; none while the box would be lower than 12.
std::optional<double> handleDragFontSize(double startSize, double startHeight, double accumulated);
// The knob's rotation: the start rotation plus the pointer's turn about the centre.
double knobRotation(double startRotation, double startAngle, const QPointF& pointer, const QPointF& centre);
double pointerAngle(const QPointF& pointer, const QPointF& centre);
// Image coordinates of the turned text to page coordinates.
QTransform textOverlayTransform(const QPointF& offset, double scale, const QPointF& centre, double rotation);

}  // namespace app::screenshot
