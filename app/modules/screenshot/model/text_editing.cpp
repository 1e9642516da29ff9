/*
 * Runs the life of a text annotation from typing to storing. An edit starts with openNewText or
 * beginTextEdit, changes the TextBuffer and the style, and ends in commitTextEdit or
 * deleteTextEdit, which clear the anchor and the buffer. The factor k links the two sizes in use:
 * the style holds the font size without it, the stored element with it. The geometry functions lay
 * out the editor around the text and turn pointer drags into moves, font sizes and rotation.
 */
#include "app/modules/screenshot/model/text_editing.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace app::screenshot {

// --- TextBuffer

namespace {
int lineStart(const QString& t, int pos) {
  // For pos 0 the search would start at -1, which Qt takes as the last character, so the result is
  // dropped below. In "ab\ncd" position 4 finds the break at 2 and answers 3.
  const int i = int(t.lastIndexOf(QLatin1Char('\n'), pos - 1));
  return pos == 0 ? 0 : i + 1;
}
int lineEnd(const QString& t, int pos) {
  // Answers the index of the break itself, so a caret there still belongs to the line it ends.
  const int i = int(t.indexOf(QLatin1Char('\n'), pos));
  return i < 0 ? int(t.size()) : i;
}
// Steps over a surrogate pair as one character.
int prevPos(const QString& t, int pos) {
  if (pos <= 0) return 0;
  if (pos >= 2 && t[pos - 1].isLowSurrogate() && t[pos - 2].isHighSurrogate()) return pos - 2;
  return pos - 1;
}
int nextPos(const QString& t, int pos) {
  if (pos >= t.size()) return int(t.size());
  if (pos + 1 < t.size() && t[pos].isHighSurrogate() && t[pos + 1].isLowSurrogate()) return pos + 2;
  return pos + 1;
}
}  // namespace

void TextBuffer::setText(const QString& t) {
  text = t;
  cursor = anchor = int(t.size());
}

// Typing, deleting a selection and keeping composed text all pass through here. With 1..3 of
// "hello" selected, inserting "X" gives "hXlo" and the caret at 2.
void TextBuffer::insert(const QString& s) {
  const int start = selectionStart();
  text.replace(start, selectionEnd() - start, s);
  cursor = anchor = start + int(s.size());
}

void TextBuffer::keepComposed(const QString& preedit) {
  // Drops the selection first, otherwise insert() would replace it with the composed text.
  anchor = cursor;
  insert(preedit);
}

void TextBuffer::backspace() {
  if (hasSelection()) return insert(QString());
  // At the start of the text p equals the cursor and nothing is removed.
  const int p = prevPos(text, cursor);
  text.remove(p, cursor - p);
  cursor = anchor = p;
}

void TextBuffer::deleteForward() {
  if (hasSelection()) return insert(QString());
  const int n = nextPos(text, cursor);
  text.remove(cursor, n - cursor);
  anchor = cursor;
}

void TextBuffer::moveLeft(bool select) {
  // Without `select`, an existing selection collapses to its near edge and the caret takes no
  // further step.
  cursor = !select && hasSelection() ? selectionStart() : prevPos(text, cursor);
  if (!select) anchor = cursor;
}

void TextBuffer::moveRight(bool select) {
  cursor = !select && hasSelection() ? selectionEnd() : nextPos(text, cursor);
  if (!select) anchor = cursor;
}

void TextBuffer::moveHome(bool select) {
  cursor = lineStart(text, cursor);
  if (!select) anchor = cursor;
}

void TextBuffer::moveEnd(bool select) {
  cursor = lineEnd(text, cursor);
  if (!select) anchor = cursor;
}

// The column is taken afresh from the caret on each move, so passing a short line loses the
// earlier one. In "ab\ncdef" the caret at 7 has column 4; the line above ends at 2, so it lands
// there.
void TextBuffer::moveUp(bool select) {
  const int start = lineStart(text, cursor);
  if (start == 0) {
    cursor = 0;
  } else {
    const int col = cursor - start;
    const int prevStart = lineStart(text, start - 1);
    // start - 1 is the break that ends the line above.
    cursor = std::min(prevStart + col, start - 1);
  }
  if (!select) anchor = cursor;
}

void TextBuffer::moveDown(bool select) {
  const int end = lineEnd(text, cursor);
  if (end == text.size()) {
    cursor = end;
  } else {
    const int col = cursor - lineStart(text, cursor);
    // The next line begins just after the break at `end`. In "abcd\ne" the caret at 3 aims for 8
    // and is held at 6.
    cursor = std::min(end + 1 + col, lineEnd(text, end + 1));
  }
  if (!select) anchor = cursor;
}

void TextBuffer::selectAll() {
  anchor = 0;
  cursor = int(text.size());
}

int TextBuffer::line() const { return int(text.left(cursor).count(QLatin1Char('\n'))); }
int TextBuffer::column() const { return cursor - lineStart(text, cursor); }

// --- edit state

