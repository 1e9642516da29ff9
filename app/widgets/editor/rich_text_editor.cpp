#include "app/widgets/editor/rich_text_editor.h"

#include "app/widgets/editor/rich_text_controller.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <utility>

#include "app/core/editor/list_numeral_style.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/block_context.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/editor_key_actions.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_controller.h"
#include "app/widgets/editor/text_places.h"
#include "app/widgets/editor/typing_reactions.h"
#include "app/widgets/controls/scroll_keeper.h"
#include "common/futures.h"

namespace app::widgets::editor {

using namespace app::richdoc;
using app::editor::ListEntry;
using app::editor::listNumeralTexts;

namespace {

constexpr int kChangeDebounceMs = 800;
constexpr int kMaxListIndent = 6;

QColor editorTextColor(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light).textPrimary; }
QColor hintColor(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light).textTertiary; }

}  // namespace

RichTextEditor::RichTextEditor(const QString& initialText, const QString& placeholder,
                               RichTextController* controller, QWidget* parent)
    : QTextEdit(parent), placeholder_(placeholder), initialText_(initialText) {
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);  // the hover of list numerals
  document()->setDocumentMargin(0);
  document()->setDefaultFont(editorBodyFont(themeOf(this).fontFamilies));
  QPalette pal = palette();
  pal.setColor(QPalette::Text, editorTextColor(dark()));
  pal.setColor(QPalette::Base, themeOf(this).pageBackground);
  setPalette(pal);

  changeTimer_.setSingleShot(true);
  changeTimer_.setInterval(kChangeDebounceMs);
  connect(&changeTimer_, &QTimer::timeout, this, &RichTextEditor::emitDelta);

  codeBlocks_ = new CodeBlockFrames(this);
  loadDelta(initialText);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { onEdited(true); });
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { onEdited(false); });
  connect(this, &QTextEdit::selectionChanged, this, [this] { onEdited(false); });
  setController(controller);
  if (controller_) controller_->setLastText(initialText);
}

RichTextEditor::~RichTextEditor() {
  // The code blocks listen to this editor's signals: gone before the editor comes apart.
  delete std::exchange(codeBlocks_, nullptr);
  disposed_ = true;
  changeTimer_.stop();
  // The controller keeps the text of the last change for the owner's save.
  if (controller_) {
    if (std::optional<QString> text = currentDeltaJson()) controller_->setLastText(*text);
    if (controller_->editor_ == this) controller_->editor_ = nullptr;
  }
}

bool RichTextEditor::dark() const { return isDark(themeOf(this)); }

bool RichTextEditor::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) followTheme();
  const bool handled = QTextEdit::event(event);
  // On a font change (also one a parent passes down) the text edit gives its document
  // the widget's font; the editor's text keeps its own, with its emoji fallback.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
    const QFont body = editorBodyFont(themeOf(this).fontFamilies);
    if (document()->defaultFont() != body) document()->setDefaultFont(body);
  }
  return handled;
}

void RichTextEditor::followTheme() {
  const bool isDarkTheme = dark();
  QPalette pal = palette();
  pal.setColor(QPalette::Text, editorTextColor(isDarkTheme));
  pal.setColor(QPalette::Base, themeOf(this).pageBackground);
  setPalette(pal);
  if (isDarkTheme == styledDark_) return;
  // The looks of quotes, inline code and code lines live in the document's formats, and
  // the document records every format change in its undo history (turning the history
  // off clears it). So the document takes the new looks at once only while it has no
  // history; otherwise the blocks take them as they are edited, and all at the next load.
  if (document()->isUndoAvailable() || document()->isRedoAvailable()) return;
  // A change of looks is no change of content: nothing is reported, and a kept stored
  // text stays kept.
  loading_ = true;
  document()->setUndoRedoEnabled(false);
  restyleDocument(*document(), isDarkTheme);
  document()->setUndoRedoEnabled(true);
  loading_ = false;
  styledDark_ = isDarkTheme;
  viewport()->update();
}

void RichTextEditor::setController(RichTextController* controller) {
  if (controller == controller_) return;
  if (controller_ && controller_->editor_ == this) controller_->editor_ = nullptr;
  controller_ = controller;
  if (controller_) controller_->editor_ = this;
}

void RichTextEditor::setInitialText(const QString& text) {
  const QString previous = std::exchange(initialText_, text);
  if (text == previous || text == lastText_) return;
  // The text this editor would give now is no reload either (it may not be emitted yet).
  if (const std::optional<QString> current = currentDeltaJson(); current && *current == text) return;
  loadDelta(text);
}

