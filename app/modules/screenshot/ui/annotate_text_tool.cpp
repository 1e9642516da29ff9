/*
 * Runs the text editor that lies over the annotated image. The pointer, key and input-method
 * handlers change the shared edit state text_, and every paint, hit test and repaint rebuilds its
 * geometry from that state through editorView() and editorTransform(). Composed but uncommitted
 * input stays apart in preedit_ until the input method commits it or commit() keeps it. A pointer
 * drag must run press(), move(), release(), because press() freezes the coordinates and start
 * values that the other two use. Edits that alter the text end in textChanged(), which refreshes
 * the input method, the cursor and the painted area.
 */
#include "app/modules/screenshot/ui/annotate_text_tool.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/widgets/theme/app_theme.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <exception>

namespace app::screenshot {
// Only a reference is kept, so the page must outlive the tool.
AnnotateTextTool::AnnotateTextTool(AnnotatePage& page) : page_(page) {}

std::optional<QString> AnnotateTextTool::themeFontFamily() {
  // Takes the first family of the light theme's list; an empty list gives no family.
  const QStringList& families = app::widgets::AppTheme::light().fontFamilies;
  if (families.isEmpty()) return std::nullopt;
  return families.first();
}

void AnnotateTextTool::paint(QPainter& p) const {
  if (!text_.open()) return;
  const TextEditorView view = editorView();
  p.save();
  // The transform is combined with the painter's current one, so the painter must arrive in page
  // coordinates. The flag passed below is true only while a size or rotation drag is running.
  p.setTransform(editorTransform(view), true);
  paintTextEditor(p, view, editorDrag_ == EditorDrag::handle || editorDrag_ == EditorDrag::knob);
  p.restore();
}

std::optional<QString> AnnotateTextTool::cursorKindAt(const QPointF& pagePos) const {
  if (!text_.open()) return std::nullopt;
  const TextEditorView view = editorView();
  // The point is taken back into the text's unturned coordinates, so a rotated editor can be
  // tested against plain upright rectangles.
  const QPointF local = editorTransform(view).inverted().map(pagePos);
  switch (textEditorPartAt(view, local)) {
    case TextEditorPart::editor:
      return textEditorCursorKindAt(view.rects.glyphs.size(), local - view.rects.editor.topLeft(), view.k);
    // Opposite corners lie on the same diagonal and share a cursor kind; the bottom-left handle is
    // on the other diagonal.
    case TextEditorPart::handleTopLeft:
    case TextEditorPart::handleBottomRight: return QStringLiteral("tl");
    case TextEditorPart::handleBottomLeft: return QStringLiteral("tr");
    case TextEditorPart::deleteButton: return QStringLiteral("pointer");
    case TextEditorPart::knob: return QStringLiteral("rotate");
    case TextEditorPart::none: break;
  }
  return std::nullopt;
}

// A click on a text opens it, after committing any open one. A click on free space opens a new
// text only if none is open; otherwise it just commits. Points outside the selection are ignored.
void AnnotateTextTool::click(const QPointF& p) {
  if (!containsHalfOpen(page_.selection_, p)) return;
  const int hit = page_.engine_.hitText(p, text_.open() && text_.editingExisting ? text_.selectedIndex : -1);
  if (hit >= 0) {
    int index = hit;
    if (text_.open()) {
      // Both values must be read before commit(), which ends the edit they describe. For example,
      // with 5 elements, text 1 open and text 3 hit, emptying text 1 leaves 4 elements, so index 2
      // is the one to open.
      const int before = int(page_.engine_.count());
      const int edited = text_.editingExisting ? text_.selectedIndex : -1;
      commit();
      // an emptied text was removed: later elements moved down by one
      if (int(page_.engine_.count()) < before && edited >= 0 && edited < index) --index;
    }
    beginEdit(index);
  } else if (!text_.open()) {
    openNewText(text_, p);
    preedit_.clear();
    page_.setAttribute(Qt::WA_InputMethodEnabled, true);
    textChanged();
    QPointer<AnnotatePage> self(&page_);
    // The zero timer runs once control is back in the event loop, so the focus is set after this
    // click has been handled. The editor may have closed by then, hence the second check of
    // open().
    QTimer::singleShot(0, &page_, [self, this] {
      if (self && text_.open()) self->setFocus(Qt::OtherFocusReason);
    });
  } else {
    commit();
  }
}

void AnnotateTextTool::commit() {
  // What is being composed stays as text where it shows, as in a field that loses the
  // focus; the input method then drops its composition (the editor is closed by then,
  // so nothing it sends back lands twice).
  const bool composing = text_.open() && !preedit_.isEmpty();
  // This has to come before commitTextEdit(), which works from text_ and knows nothing of
  // preedit_.
  if (composing) text_.buffer.keepComposed(preedit_);
  commitTextEdit(page_.engine_, text_, page_.style_, page_.uiK(), themeFontFamily());
  preedit_.clear();
  editorDrag_ = EditorDrag::none;
  page_.setAttribute(Qt::WA_InputMethodEnabled, false);
  // The attribute is already off here, so the input method learns from the update that the page no
  // longer takes composed text.
  if (QInputMethod* im = QGuiApplication::inputMethod()) {
    if (composing) im->reset();
    im->update(Qt::ImEnabled);
  }
  page_.canvas_.invalidateElements();
  page_.setFocus(Qt::OtherFocusReason);
  page_.refreshOptions();
  page_.update();
}

void AnnotateTextTool::beginEdit(int index) {
  app::screenshot::beginTextEdit(page_.engine_, text_, index, page_.style_, page_.uiK(), themeFontFamily());
  // If no editor was opened for this index, the page's attributes, focus and options stay as they
  // were.
  if (!text_.open()) return;
  preedit_.clear();
  page_.setAttribute(Qt::WA_InputMethodEnabled, true);
  page_.canvas_.invalidateElements();
  page_.refreshOptions();
  textChanged();
  page_.setFocus(Qt::OtherFocusReason);
}

void AnnotateTextTool::remove() {
  deleteTextEdit(page_.engine_, text_);
  // Unlike commit(), a running composition is dropped, since the text it belonged to is gone.
  preedit_.clear();
  editorDrag_ = EditorDrag::none;
  page_.setAttribute(Qt::WA_InputMethodEnabled, false);
  page_.canvas_.invalidateElements();
  page_.setFocus(Qt::OtherFocusReason);
  // The whole page is repainted, so lastEditorArea_ may keep the old box; at worst the next
  // partial repaint covers that area once more.
  page_.update();
}

void AnnotateTextTool::scheduleTextDiagnostics() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Changes inside the 500 ms window are dropped, not postponed: with changes at 0, 300 and 600
  // ms, those at 0 and 600 are logged.
  if (now - lastTextDiagAt_ < 500) return;
  lastTextDiagAt_ = now;
  QPointer<AnnotatePage> self(&page_);
  QTimer::singleShot(0, &page_, [self, this] {
    if (self) logTextDiagnostics();
  });
}

