#pragma once
// The app's rich-text editor (documents, task details, the read-only pop-up view): a
// QTextEdit over a QTextDocument that holds a stored rich-text text through the
// RichDoc adapter, with the life cycle the owners rely on:
// - changes are reported once per event-loop turn (changed()), and 800 ms after the
//   last change the text is emitted when it differs from the last one (deltaEmitted);
// - the text is serialised lazily: when it is emitted, when someone asks for it
//   (currentDeltaJson, also through the controller) and when the editor goes away,
//   never per keystroke; what a reader sees is the same as with serialising on every
//   change;
// - a stored text that is not a delta at all is kept as it is and answered unchanged
//   until the user edits;
// - an owner that hands back the text it got causes no reload, so the undo history
//   stays; another text reloads and the history starts anew.
// Other names: RevovOziDuravo (this widget), RovavOriController (RichTextController).

#include <QFuture>
#include <QPointer>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>
#include <QTimer>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/richdoc/rich_doc.h"

namespace app::widgets {
class ScrollKeeper;
}

namespace app::widgets::editor {

struct PreparedImageUris;

class RichTextController;
class CodeBlockFrames;

class RichTextEditor : public QTextEdit {
  Q_OBJECT
 public:
  RichTextEditor(const QString& initialText, const QString& placeholder, RichTextController* controller = nullptr,
                 QWidget* parent = nullptr);
  ~RichTextEditor() override;

  // The owner rebuilds: a new controller is attached; a new initial text that differs
  // from the previous one and from the editor's own text is loaded.
  void setController(RichTextController* controller);
  void setInitialText(const QString& text);

  // Replaces the document by `text`; the undo history starts anew.
  void loadDelta(const QString& text);
  // Replaces the document by `doc` exactly as it is (no trip through the stored form,
  // which would add the empty paragraph a last line break implies); the undo history
  // starts anew and the document's stored form counts as loaded.
  void loadDocument(const app::richdoc::RichDoc& doc);
  // loadDelta for large texts: the text is read on a worker thread and the document is
  // built on this thread when it is ready, so opening a text with many large pictures
  // does not hold up the GUI. Until then the editor is empty, and the text counts as
  // loaded already: lastText() and currentDeltaJson() answer it, nothing is emitted,
  // and edits made meanwhile are replaced by the loaded document. The last requested
  // load wins (also a later loadDelta): an overtaken one is dropped. The future answers
  // true when this text was loaded, false when it was overtaken or the editor went away
  // first. A worker that is done already may load the text inside this call.
  QFuture<bool> loadDeltaAsync(const QString& text);
  // A loadDeltaAsync is waiting for its worker.
  bool isLoading() const { return pendingLoad_; }
  // A newer form of the shown text (stored elsewhere), read on a worker as by
  // loadDeltaAsync, but the shown document stays, and may be edited, until it is read;
  // it then replaces the document, and the caret, the selection and the first line in
  // view keep their places in the new text. An edit made meanwhile drops it (the edit
  // wins), as does a later load. The future answers whether this text was loaded.
  QFuture<bool> reloadDeltaAsync(const QString& text);

  // The document as compact delta JSON now; the kept text while an unreadable stored
  // text has not been edited; none when the document cannot be written.
  std::optional<QString> currentDeltaJson();
  // The text last loaded or emitted.
  QString lastText() const { return lastText_; }
  // The stored text was not a delta and is kept unchanged (until the user edits).
  bool keepsUnreadableText() const { return keepRawText_; }

  bool isEmptyForPlaceholder() const { return empty_; }
  QString placeholder() const { return placeholder_; }
  bool canUndo() const { return canUndo_; }
  bool canRedo() const { return canRedo_; }

  // The quiet time before the text is emitted (800 ms).
  void setChangeDebounceInterval(int ms) { changeTimer_.setInterval(ms); }

  // Editor operations behind the keys and the toolbar.
  void undoEdit();
  void redoEdit();
  void indentBlock();
  void unindentBlock();
  void insertPlainTextAtCaret(const QString& text);
  bool isCaretAtLineStart() const;
  // The editor's command entry point (menu commands through the bridge, Ctrl+V): "copy",
  // "cut", "paste" (image first, then the clipboard's plain text), "selectAll", "undo",
  // "redo", "indent", "unindent". True when the command was run (also when it found
  // nothing to do), false for any other command.
  //
  // "paste" reads the clipboard's text through the text reader, then runs the image
  // stage with it; when that takes no image, the text goes in where the caret is when
  // the answers have come (the editor goes on meanwhile). Until then the paste is an
  // edit under way (beginEdit): the owners' saves wait for it, and an owner that goes
  // keeps the editor until it is in (goAwayAfterEdits); an editor deleted first takes
  // nothing, says so in the log, and the paste ends.
  QFuture<bool> clipboardOp(const QString& command);
  // The image stage of "paste", given the clipboard's text: answers true when it took an
  // image from the clipboard.
  void setImagePaste(std::function<QFuture<bool>(const QString& clipboardText)> paste) {
    imagePaste_ = std::move(paste);
  }
  // The clipboard's plain text; none when it holds none.
  using ClipboardTextReader = std::function<QFuture<std::optional<QString>>()>;
  // Where "paste" reads the clipboard's text (the host's bounded reader, which never holds
  // this thread for another program). Without one the toolkit's clipboard is read at
  // once: only for an editor that has no host.
  void setClipboardTextReader(ClipboardTextReader read) { readClipboardText_ = std::move(read); }