void RichTextEditor::loadDelta(const QString& text) {
  DeltaReadInfo info;
  const RichDoc doc = editorDocumentOf(text.toStdString(), &info);
  ++loadSerial_;  // an asynchronous load still reading is overtaken
  pendingLoad_ = false;
  reloadText_.reset();
  applyLoaded(doc, info.readable, text);
}

void RichTextEditor::loadDocument(const RichDoc& doc) {
  ++loadSerial_;  // an asynchronous load still reading is overtaken
  pendingLoad_ = false;
  reloadText_.reset();
  const std::optional<std::string> text = storedTextOf(doc);
  applyLoaded(doc, true, text ? QString::fromStdString(*text) : QString());
}

namespace {

struct ReadDelta {
  RichDoc doc;
  bool readable = true;
  PreparedImageUris images;  // copied off the GUI thread: megabytes for large pictures
};

}  // namespace

QFuture<bool> RichTextEditor::loadDeltaAsync(const QString& text) {
  const quint64 serial = ++loadSerial_;
  reloadText_.reset();
  // No stale document is shown (or edited) while the text is read.
  applyLoaded(RichDoc{}, true, text);
  pendingLoad_ = true;
  return readDeltaAsync(text, serial, [this, text](const RichDoc& doc, bool readable, const PreparedImageUris& images) {
    pendingLoad_ = false;
    applyLoaded(doc, readable, text, &images);
  });
}

QFuture<bool> RichTextEditor::reloadDeltaAsync(const QString& text) {
  const quint64 serial = ++loadSerial_;
  pendingLoad_ = false;
  reloadText_ = text;
  return readDeltaAsync(text, serial, [this, text](const RichDoc& doc, bool readable, const PreparedImageUris& images) {
    reloadText_.reset();
    if (!placeKeeper_) {
      placeKeeper_ = new ScrollKeeper(this);
      connect(this, &RichTextEditor::contentEdited, placeKeeper_.data(), &ScrollKeeper::drop);
    }
    const ShownPlaces shown(this);
    applyLoaded(doc, readable, text, &images);
    shown.restore(this, placeKeeper_);
  });
}

QFuture<bool> RichTextEditor::readDeltaAsync(
    const QString& text, quint64 serial,
    std::function<void(const RichDoc&, bool readable, const PreparedImageUris&)> apply) {
  auto promise = vorlenta::futures::makePromise<bool>();
  QFuture<bool> answer = promise->future();
  QFuture<ReadDelta> reading = QtConcurrent::run([text] {
    ReadDelta read;
    DeltaReadInfo info;
    read.doc = editorDocumentOf(text.toStdString(), &info);
    read.readable = info.readable;
    read.images = prepareImageUris(read.doc);
    return read;
  });
  QPointer<RichTextEditor> self = this;
  vorlenta::futures::whenDone(reading, [self, serial, promise, apply = std::move(apply)](QFuture<ReadDelta> done) {
    if (!self || self->disposed_ || self->loadSerial_ != serial) {
      vorlenta::futures::resolve(promise, false);
      return;
    }
    ReadDelta read;
    try {
      read = vorlenta::futures::moveResult(done);
    } catch (...) {
      // The reader itself never fails (out of memory aside): the text is then kept as
      // it is, like an unreadable one, so no save overwrites it with the empty document.
      app::dlog("[EDITOR] loadDeltaAsync: reading failed: " +
                vorlenta::futures::errorText(std::current_exception()));
      read = ReadDelta{RichDoc{}, false};
    }
    apply(read.doc, read.readable, read.images);
    vorlenta::futures::resolve(promise, true);
  });
  return answer;
}

void RichTextEditor::applyLoaded(const RichDoc& doc, bool readable, const QString& text,
                                 const PreparedImageUris* images) {
  loading_ = true;
  document()->setUndoRedoEnabled(false);
  loadRichDoc(*document(), doc, dark(), images);
  // A read-only view (the reminder pop-up) lays out its own margins.
  if (!isReadOnly()) applyFirstBlockInset(*document());
  styledDark_ = dark();
  if (codeBlocks_) codeBlocks_->afterLoad();
  document()->setUndoRedoEnabled(true);
  setTextCursor(QTextCursor(document()));
  loading_ = false;
  changeTimer_.stop();
  keepRawText_ = !readable;
  dirty_ = true;
  lastText_ = text;
  if (controller_) controller_->setLastText(text);
  empty_ = isBlankDocument(*document());
  canUndo_ = false;
  canRedo_ = false;
  viewport()->update();
}

std::optional<QString> RichTextEditor::currentDeltaJson() {
  if (keepRawText_ || pendingLoad_) return lastText_;
  if (reloadText_) return reloadText_;
  if (!dirty_) return cachedText_;
  const std::optional<std::string> text = storedTextOf(richDocFrom(*document()));
  if (!text) return std::nullopt;
  cachedText_ = QString::fromStdString(*text);
  dirty_ = false;
  return cachedText_;
}