std::optional<QString> effectiveFontFamily(const AnnotationStyle& style, const std::optional<QString>& themeFamily) {
  return style.textFontFamily ? style.textFontFamily : themeFamily;
}

void openNewText(TextEditState& state, const QPointF& point) {
  // No index and no editingExisting make commitTextEdit add a new element instead of updating one.
  state.selectedIndex = -1;
  state.editingExisting = false;
  state.rotation = 0;
  state.anchor = QPointF(std::round(point.x()), std::round(point.y()));
  state.buffer = TextBuffer{};
  state.dragRest = QPointF();
}

// Loads a stored text into the edit state and its look into the page's style, so the page's
// current settings are overwritten. An index out of range or of another kind changes nothing.
void beginTextEdit(const AnnotationEngine& engine, TextEditState& state, int index, AnnotationStyle& style, double k,
                   const std::optional<QString>& themeFamily) {
  const AnnList list = engine.elements();
  if (index < 0 || index >= int(list.size()) || list[index]->kind() != AnnElement::Kind::text) return;
  const auto& e = static_cast<const TextAnn&>(*list[index]);
  state.selectedIndex = index;
  state.editingExisting = true;
  state.anchor = e.position;
  state.buffer.setText(e.text);
  state.rotation = e.rotation;
  state.dragRest = QPointF();
  style.paintColor = e.color;
  // Undoes the factor that commitTextEdit applies: 36 stored at k = 2 is shown as 18.
  style.textFontSize = e.fontSize / (k > 0 ? k : 1);
  style.textBold = e.bold;
  style.textItalic = e.italic;
  style.textStroke = e.stroke;
  // A family equal to the theme's is held as unset; effectiveFontFamily fills it in again when the
  // text is stored.
  style.textFontFamily = e.fontFamily == themeFamily ? std::nullopt : e.fontFamily;
}

std::shared_ptr<TextAnn> editedTextElement(const TextEditState& state, const AnnotationStyle& style, double k,
                                           const std::optional<QString>& themeFamily) {
  auto t = std::make_shared<TextAnn>();
  t->text = state.buffer.text;
  t->position = state.anchor.value_or(QPointF());
  t->color = style.paintColor;
  t->fontSize = style.textFontSize * k;
  t->fontFamily = effectiveFontFamily(style, themeFamily);
  t->bold = style.textBold;
  t->italic = style.textItalic;
  t->stroke = style.textStroke;
  t->rotation = state.rotation;
  return t;
}

// Ends the edit in one of three ways: text in an existing element updates it, blank text removes
// it, and a new text is added unless blank. Surrounding white space is trimmed before this choice.
void commitTextEdit(AnnotationEngine& engine, TextEditState& state, const AnnotationStyle& style, double k,
                    const std::optional<QString>& themeFamily) {
  const std::optional<QPointF> anchor = state.anchor;
  state.anchor.reset();
  const QString s = state.buffer.text.trimmed();
  if (state.editingExisting) {
    const int i = state.selectedIndex;
    const AnnList list = engine.elements();
    if (i >= 0 && i < int(list.size()) && list[i]->kind() == AnnElement::Kind::text) {
      const auto& e = static_cast<const TextAnn&>(*list[i]);
      if (!s.isEmpty()) {
        engine.commit();
        TextAnnChanges c;
        c.text = s;
        c.position = anchor.value_or(e.position);
        c.color = style.paintColor;
        c.fontFamily = effectiveFontFamily(style, themeFamily);
        c.bold = style.textBold;
        c.italic = style.textItalic;
        c.stroke = style.textStroke;
        c.rotation = state.rotation;
        engine.updateAt(i, e.copyWith(style.textFontSize * k, c));
      } else {
        engine.removeAt(i);
        // After the removal the index could name a different element.
        state.selectedIndex = -1;
      }
    }
    // Cleared even if the element was no longer found, so the edit ends either way.
    state.editingExisting = false;
  } else if (anchor && !s.isEmpty()) {
    // A copy is needed because the anchor in `state` is already reset and its buffer still holds
    // the untrimmed text.
    TextEditState stored = state;
    stored.anchor = anchor;
    stored.buffer.text = s;
    engine.addElement(editedTextElement(stored, style, k, themeFamily));
  }
  state.buffer = TextBuffer{};
}

void deleteTextEdit(AnnotationEngine& engine, TextEditState& state) {
  // A new text has no element in the engine yet, so dropping its buffer below is enough.
  if (state.editingExisting && state.selectedIndex >= 0) engine.removeAt(state.selectedIndex);
  state.selectedIndex = -1;
  state.editingExisting = false;
  state.anchor.reset();
  state.buffer = TextBuffer{};
}

// Checks range and kind alone: if another text has taken the index, the selection stays on it.
void validateTextSelection(const AnnotationEngine& engine, TextEditState& state) {
  const AnnList list = engine.elements();
  const int i = state.selectedIndex;
  if (i < 0 || i >= int(list.size()) || list[i]->kind() != AnnElement::Kind::text) {
    state.selectedIndex = -1;
    state.editingExisting = false;
  }
}