void AnnotateTextTool::logTextDiagnostics() {
  // The log call runs from a timer, so the editor can have been closed since the change that asked
  // for it.
  if (!text_.open()) {
    dlog("[TEXTSTYLE] 未找到 text editor");
    return;
  }
  // A diagnostic never disturbs the editing: whatever goes wrong is only reported.
  try {
    logTextLayout();
  } catch (const std::exception& e) {
    dlog(QStringLiteral("[TEXTSTYLE] 诊断失败: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    dlog(QStringLiteral("[TEXTSTYLE] 诊断失败: unknown error"));
  }
}

void AnnotateTextTool::logTextLayout() {
  const TextEditorView v = editorView();
  const PageMapping m = page_.mapping();
  const QSizeF image = page_.in_.image.size();
  // The scale and centred origin of an image fitted whole into the page, logged beside the
  // mapping's real values for comparison. A 1600x900 image in an 800x600 page gives min(0.5,
  // 0.667) = 0.5 and the origin (0, 75).
  const double fit = std::min(page_.width() / image.width(), page_.height() / image.height());
  auto sz = [](const QSizeF& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
  auto pt = [](const QPointF& p, int decimals) {
    return QStringLiteral("(%1,%2)").arg(p.x(), 0, 'f', decimals).arg(p.y(), 0, 'f', decimals);
  };
  // One arg() value replaces every occurrence of its marker, so the page size fills painter,
  // canvas and view at once, and fit fills both halves of its pair.
  dlog(QStringLiteral("[TEXTSIZE] painter=%1 canvas=%1 view=%1 image=%2 fit=%3/%3 overlay=%4 origin=%5/%6")
           .arg(sz(page_.size()), sz(image))
           .arg(fit, 0, 'f', 6)
           .arg(m.scale, 0, 'f', 6)
           .arg(pt(QPointF((page_.width() - image.width() * fit) / 2, (page_.height() - image.height() * fit) / 2), 2),
                pt(m.offset, 2)));
  // The editor paints the element itself: the field's style is the fill style.
  const QFont& f = v.fill.font;
  const QString lastLine = v.shownText.section(QLatin1Char('\n'), -1);
  // Measures the last line twice, by plain font metrics and by the annotation layout; the logged
  // diff shows how far the two widths part.
  const double caretEnd = QFontMetricsF(f).horizontalAdvance(lastLine);
  const double layoutWidth = layoutAnnotationText(lastLine, v.fill).size.width();
  dlog(QStringLiteral("[TEXTSTYLE] text=\"%1\" uiK=%2 overlay=%3 field=fill family=%4 fallback=%5 weight=%6 size=%7 "
                      "height=%8 baselineDiff=%9 caretEnd=%10 layoutWidth=%11 diff=%12 anchor=%13 fieldTopLeft=%14 "
                      "delta=%15")
           .arg(v.shownText)
           .arg(page_.uiK(), 0, 'f', 2)
           .arg(m.scale, 0, 'f', 3)
           .arg(f.families().value(0), f.families().mid(1).join(QLatin1Char('/')))
           .arg(f.weight())
           .arg(f.pixelSize())
           .arg(v.fill.lineHeight)
           .arg(0.0, 0, 'f', 3)
           .arg(caretEnd, 0, 'f', 2)
           .arg(layoutWidth, 0, 'f', 2)
           .arg(caretEnd - layoutWidth, 0, 'f', 2)
           .arg(pt(v.element->position, 1), pt(v.rects.glyphs.topLeft(), 1),
                pt(v.rects.glyphs.topLeft() - v.element->position, 1)));
}

// The common end of an edit, used by key(), inputMethod(), click() and beginEdit(). The input
// method is told to query everything again because text, cursor and caret rectangle may all have
// changed.
void AnnotateTextTool::textChanged() {
  scheduleTextDiagnostics();
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
  page_.canvas_.updateCursor();
  updateEditorArea();
}

void AnnotateTextTool::updateEditorArea() {
  // Stays null while no text is open, so the union below then holds just the place to be erased.
  QRect area;
  if (text_.open()) {
    const TextEditorView v = editorView();
    const TextEditorRects& r = v.rects;
    // glyph outlines and italic overhangs may reach past the box
    const double grow = 0.3 * v.element->fontSize;
    const QRectF all = r.editor.united(r.handleTopLeft)
                           .united(r.handleBottomLeft)
                           .united(r.handleBottomRight)
                           .united(r.deleteButton)
                           .united(r.knob)
                           .adjusted(-grow, -grow, grow, grow);
    // Mapping a turned box yields its upright bounding rectangle in page pixels. The margin scales
    // with the font: size 40 adds 12 units on each side before the mapping.
    area = editorTransform(v).mapRect(all).toAlignedRect().adjusted(-2, -2, 2, 2);
  }
  const QRect dirty = area.united(lastEditorArea_);
  lastEditorArea_ = area;
  // With no area now or before there is nothing to limit the repaint to, so the whole page is
  // updated.
  if (dirty.isEmpty()) page_.update();
  else page_.update(dirty);
}

TextEditorView AnnotateTextTool::editorView() const {
  // Built afresh on each call from the present text, style and composition. Code that combines a
  // hit test with a transform should use one view for both.
  return makeTextEditorView(text_, page_.style_, page_.uiK(), themeFontFamily(), preedit_);
}

QTransform AnnotateTextTool::editorTransform(const TextEditorView& view) const {
  // The result maps text coordinates to page pixels and depends on the box's centre and rotation,
  // so it goes stale as soon as the text moves, grows or turns.
  const PageMapping m = page_.mapping();
  return textOverlayTransform(m.offset, m.scale, view.rects.centre, text_.rotation);
}

bool AnnotateTextTool::press(const QPointF& pagePos) {
  if (!text_.open()) return false;
  const TextEditorView view = editorView();
  const QTransform inverse = editorTransform(view).inverted();
  const QPointF local = inverse.map(pagePos);
  const TextEditorPart part = textEditorPartAt(view, local);
  if (part == TextEditorPart::none) return false;
  // The inverse is frozen for the whole drag. Were it recomputed on each step, the box's own
  // movement would feed back into the pointer coordinates.
  editorDragInverse_ = inverse;
  editorPressPage_ = pagePos;
  editorLastLocal_ = local;
  switch (part) {
    case TextEditorPart::knob:
      knobStartRotation_ = text_.rotation;
      knobCentre_ = view.rects.centre;
      knobStartAngle_ = pointerAngle(local, knobCentre_);
      editorDrag_ = EditorDrag::knob;
      break;
    // Nothing is deleted yet: release() decides, so sliding off the button cancels.
    case TextEditorPart::deleteButton: editorDrag_ = EditorDrag::deleteTap; break;
    case TextEditorPart::handleTopLeft:
    case TextEditorPart::handleBottomLeft:
    case TextEditorPart::handleBottomRight:
      // The size is later derived from these start values and the total travel, not from the
      // previous step, so rounding does not build up.
      handleStartHeight_ = view.rects.frame.height();
      handleStartSize_ = page_.style_.textFontSize;
      handleAccumulated_ = 0;
      dragHandle_ = int(part);
      editorDrag_ = EditorDrag::handle;
      break;
    case TextEditorPart::editor:
      // Setting cursor and anchor to one position clears the selection. The clamp keeps it within
      // 0 and the text length. The press stays pending until the pointer has travelled far enough
      // to count as a move.
      text_.buffer.cursor = text_.buffer.anchor = std::clamp(textPositionAt(view, local), 0, int(text_.buffer.text.size()));
      editorDrag_ = EditorDrag::pending;
      break;
    case TextEditorPart::none: break;
  }
  page_.update();
  return true;
}

void AnnotateTextTool::move(const QPointF& pagePos) {
  const QPointF local = editorDragInverse_.map(pagePos);
  const QPointF d = local - editorLastLocal_;
  editorLastLocal_ = local;
  switch (editorDrag_) {
    case EditorDrag::pending:
      if (QLineF(editorPressPage_, pagePos).length() < AnnotatePage::kPanThreshold) return;
      editorDrag_ = EditorDrag::move;
      editorLastLocal_ = local;
      dragDiagBox_.reset();
      dragDiagPointer_.reset();
      // The diagnostic is gathered only for turned texts; for others the optionals stay empty and
      // release() logs nothing.
      if (text_.rotation != 0) {
        const TextEditorView view = editorView();
        dragDiagBox_ = page_.mapToGlobal(editorTransform(view).map(view.rects.frame.topLeft()));
        dragDiagPointer_ = page_.mapToGlobal(editorPressPage_);
        dragDiagDelta_ = local - editorDragInverse_.map(editorPressPage_);
      }
      // the first step counts from the press
      {
        // Steps below the threshold have already advanced editorLastLocal_, so the plain step d
        // would lose that travel and the text would lag behind the pointer.
        const QPointF fromPress = local - editorDragInverse_.map(editorPressPage_);
        const QPointF total = *text_.anchor + text_.dragRest + textDragDeltaToImage(fromPress, text_.rotation);
        text_.anchor = QPointF(std::round(total.x()), std::round(total.y()));
        text_.dragRest = total - *text_.anchor;
      }
      break;
    case EditorDrag::move: {
      if (dragDiagBox_) dragDiagDelta_ += d;
      // a slow drag keeps its sub-pixel rest, so it still moves the text
      const QPointF total = *text_.anchor + text_.dragRest + textDragDeltaToImage(d, text_.rotation);
      // The anchor stays on whole image pixels and dragRest carries the remainder. From x = 10, a
      // step of 0.4 stores 10 with rest 0.4; another 0.4 makes 10.8, stored as 11 with rest -0.2.
      text_.anchor = QPointF(std::round(total.x()), std::round(total.y()));
      text_.dragRest = total - *text_.anchor;
      break;
    }
    // Travel away from the text counts as growth: pulling the top-left handle up by 5 and pulling
    // a bottom handle down by 5 both add 5.
    case EditorDrag::handle: {
      // the text's own vertical counts, so a turned text grows along its own height
      handleAccumulated_ += dragHandle_ == int(TextEditorPart::handleTopLeft) ? -d.y() : d.y();
      // An empty result leaves the font size as it is.
      if (const auto size = handleDragFontSize(handleStartSize_, handleStartHeight_, handleAccumulated_)) {
        page_.setTextFontSize(*size);
      }
      break;
    }
    // Computed from the rotation and pointer angle at the press, around the centre of that moment,
    // so errors of single steps cannot add up.
    case EditorDrag::knob: text_.rotation = knobRotation(knobStartRotation_, knobStartAngle_, local, knobCentre_); break;
    case EditorDrag::deleteTap:
    case EditorDrag::none: return;
  }
  updateEditorArea();
}

void AnnotateTextTool::release(const QPointF& pagePos) {
  const EditorDrag drag = editorDrag_;
  // Cleared first, so dragging() is already false for whatever runs below, on each way out.
  editorDrag_ = EditorDrag::none;
  if (drag == EditorDrag::deleteTap) {
    const TextEditorView view = editorView();
    // The frozen inverse still fits here, because a delete tap changes neither position nor size.
    if (textEditorPartAt(view, editorDragInverse_.map(pagePos)) == TextEditorPart::deleteButton) {
      remove();
      return;
    }
  }
  // The sub-pixel rest belongs to one drag; kept longer, it would shift the start of the next.
  text_.dragRest = QPointF();
  if (drag == EditorDrag::move && dragDiagBox_ && dragDiagPointer_) {
    const TextEditorView view = editorView();
    // Both values are displacements on the screen since the press, so they should nearly match
    // when the turned text followed the pointer.
    const QPointF box = page_.mapToGlobal(editorTransform(view).map(view.rects.frame.topLeft())) - *dragDiagBox_;
    const QPointF pointer = page_.mapToGlobal(pagePos) - *dragDiagPointer_;
    auto pt = [](const QPointF& v) { return QStringLiteral("(%1,%2)").arg(v.x(), 0, 'f', 1).arg(v.y(), 0, 'f', 1); };
    dlog(QStringLiteral("[TEXTDRAG] rot=%1deg pointer=%2 delta=%3 box=%4 overlayScale=%5 uiK=%6")
             .arg(text_.rotation * 180 / M_PI, 0, 'f', 1)
             .arg(pt(pointer), pt(dragDiagDelta_), pt(box))
             .arg(page_.mapping().scale, 0, 'f', 3)
             .arg(page_.uiK(), 0, 'f', 2));
  }
  dragDiagBox_.reset();
  dragDiagPointer_.reset();
  page_.setFocus(Qt::MouseFocusReason);
  page_.canvas_.updateCursor();
  page_.update();
}

bool AnnotateTextTool::key(QKeyEvent* event) {
  if (!text_.open()) return false;
  TextBuffer& b = text_.buffer;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    // Escape keeps the text by committing it; it does not discard the edit.
    case Qt::Key_Escape: commit(); return true;
    case Qt::Key_Return:
    // Enter breaks the line and never closes the editor.
    case Qt::Key_Enter: b.insert(QStringLiteral("\n")); break;
    case Qt::Key_Backspace: b.backspace(); break;
    case Qt::Key_Delete: b.deleteForward(); break;
    case Qt::Key_Left: b.moveLeft(shift); break;
    case Qt::Key_Right: b.moveRight(shift); break;
    case Qt::Key_Up: b.moveUp(shift); break;
    case Qt::Key_Down: b.moveDown(shift); break;
    case Qt::Key_Home: b.moveHome(shift); break;
    case Qt::Key_End: b.moveEnd(shift); break;
    default:
      if (event->matches(QKeySequence::SelectAll)) {
        b.selectAll();
      } else if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // Copying without a selection leaves the clipboard untouched. Cut then relies on insert()
        // replacing the selection with the empty string.
        if (b.hasSelection() && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(b.selectedText());
        if (event->matches(QKeySequence::Cut)) b.insert(QString());
      } else if (event->matches(QKeySequence::Paste)) {
        QString t = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString();
        // The pairs must be replaced first: handling single carriage returns before them would
        // turn one Windows line end into two line breaks.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        b.insert(t);
      } else if (!ctrl && !event->text().isEmpty() && !event->text().at(0).isNonCharacter() &&
                 event->text().at(0).category() != QChar::Other_Control) {
        // Reached only without Ctrl and when the first character is no control character, so Tab,
        // for one, is not inserted.
        b.insert(event->text());
      } else {
        // The key is left to the caller, and textChanged() is skipped because nothing was edited.
        return false;
      }
  }
  textChanged();
  return true;
}

bool AnnotateTextTool::inputMethod(QInputMethodEvent* event) {
  if (!text_.open()) {
    event->ignore();
    return false;
  }
  // An event that only updates the composition must not reach insert(), since inserting an empty
  // string is how Cut removes a selection.
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) text_.buffer.insert(event->commitString());
  // Each event carries the full composition, so it replaces the old one; an empty string ends it.
  preedit_ = event->preeditString();
  event->accept();
  textChanged();
  return true;
}

std::optional<QVariant> AnnotateTextTool::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (!text_.open()) return std::nullopt;
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
      const TextEditorView view = editorView();
      // The caret is reported in page coordinates; for a turned text this is the upright box
      // around the slanted caret.
      return editorTransform(view).mapRect(textCaretRect(view, view.caret)).toAlignedRect();
    }
    // Text, cursor and anchor all come from the buffer without the composition, so the positions
    // fit the text reported.
    case Qt::ImSurroundingText: return text_.buffer.text;
    case Qt::ImCursorPosition: return text_.buffer.cursor;
    case Qt::ImAnchorPosition: return text_.buffer.anchor;
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    default: return std::nullopt;
  }
}

}  // namespace app::screenshot