void RichTextEditor::onEdited(bool content) {
  if (loading_ || disposed_) return;
  if (content) {
    dirty_ = true;
    keepRawText_ = false;
    if (reloadText_) {
      // An edit of the shown text wins over a newer one still being read.
      reloadText_.reset();
      ++loadSerial_;
    }
    emit contentEdited();
  }
  if (!frameScheduled_) {
    frameScheduled_ = true;
    QMetaObject::invokeMethod(this, &RichTextEditor::reportChange, Qt::QueuedConnection);
  }
  changeTimer_.start();
}

void RichTextEditor::reportChange() {
  frameScheduled_ = false;
  if (disposed_) return;
  empty_ = isBlankDocument(*document());
  canUndo_ = document()->isUndoAvailable();
  canRedo_ = document()->isRedoAvailable();
  viewport()->update();
  emit changed();
}

void RichTextEditor::emitDelta() {
  if (disposed_ || keepRawText_ || pendingLoad_) return;
  const std::optional<QString> text = currentDeltaJson();
  if (!text || *text == lastText_) return;
  lastText_ = *text;
  if (controller_) controller_->setLastText(*text);
  emit deltaEmitted(*text);
}

// ---- keys, history and indentation ---------------------------------------------

void RichTextEditor::keyPressEvent(QKeyEvent* event) {
  const KeyInput key = KeyInput::of(*event);
  const bool handled =
      handleTabIndentOrInsertSpaces([this] { indentBlock(); },
                                    [this](const QString& t) { insertPlainTextAtCaret(t); }, isCaretAtLineStart(),
                                    key, true, [this] { unindentBlock(); }) == KeyResult::halt ||
      undoWhenShortcutIsPressed([this] { undoEdit(); }, document()->isUndoAvailable(), key) == KeyResult::halt ||
      redoWhenShortcutIsPressed([this] { redoEdit(); }, document()->isRedoAvailable(), key) == KeyResult::halt ||
      pasteImageFirstWhenCmdVIsPressed([this](const QString& command) { (void)clipboardOp(command); }, true, key) ==
          KeyResult::halt;
  // The other paste keys (Shift+Insert) take the same way as Ctrl+V, never the
  // toolkit's own paste, which reads the clipboard on this thread.
  if (!handled && event->matches(QKeySequence::Paste)) {
    (void)clipboardOp(QStringLiteral("paste"));
    event->accept();
    return;
  }
  if (handled) {
    event->accept();
    return;
  }
  // A deletion that joins lines is made one edit block, so the restyle that follows it
  // (the joined line among its new neighbours) can join its undo step.
  const QTextCursor caret = textCursor();
  const bool backward = event->key() == Qt::Key_Backspace;
  const bool joinsLines =
      (backward || event->key() == Qt::Key_Delete) &&
      (caret.hasSelection() ? document()->findBlock(caret.selectionStart()) != document()->findBlock(caret.selectionEnd())
                            : (backward ? caret.atBlockStart() : caret.atBlockEnd()));
  // A web address that Enter ends becomes a link first (its own undo step).
  const bool lineBreak = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly();
  if (lineBreak) linkAddressBeforeCaret(*this);
  QTextCursor group(document());
  if (joinsLines) group.beginEditBlock();
  // Ctrl+Shift+Y and the like are no shortcut of the text edit either.
  const int revision = document()->revision();
  QTextEdit::keyPressEvent(event);
  if (joinsLines) group.endEditBlock();
  // The reactions to what was typed (heading, list, quote, divider, dash, link).
  const QString typed = event->text();
  if (!lineBreak && typed.size() == 1 && document()->revision() != revision) reactToTypedText(*this, typed);
}

QString RichTextEditor::numeralTextOf(const QTextBlock& block) const {
  // The item's place in its list run (a block that is no list item ends a run).
  auto isItem = [](const QTextBlock& b) { return b.blockFormat().intProperty(prop::kind) == int(NodeKind::listItem); };
  QTextBlock runStart = block;
  while (isItem(runStart) && isItem(runStart.previous())) runStart = runStart.previous();
  std::vector<ListEntry> entries;
  std::vector<ListNumeralStyle> styles;
  for (QTextBlock b = runStart; b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    entries.push_back({isItem(b), f.intProperty(prop::listKind) == int(ListKind::ordered), f.intProperty(prop::indent)});
    styles.push_back(static_cast<ListNumeralStyle>(f.intProperty(prop::numeral)));
    if (b == block) break;
  }
  // Only the item's own text is made: the run before it is counted.
  const std::vector<std::string> numerals = listNumeralTexts(entries, styles, entries.size() - 1);
  return numerals.empty() ? QString() : QString::fromStdString(numerals.back());
}