  // Edits under way that have not reached the document yet (a paste waiting for the
  // clipboard, a picked picture being read, an attachment being added): each is part of
  // the editor's content. beginEdit() starts one, also for the quit (PendingSaves); the
  // function it answers ends it once what it brings is in (calls after the first, and
  // after the editor has gone, do nothing).
  std::function<void()> beginEdit();
  bool hasEditsUnderWay() const { return editsUnderWay_ > 0; }
  // Runs `then` once no edit is under way: at once when none is, else on the turn after
  // the last one has ended (so that what reports it has run). Waiters run in the order
  // they were given; one whose `context` has gone is dropped.
  void whenEditsLanded(QObject* context, std::function<void()> then);

  // The theme the document's looks (quote text, inline code, code lines) are made for:
  // the theme of the last load, or of the last theme switch that found no undo history.
  // Commands and the restyle after edits style in it, so an undo never meets mixed looks.
  bool looksDark() const { return styledDark_; }
  // The code blocks' frames and commands (toggle, collapse, rename, copy, delete).
  CodeBlockFrames* codeBlocks() const { return codeBlocks_; }

 signals:
  // Once per event-loop turn after an edit, a caret move or a selection change.
  void changed();
  // The document's content was edited (typing, a command, undo); never for a load, a
  // restyle, a caret move or a selection change.
  void contentEdited();
  void deltaEmitted(const QString& text);
  // A tap (press and release) on the numeral of an ordered list item: its block and the
  // bottom right of the numeral's line, in viewport coordinates.
  void numeralTapped(int blockNumber, const QPoint& numeralCorner);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Copy, cut and drag carry the selection's plain text only.
  QMimeData* createMimeDataFromSelection() const override;
  // A paste (or drop) of plain text: the toolkit's insertion, with the looks of the lines
  // it brings given in the same edit step.
  // The system clipboard's data (QTextEdit::paste, the context menu) goes through
  // clipboardOp("paste") when the editor has a text reader: never read on this thread.
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void onEdited(bool content);
  // An ordered item's numeral as drawn, in document coordinates: in the item's text
  // style at its first character, right-aligned 5 px left of the item's text.
  struct NumeralLook {
    QString text;
    QFont font;
    QColor color;
    QRectF box;      // the numeral's text
    qreal baseline = 0;
    QPointF corner;  // the bottom right of the numeral's line
    // The background under the pointer: 7 px beyond the text to each side, 3 px above
    // and below.
    QRectF hoverBox() const { return box.adjusted(-7, -3, 7, 3); }
  };
  std::optional<NumeralLook> numeralLook(const QTextBlock& block, const QString& text) const;
  QString numeralTextOf(const QTextBlock& block) const;
  // The ordered list item whose numeral (with its hover background) holds `viewportPos`,
  // with the bottom right of the numeral's line; none while read-only.
  std::optional<std::pair<int, QPoint>> numeralAt(const QPoint& viewportPos) const;
  void setHoveredNumeral(int blockNumber);
  // `images`: the pictures' URIs prepared from `doc` (prepareImageUris), or null.
  void applyLoaded(const app::richdoc::RichDoc& doc, bool readable, const QString& text,
                   const PreparedImageUris* images = nullptr);
  // Reads `text` on a worker; `apply` takes the result on this thread unless a later
  // load (or, for a reload, an edit) came first. The future answers whether it applied.
  QFuture<bool> readDeltaAsync(const QString& text, quint64 serial,
                               std::function<void(const app::richdoc::RichDoc&, bool readable,
                                                  const PreparedImageUris&)> apply);
  void reportChange();
  void emitDelta();
  void changeIndent(int direction);
  void restyleBlock(QTextCursor& cursor, const class QTextBlock& block);
  // The toolkit's clipboard text, read at once (its plain text, else its Markdown's text).
  static std::optional<QString> toolkitClipboardText();
  // Whether `source` is the toolkit's view of the CLIPBOARD selection.
  static bool isClipboardData(const QMimeData* source);
  // The text of a paste, where the caret is now, as a paste of plain text goes in.
  void pastePlainText(const QString& text);
  void paintDecorations(class QPainter& painter);
  bool dark() const;
  void followTheme();

  QString placeholder_;
  QString initialText_;
  QString lastText_;
  QString cachedText_;
  QPointer<RichTextController> controller_;  // the owner may delete it first
  std::function<QFuture<bool>(const QString&)> imagePaste_;
  ClipboardTextReader readClipboardText_;
  CodeBlockFrames* codeBlocks_ = nullptr;
  QTimer changeTimer_;
  bool dirty_ = true;        // the document changed since cachedText_
  bool keepRawText_ = false;  // lastText_ is an unreadable stored text, not yet edited
  bool loading_ = false;
  bool pendingLoad_ = false;  // a loadDeltaAsync is waiting; lastText_ is its text
  std::optional<QString> reloadText_;  // the text a reloadDeltaAsync is reading
  QPointer<ScrollKeeper> placeKeeper_;  // brings back the first line in view after a reload
  quint64 loadSerial_ = 0;    // counts loads; a worker's result for an older one is dropped
  bool frameScheduled_ = false;
  bool disposed_ = false;
  bool empty_ = true;
  bool canUndo_ = false;
  bool canRedo_ = false;
  bool styledDark_ = false;  // the theme the document's looks were made for
  int editsUnderWay_ = 0;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> landedWaiters_;
  int hoveredNumeral_ = -1;  // the block whose numeral is under the pointer
  int pressedNumeral_ = -1;  // the block whose numeral a press began on
};

}  // namespace app::widgets::editor