// --- geometry

double textBoxWidth(const QString& text, const TextAnnStyle& fill, double k) {
  // A space stands in for empty text, so the box still has the height of a line.
  const QString s = text.isEmpty() ? QStringLiteral(" ") : text;
  const double w = layoutAnnotationText(s, fill).size.width();
  // A text that needs more than one line is widened up to three times, as if it had
  // wrapped; it never wraps, so the box is never narrower than its longest line.
  const bool multiLine = s.contains(QLatin1Char('\n'));
  // With k = 1 and a width of 100, one line gives 132 and several give 216. The bounds 900 and 80
  // do not scale with k.
  double d = 1.08 * w + 24 * k;
  for (int i = 0; i < 3 && d < 900 && multiLine; ++i) d += 28 * k;
  return std::max(d, 80.0);
}

QSizeF textGlyphSize(const QString& text, const TextAnnStyle& fill) {
  return layoutAnnotationText(text.isEmpty() ? QStringLiteral(" ") : text, fill).size;
}

TextEditorRects textEditorRects(const QPointF& anchor, const QString& text, const TextAnnStyle& fill, double k) {
  TextEditorRects r;
  const double boxWidth = textBoxWidth(text, fill, k);
  const QSizeF glyphs = textGlyphSize(text, fill);
  r.glyphs = QRectF(anchor, glyphs);
  r.frame = QRectF(anchor.x() - 8 * k, anchor.y() - 4 * k, boxWidth + 16 * k, glyphs.height() + 8 * k);
  // The glyphs now start 14k right of and 10k below the editor's corner; textEditorCursorKindAt
  // repeats these two numbers, so change them together.
  r.editor = r.frame.adjusted(-6 * k, -6 * k, 6 * k, 6 * k);
  const double h = 28 * k;
  auto square = [h](const QPointF& c) { return QRectF(c.x() - h / 2, c.y() - h / 2, h, h); };
  r.handleTopLeft = square(r.frame.topLeft());
  r.handleBottomLeft = square(r.frame.bottomLeft());
  r.handleBottomRight = square(r.frame.bottomRight());
  r.deleteButton = square(r.frame.topRight());
  // Starts 28k above the frame and is 30k tall, so it overlaps the frame by 2k.
  r.knob = QRectF(r.frame.center().x() - 16 * k, r.frame.top() - 28 * k, 32 * k, 30 * k);
  // The frame is usually wider than the glyphs, so the centre follows the text's own width, not
  // the frame's.
  const double tw = std::min(glyphs.width(), std::max(r.frame.width() - 16 * k, 0.0));
  r.centre = QPointF(r.frame.left() + 8 * k + tw / 2, r.frame.top() + r.frame.height() / 2);
  return r;
}

// Turns a drag measured along the rotated text's axes into image axes: at a quarter turn (10, 0)
// becomes (0, 10).
QPointF textDragDeltaToImage(const QPointF& d, double rotation) {
  if (rotation == 0) return d;
  const double c = std::cos(rotation), s = std::sin(rotation);
  return {d.x() * c - d.y() * s, d.x() * s + d.y() * c};
}

QString textEditorCursorKindAt(const QSizeF& glyphSize, const QPointF& pointer, double k) {
  const QRectF glyphs = QRectF(QPointF(14 * k, 10 * k), glyphSize).adjusted(-4 * k, -4 * k, 4 * k, 4 * k);
  return glyphs.contains(pointer) ? QStringLiteral("text") : QStringLiteral("move");
}

std::optional<double> handleDragFontSize(double startSize, double startHeight, double accumulated) {
  // The negated test refuses a NaN height as well as zero. From size 18 and height 24, a drag of
  // 12 gives 27.
  if (!(startHeight > 0) || startHeight + accumulated < 12) return std::nullopt;
  return startSize * (startHeight + accumulated) / startHeight;
}

double pointerAngle(const QPointF& pointer, const QPointF& centre) {
  return std::atan2(pointer.y() - centre.y(), pointer.x() - centre.x());
}

double knobRotation(double startRotation, double startAngle, const QPointF& pointer, const QPointF& centre) {
  // Adding just the change in angle keeps the text from jumping when the knob is grabbed off
  // centre. Where atan2 wraps, the result shifts by a full turn, which looks the same.
  return startRotation + (pointerAngle(pointer, centre) - startAngle);
}

// QTransform applies the last call first: a point is rotated about `centre`, then scaled, then
// offset. So `centre` is in unscaled coordinates, and its place on the canvas does not depend on
// the rotation.
QTransform textOverlayTransform(const QPointF& offset, double scale, const QPointF& centre, double rotation) {
  QTransform m;
  m.translate(offset.x(), offset.y());
  m.scale(scale, scale);
  m.translate(centre.x(), centre.y());
  m.rotateRadians(rotation);
  m.translate(-centre.x(), -centre.y());
  return m;
}

}  // namespace app::screenshot