std::optional<RichTextEditor::NumeralLook> RichTextEditor::numeralLook(const QTextBlock& block,
                                                                       const QString& text) const {
  const DocNode node = nodeOf(block.blockFormat());
  if (node.kind != NodeKind::listItem || node.listKind != ListKind::ordered) return std::nullopt;
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  const QTextLine line = block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
  if (!layout || !line.isValid()) return std::nullopt;
  // The item's text style at its first character (an empty item: the block's own).
  QTextCharFormat format = block.charFormat();
  if (const QTextBlock::iterator first = block.begin(); !first.atEnd()) format = first.fragment().charFormat();
  NumeralLook look;
  look.text = text;
  look.font = format.font().resolve(document()->defaultFont());
  look.color = format.foreground().style() != Qt::NoBrush ? format.foreground().color() : editorTextColor(dark());
  const QFontMetricsF metrics(look.font, viewport());
  const QRectF r = layout->blockBoundingRect(block);
  const qreal textLeft = r.left() + block.blockFormat().leftMargin();
  const qreal lineTop = block.layout()->position().y() + line.y();
  look.baseline = lineTop + line.ascent();
  // Right-aligned, 5 px left of the item's text; free to overflow the numeral column.
  const qreal width = metrics.horizontalAdvance(text);
  look.box = QRectF(textLeft - 5 - width, look.baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent());
  look.corner = QPointF(textLeft - 5, lineTop + line.height());
  return look;
}

std::optional<std::pair<int, QPoint>> RichTextEditor::numeralAt(const QPoint& viewportPos) const {
  if (isReadOnly()) return std::nullopt;
  const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const QPointF docPos = viewportPos + offset;
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  if (!layout) return std::nullopt;
  const int hit = layout->hitTest(docPos, Qt::FuzzyHit);
  if (hit < 0) return std::nullopt;
  const QTextBlock block = document()->findBlock(hit);
  if (!block.isValid()) return std::nullopt;
  // The hover background reaches into the gap around the item's line.
  for (const QTextBlock& b : {block, block.previous(), block.next()}) {
    if (!b.isValid()) continue;
    // Only an ordered item's numeral column (with the background's 7 px into the text)
    // is worth the numbering of its run.
    const DocNode node = nodeOf(b.blockFormat());
    if (node.kind != NodeKind::listItem || node.listKind != ListKind::ordered) continue;
    if (docPos.x() > layout->blockBoundingRect(b).left() + b.blockFormat().leftMargin() + 7) continue;
    const auto look = numeralLook(b, numeralTextOf(b));
    if (look && look->hoverBox().contains(docPos)) {
      return std::make_pair(b.blockNumber(), (look->corner - offset).toPoint());
    }
  }
  return std::nullopt;
}

void RichTextEditor::setHoveredNumeral(int blockNumber) {
  if (hoveredNumeral_ == blockNumber) return;
  hoveredNumeral_ = blockNumber;
  viewport()->update();
}

void RichTextEditor::mousePressEvent(QMouseEvent* event) {
  // A press on an ordered item's numeral does not move the caret; a release on the same
  // numeral completes the tap that opens the list-style menu.
  if (event->button() == Qt::LeftButton) {
    if (const auto hit = numeralAt(event->position().toPoint())) {
      pressedNumeral_ = hit->first;
      event->accept();
      return;
    }
  }
  pressedNumeral_ = -1;
  QTextEdit::mousePressEvent(event);
}

void RichTextEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedNumeral_ >= 0 && event->button() == Qt::LeftButton) {
    const int pressed = std::exchange(pressedNumeral_, -1);
    const auto hit = numeralAt(event->position().toPoint());
    event->accept();
    if (hit && hit->first == pressed) emit numeralTapped(hit->first, hit->second);
    return;
  }
  QTextEdit::mouseReleaseEvent(event);
}

void RichTextEditor::mouseMoveEvent(QMouseEvent* event) {
  const auto hit = numeralAt(event->position().toPoint());
  setHoveredNumeral(hit ? hit->first : -1);
  // A press that began on a numeral selects no text.
  if (pressedNumeral_ >= 0) {
    event->accept();
    return;
  }
  QTextEdit::mouseMoveEvent(event);
  // The click cursor over a numeral.
  if (event->buttons() == Qt::NoButton) viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool RichTextEditor::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) setHoveredNumeral(-1);
  return QTextEdit::viewportEvent(event);
}

QMimeData* RichTextEditor::createMimeDataFromSelection() const {
  // Paragraph separators become line breaks; inline images and other embedded objects
  // have no text.
  QString text = textCursor().selection().toPlainText();
  restoreKeptChars(*document(), textCursor().selectionStart(), text);
  text.remove(QChar::ObjectReplacementCharacter);
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

bool RichTextEditor::isClipboardData(const QMimeData* source) {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return source && clipboard && source == clipboard->mimeData(QClipboard::Clipboard);
}

bool RichTextEditor::canInsertFromMimeData(const QMimeData* source) const {
  // Asked by the context menu's paste entry: the clipboard is not read on this thread to
  // answer it; the paste finds out.
  if (readClipboardText_ && isClipboardData(source)) return true;
  return QTextEdit::canInsertFromMimeData(source);
}

void RichTextEditor::insertFromMimeData(const QMimeData* source) {
  // The toolkit's own paste (the context menu's entry, QTextEdit::paste) hands over the
  // clipboard's data, which would be read on this thread: it takes the editor's paste.
  if (readClipboardText_ && isClipboardData(source)) {
    (void)clipboardOp(QStringLiteral("paste"));
    return;
  }
  // What the toolkit does with plain text (the caret's character format, one undo step),
  // but the new lines' looks and the code blocks' margins go with the insertion: the
  // document lays the text out once, and no restyle after it walks the lines one by one.
  //
  // The toolkit's insertion renders a clipboard that lists Markdown first even with rich
  // text off: the editor takes the plain text it offers instead (the Markdown's own text
  // when it offers nothing else), so blank lines, list marks, link addresses and fences
  // stay as they were.
  QMimeData plain;
  if (source && !acceptRichText() && source->formats().value(0) == QLatin1String("text/markdown")) {
    plain.setText(source->hasText() ? source->text() : QString::fromUtf8(source->data(QStringLiteral("text/markdown"))));
    source = &plain;
  }
  const QString text = source && source->hasText() ? source->text() : QString();
  if (acceptRichText() || !codeBlocks_ || !(textInteractionFlags() & Qt::TextEditable) || text.isEmpty()) {
    QTextEdit::insertFromMimeData(source);
    return;
  }
  // Text taller than the view brings the scroll bar, and the narrower view would lay the
  // whole text out a second time: the bar is there before the text is laid out.
  const bool barComes = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible() &&
                        (text.count(QLatin1Char('\n')) + 1) * QFontMetricsF(document()->defaultFont()).lineSpacing() >
                            viewport()->height();
  if (barComes) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const QTextDocumentFragment fragment = QTextDocumentFragment::fromPlainText(text);
  QTextCursor cursor = textCursor();
  codeBlocks_->settledEdit(cursor, [&fragment](QTextCursor& c) {
    // In a list item or a task, the pasted lines after the first and the rest of the item
    // stay items of its kind, as lines made with Enter do.
    const QTextBlock item = c.document()->findBlock(c.selectionStart());
    const QTextBlockFormat itemFormat = item.blockFormat();
    const NodeKind kind = nodeOf(itemFormat).kind;
    const int first = item.blockNumber();
    c.insertFragment(fragment);
    QTextCursor line(c.document());
    // At the very start of the document the toolkit gives the first line the pasted
    // text's plain format: the block keeps its own.
    if (const QTextBlock start = c.document()->findBlockByNumber(first); start.blockFormat() != itemFormat) {
      line.setPosition(start.position());
      line.setBlockFormat(itemFormat);
    }
    if (kind != NodeKind::listItem && kind != NodeKind::task) return;
    const int end = c.position();
    for (QTextBlock b = c.document()->findBlockByNumber(first + 1); b.isValid() && b.position() <= end; b = b.next()) {
      line.setPosition(b.position());
      line.setBlockFormat(itemFormat);
    }
  });
  setTextCursor(cursor);
  ensureCursorVisible();
  if (barComes) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

std::optional<QString> RichTextEditor::toolkitClipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) return std::nullopt;
  if (data->hasText()) return data->text();
  if (data->hasFormat(QStringLiteral("text/markdown")))
    return QString::fromUtf8(data->data(QStringLiteral("text/markdown")));
  return std::nullopt;
}

void RichTextEditor::pastePlainText(const QString& text) {
  if (text.isEmpty() || isReadOnly()) return;
  QMimeData data;
  data.setText(text);
  insertFromMimeData(&data);
  ensureCursorVisible();
}

QFuture<bool> RichTextEditor::clipboardOp(const QString& command) {
  const auto done = [](bool value) { return QtFuture::makeReadyFuture(value); };
  if (!document()->documentLayout()) return done(false);
  // A read-only view copies and selects; commands that would edit it do nothing.
  static const QStringList kEditing{QStringLiteral("cut"),  QStringLiteral("paste"),  QStringLiteral("undo"),
                                    QStringLiteral("redo"), QStringLiteral("indent"), QStringLiteral("unindent")};
  if (isReadOnly() && kEditing.contains(command)) return done(true);
  if (command == QLatin1String("copy")) {
    if (textCursor().hasSelection()) copy();
  } else if (command == QLatin1String("cut")) {
    if (textCursor().hasSelection()) cut();
  } else if (command == QLatin1String("paste")) {
    QPointer<RichTextEditor> self = this;
    QFuture<std::optional<QString>> read =
        readClipboardText_ ? readClipboardText_() : QtFuture::makeReadyFuture(toolkitClipboardText());
    QFuture<bool> pasted =
        read | vorlenta::futures::then(this, [self](const std::optional<QString>& clipboardText) -> QFuture<bool> {
          const QString text = clipboardText.value_or(QString());
          const auto pasteText = [self, text] {
            if (!self) return false;
            if (text.isEmpty()) {
              app::dlog("[EDITOR] paste: the clipboard gave no text and no picture, nothing pasted");
              return true;
            }
            self->pastePlainText(text);
            app::dlog("[EDITOR] paste: text pasted");
            return true;
          };
          if (!self->imagePaste_) return QtFuture::makeReadyFuture(pasteText());
          return self->imagePaste_(text) | vorlenta::futures::then(self.data(), [pasteText](bool image) {
                   if (!image) return pasteText();
                   app::dlog("[EDITOR] paste: image inserted");
                   return true;
                 });
        }) |
        vorlenta::futures::unwrap();
    // Until what it brings is in and its change has been reported (on a later turn),
    // the paste is an edit under way: every save and the quit take it with the rest.
    std::function<void()> landed = beginEdit();
    vorlenta::futures::whenDone(pasted, [landed, self](QFuture<bool>) {
      // Its owners keep an editor until its pastes are in; one deleted first says so.
      if (!self) app::dlog("[EDITOR] paste: the editor closed first, nothing pasted");
      QMetaObject::invokeMethod(QCoreApplication::instance(), landed, Qt::QueuedConnection);
    });
    return pasted;
  } else if (command == QLatin1String("selectAll")) {
    selectAll();
  } else if (command == QLatin1String("undo")) {
    if (document()->isUndoAvailable()) undoEdit();
  } else if (command == QLatin1String("redo")) {
    if (document()->isRedoAvailable()) redoEdit();
  } else if (command == QLatin1String("unindent")) {
    unindentBlock();
  } else if (command == QLatin1String("indent")) {
    indentBlock();
  } else {
    return done(false);
  }
  return done(true);
}

std::function<void()> RichTextEditor::beginEdit() {
  auto landed = vorlenta::futures::makePromise<void>();
  app::PendingSaves::trackEdit(landed->future());
  ++editsUnderWay_;
  QPointer<RichTextEditor> self = this;
  auto ended = std::make_shared<bool>(false);
  return [self, landed, ended] {
    if (*ended) return;
    *ended = true;
    if (!self) return vorlenta::futures::resolve(landed);
    // Its reports (contentEdited, the owners' queued ones) come first: the waiters run
    // on the next turn. The quit sees the edit end after them, so that the saves they
    // start are among the writes it waits for.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, landed] {
          if (self && --self->editsUnderWay_ == 0) {
            auto waiters = std::exchange(self->landedWaiters_, {});
            for (auto& [context, then] : waiters) {
              if (context) then();
            }
          }
          vorlenta::futures::resolve(landed);
        },
        Qt::QueuedConnection);
  };
}

void RichTextEditor::whenEditsLanded(QObject* context, std::function<void()> then) {
  if (!then) return;
  if (editsUnderWay_ == 0) {
    then();
    return;
  }
  landedWaiters_.emplace_back(QPointer<QObject>(context ? context : this), std::move(then));
}

void RichTextEditor::undoEdit() {
  setFocus(Qt::OtherFocusReason);
  document()->undo();
}

void RichTextEditor::redoEdit() {
  setFocus(Qt::OtherFocusReason);
  document()->redo();
}

bool RichTextEditor::isCaretAtLineStart() const {
  const QTextCursor c = textCursor();
  if (c.hasSelection()) return false;
  return c.positionInBlock() == 0 && nodeOf(c.block().blockFormat()).isText();
}

void RichTextEditor::insertPlainTextAtCaret(const QString& text) {
  QTextCursor c(document());
  c.setPosition(textCursor().position());
  QTextCharFormat format;
  styleCharFormat(format, nodeOf(c.block().blockFormat()), styledDark_);
  c.insertText(text, format);
}

void RichTextEditor::indentBlock() { changeIndent(1); }

void RichTextEditor::unindentBlock() {
  const DocNode node = nodeOf(textCursor().block().blockFormat());
  if (node.kind == NodeKind::listItem && node.indent < 1) return;
  changeIndent(-1);
}

void RichTextEditor::changeIndent(int direction) {
  QTextCursor c = textCursor();
  // A quote or code block moves whole, as it is stored.
  const QTextBlock block = nodeFirstLine(c.block());
  const QTextBlock last = nodeLastLine(block);
  DocNode node = nodeOf(block.blockFormat());
  int indent = node.indent;
  if (node.kind == NodeKind::listItem) {
    indent = direction > 0 ? std::min(kMaxListIndent, indent + 1) : std::max(0, indent - 1);
  } else if (node.kind == NodeKind::paragraph) {
    indent = direction > 0 ? indent + 1 : std::max(0, indent - 1);
  } else {
    return;  // tasks and blocks without text keep their place
  }
  if (indent == node.indent) return;
  c.beginEditBlock();
  for (QTextBlock line = block;; line = line.next()) {
    QTextBlockFormat format = line.blockFormat();
    format.setProperty(prop::indent, indent);
    c.setPosition(line.position());
    c.setBlockFormat(format);
    if (line == last) break;
  }
  for (QTextBlock line = block;; line = line.next()) {
    c.setPosition(line.position());
    restyleBlock(c, line);
    if (line == last) break;
  }
  c.endEditBlock();
}

void RichTextEditor::restyleBlock(QTextCursor& cursor, const QTextBlock& block) {
  const DocNode node = nodeOf(block.blockFormat());
  DocNode previous;
  const BlockContext context = blockContextOf(block, styledDark_, previous);
  QTextBlockFormat format = block.blockFormat();
  styleBlockFormat(format, node, context);
  cursor.setBlockFormat(format);
}

// ---- painting --------------------------------------------------------------------

void RichTextEditor::paintEvent(QPaintEvent* event) {
  const QRectF visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                       viewport()->height());
  {
    // Code-block frames lie below the text.
    QPainter under(viewport());
    under.setRenderHint(QPainter::Antialiasing);
    under.translate(-visible.topLeft());
    if (codeBlocks_) codeBlocks_->paintUnder(under, visible);
  }
  QTextEdit::paintEvent(event);
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  if (codeBlocks_) codeBlocks_->paintOver(painter, visible);
  paintDecorations(painter);
}

void RichTextEditor::paintDecorations(QPainter& painter) {
  const bool isDarkTheme = dark();
  const QTextDocument& doc = *document();
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  const QRectF visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                       viewport()->height());
  QFont markerFont = doc.defaultFont();
  markerFont.setPixelSize(15);
  painter.setFont(markerFont);

  if (empty_ && !placeholder_.isEmpty()) {
    const QTextBlock first = doc.begin();
    const QRectF r = layout->blockBoundingRect(first);
    const QTextBlockFormat f = first.blockFormat();
    const QTextLine line = first.layout()->lineCount() > 0 ? first.layout()->lineAt(0) : QTextLine();
    const qreal baseline = first.layout()->position().y() + (line.isValid() ? line.y() + line.ascent() : 15);
    painter.setPen(hintColor(isDarkTheme));
    painter.drawText(QPointF(r.left() + f.leftMargin(), baseline), placeholder_);
  }

  // Only the visible blocks are painted: start one block above the top of the view.
  QTextBlock firstVisible = doc.findBlock(std::max(0, layout->hitTest(visible.topLeft(), Qt::FuzzyHit)));
  if (!firstVisible.isValid()) firstVisible = doc.begin();
  if (firstVisible.previous().isValid()) firstVisible = firstVisible.previous();
  // Numerals come from the list run the first visible item belongs to (a block that is
  // no list item ends a run), so the walk starts at that run's first item.
  auto isItem = [](const QTextBlock& b) { return b.blockFormat().intProperty(prop::kind) == int(NodeKind::listItem); };
  QTextBlock runStart = firstVisible;
  while (isItem(runStart) && isItem(runStart.previous())) runStart = runStart.previous();
  std::vector<ListEntry> entries;
  std::vector<ListNumeralStyle> styles;
  for (QTextBlock b = runStart; b.isValid(); b = b.next()) {
    if (b.blockNumber() >= firstVisible.blockNumber() && layout->blockBoundingRect(b).top() > visible.bottom()) break;
    const QTextBlockFormat f = b.blockFormat();
    const bool item = f.intProperty(prop::kind) == int(NodeKind::listItem);
    entries.push_back({item, f.intProperty(prop::listKind) == int(ListKind::ordered), f.intProperty(prop::indent)});
    styles.push_back(static_cast<ListNumeralStyle>(f.intProperty(prop::numeral)));
  }
  // Texts only for the visible items; the run above them is counted.
  std::size_t index = std::size_t(firstVisible.blockNumber() - runStart.blockNumber());
  const std::vector<std::string> numerals = listNumeralTexts(entries, styles, index);

  const QColor text = editorTextColor(isDarkTheme);
  for (QTextBlock b = firstVisible; b.isValid() && index < numerals.size(); b = b.next(), ++index) {
    const QRectF r = layout->blockBoundingRect(b);
    if (r.bottom() < visible.top()) continue;
    if (r.top() > visible.bottom()) break;
    const QTextBlockFormat f = b.blockFormat();
    const DocNode node = nodeOf(f);
    const QPointF pos = b.layout()->position();
    const QTextLine line = b.layout()->lineCount() > 0 ? b.layout()->lineAt(0) : QTextLine();
    const qreal lineTop = pos.y() + (line.isValid() ? line.y() : 0);
    const qreal lineHeight = line.isValid() ? line.height() : 22.5;
    const qreal baseline = pos.y() + (line.isValid() ? line.y() + line.ascent() : 15);
    const qreal textLeft = r.left() + f.leftMargin();
    switch (node.kind) {
      case NodeKind::listItem: {
        if (node.listKind == ListKind::ordered) {
          const auto look = numeralLook(b, QString::fromStdString(numerals[index]));
          if (!look) break;
          painter.save();
          if (b.blockNumber() == hoveredNumeral_ && !isReadOnly()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ThemeTints::of(isDarkTheme).listHover);
            painter.drawRoundedRect(look->hoverBox(), 6, 6);
          }
          painter.setFont(look->font);
          painter.setPen(look->color);
          painter.drawText(QPointF(look->box.left(), look->baseline), look->text);
          painter.restore();
          break;
        }
        const QString marker = QStringLiteral("•");
        const qreal width = painter.fontMetrics().horizontalAdvance(marker);
        painter.setPen(text);
        painter.drawText(QPointF(textLeft - 5 - width, baseline), marker);
        break;
      }
      case NodeKind::task: {
        const QRectF box(textLeft - 5 - 16, lineTop + (lineHeight - 16) / 2, 16, 16);
        if (node.done) {
          painter.setPen(Qt::NoPen);
          painter.setBrush(ThemeColors::light().accent);  // the same in both themes
          painter.drawRoundedRect(box, 4, 4);
          painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
          QPainterPath tick;
          tick.moveTo(box.left() + 4, box.center().y());
          tick.lineTo(box.left() + 7, box.bottom() - 4.5);
          tick.lineTo(box.right() - 3.5, box.top() + 4.5);
          painter.setBrush(Qt::NoBrush);
          painter.drawPath(tick);
        } else {
          painter.setPen(QPen(hintColor(isDarkTheme), 1.5));
          painter.setBrush(Qt::NoBrush);
          painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
        break;
      }
      case NodeKind::paragraph:
        if (node.blockType == BlockType::blockquote) {
          const qreal x = r.left() + 10 + 30.0 * node.indent;
          // Down to where the next block's margin starts, so the lines of one quote share one bar.
          const qreal top = pos.y();
          const QTextBlock next = b.next();
          const qreal bottom = next.isValid() ? next.layout()->position().y() - next.blockFormat().topMargin()
                                              : pos.y() + b.layout()->boundingRect().height();
          painter.fillRect(QRectF(x, top, 3, bottom - top),
                           ThemeTints::of(isDarkTheme).solidHairline);
        }
        break;
      case NodeKind::horizontalRule:
        // The block is one fixed 40 px line starting at its layout position.
        painter.fillRect(QRectF(r.left() + 10, pos.y() + 25, r.width() - 20, 1),
                         hintColor(isDarkTheme));
        break;
      case NodeKind::blockImage:
        break;  // drawn by the media's block image handler
      default: {
        // Video, audio and file blocks: a box with the address.
        const QRectF box(r.left() + 10, pos.y() + 4, std::min<qreal>(r.width() - 20, 360), 32);
        painter.setPen(QPen(ThemeTints::of(isDarkTheme).solidHairline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setPen(hintColor(isDarkTheme));
        const QString label = painter.fontMetrics().elidedText(QString::fromStdString(node.address), Qt::ElideMiddle,
                                                                int(box.width() - 20));
        painter.drawText(box.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
        break;
      }
    }
  }
}

}  // namespace app::widgets::editor
