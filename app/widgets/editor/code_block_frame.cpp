#include "app/widgets/editor/code_block_frame.h"

#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_anchor_rect.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "app/widgets/toast/center_toast.h"
#include "app/widgets/theme/theme_tints.h"

namespace app::widgets::editor {

using namespace app::richdoc;

namespace {

// Marks the first line of a collapsed code block (a view state: QTextBlock::userState is
// not part of the document's formats or undo history).
constexpr int kCollapsedState = 0x436F6C;
QColor accent() { return ThemeColors::light().accent; }  // the same in both themes

struct CodeColors {
  QColor body, header, line, title, number;
};

CodeColors codeColors(bool dark) {
  const QColor line = ThemeTints::of(dark).solidHairline;
  const QColor title = ThemeColors::of(dark ? Brightness::dark : Brightness::light).textPrimary;
  if (dark) return {QColor(0x1E, 0x1E, 0x20), QColor(0x26, 0x26, 0x29), line, title, QColor(0x8E, 0x8E, 0x93)};
  return {QColor(0xF7, 0xF8, 0xFA), QColor(0xF0, 0xF2, 0xF5), line, title, QColor(0x6B, 0x72, 0x80)};
}

QFont titleFont() {
  QFont font;
  font.setPixelSize(15);
  return font;
}

qreal lineBottom(const QTextBlock& block) {
  return block.layout()->position().y() + block.layout()->boundingRect().height();
}

// The first line's baseline, relative to the block's layout position.
qreal firstBaseline(const QTextBlock& block) {
  const QTextLayout* layout = block.layout();
  if (layout->lineCount() == 0) return 15;
  const QTextLine line = layout->lineAt(0);
  return line.y() + line.ascent();
}

bool isTextBlock(const QTextBlock& block) {
  const int kind = block.blockFormat().intProperty(prop::kind);
  return kind == int(NodeKind::paragraph) || kind == int(NodeKind::listItem) || kind == int(NodeKind::task);
}

QTextBlock firstTextBlockAfter(QTextBlock block) {
  for (block = block.next(); block.isValid(); block = block.next()) {
    if (isTextBlock(block)) return block;
  }
  return {};
}

QTextBlock lastTextBlockBefore(QTextBlock block) {
  for (block = block.previous(); block.isValid(); block = block.previous()) {
    if (isTextBlock(block)) return block;
  }
  return {};
}

}  // namespace

CodeBlockFrames::CodeBlockFrames(RichTextEditor* editor) : QObject(editor), editor_(editor) {
  editor_->viewport()->installEventFilter(this);
  editor_->viewport()->setMouseTracking(true);
  connect(editor_->document(), &QTextDocument::contentsChange, this, &CodeBlockFrames::onContentsChange);
  connect(editor_, &QTextEdit::cursorPositionChanged, this, &CodeBlockFrames::keepCaretOutOfCollapsed);
}

bool CodeBlockFrames::dark() const { return isDark(themeOf(editor_)); }

void CodeBlockFrames::afterLoad() {
  if (titleField_) titleField_->deleteLater();
  titleField_ = nullptr;
  pendingFrom_ = pendingTo_ = -1;
  QTextDocument& doc = *editor_->document();
  const bool undo = doc.isUndoRedoEnabled();
  doc.setUndoRedoEnabled(false);
  settling_ = true;
  fixCodeBlockLayout(doc, 0, doc.characterCount(), editor_->looksDark(), false);
  settling_ = false;
  doc.setUndoRedoEnabled(undo);
  lastCaret_ = editor_->textCursor().position();
}

// ---- keeping the frames right after edits -------------------------------------------

void CodeBlockFrames::onContentsChange(int position, int removed, int added) {
  // Only edits (and their undo and redo) need settling. A change made while the document
  // keeps no history is a load or a restyle of the looks (a theme change, a host's own
  // spacing in a read-only view); it brings its formats with it, and settling would put
  // the editor's own back and start a history.
  if (settling_ || !editor_->document()->isUndoRedoEnabled()) return;
  const int end = position + std::max(removed, added);
  if (pendingFrom_ < 0) {
    pendingFrom_ = position;
    pendingTo_ = end;
    // After the edit (and the editor's own reactions to it) has finished.
    QTimer::singleShot(0, this, &CodeBlockFrames::settle);
  } else {
    pendingFrom_ = std::min(pendingFrom_, position);
    pendingTo_ = std::max(pendingTo_, end);
  }
}

void CodeBlockFrames::settle() {
  if (pendingFrom_ < 0) return;
  QTextDocument& doc = *editor_->document();
  const int from = std::min(pendingFrom_, doc.characterCount() - 1);
  const int to = std::min(pendingTo_, doc.characterCount() - 1);
  pendingFrom_ = pendingTo_ = -1;
  settling_ = true;
  // Joined with the edit, so undo takes both back; after an undo or redo the looks and
  // margins already fit and nothing is added to the history. The layout fix widens the
  // gutter of every line of a code block whose line count needs it (it tells that from
  // the block's first line, so it goes first); the restyle then gives the touched blocks
  // and the one after them their looks among their new neighbours (Enter in a heading, a
  // line joined to a quote).
  fixCodeBlockLayout(doc, from, to, editor_->looksDark(), true);
  restyleAfterEdit(doc, from, to, editor_->looksDark());
  QTextBlock first = doc.findBlock(from);
  QTextBlock last = doc.findBlock(to);
  if (first.previous().isValid()) first = first.previous();
  if (last.next().isValid()) last = last.next();
  syncVisibility(first, last);
  settling_ = false;
  keepCaretOutOfCollapsed();
}

void CodeBlockFrames::settledEdit(QTextCursor& cursor, const std::function<void(QTextCursor&)>& edit) {
  settle();  // while the positions it keeps still hold
  QTextDocument& doc = *editor_->document();
  const int from = cursor.selectionStart();
  // The change reported when the block ends is settled here already.
  settling_ = true;
  cursor.beginEditBlock();
  edit(cursor);
  const int to = std::max(from, cursor.position());
  fixCodeBlockLayout(doc, from, to, editor_->looksDark(), true);
  restyleAfterEdit(doc, from, to, editor_->looksDark());
  cursor.endEditBlock();
  QTextBlock first = doc.findBlock(from);
  QTextBlock last = doc.findBlock(std::min(to, doc.characterCount() - 1));
  if (first.previous().isValid()) first = first.previous();
  if (last.next().isValid()) last = last.next();
  syncVisibility(first, last);
  settling_ = false;
}

void CodeBlockFrames::syncVisibility(const QTextBlock& from, const QTextBlock& to) {
  QTextBlock block = isCodeLine(from) ? codeBlockFirstLine(from) : from;
  const int stop = to.blockNumber();
  int dirtyFrom = -1;
  int dirtyTo = -1;
  auto show = [&](QTextBlock b, bool visible) {
    if (b.isVisible() == visible) return;
    b.setVisible(visible);
    if (dirtyFrom < 0) dirtyFrom = b.position();
    dirtyTo = b.position() + b.length();
  };
  while (block.isValid() && (block.blockNumber() <= stop || isCodeLine(block))) {
    if (!isCodeLine(block)) {
      if (block.userState() == kCollapsedState) block.setUserState(-1);
      show(block, true);
      block = block.next();
      continue;
    }
    const bool collapsed = block.userState() == kCollapsedState;
    show(block, true);
    // The first line stays (its top margin holds the header); collapsed, its text is
    // laid out 1 px high, so the block takes little more room than its header.
    QTextLayout* firstLayout = block.layout();
    if (collapsed != !firstLayout->formats().isEmpty()) {
      if (collapsed) {
        QTextLayout::FormatRange tiny;
        tiny.start = 0;
        tiny.length = block.length();
        tiny.format.setProperty(QTextFormat::FontPixelSize, 1);
        tiny.format.setForeground(Qt::transparent);
        firstLayout->setFormats({tiny});
      } else {
        firstLayout->clearFormats();
      }
      if (dirtyFrom < 0 || block.position() < dirtyFrom) dirtyFrom = block.position();
      dirtyTo = std::max(dirtyTo, block.position() + block.length());
    }
    QTextBlock line = block.next();
    for (; isCodeLine(line); line = line.next()) {
      if (line.userState() == kCollapsedState) line.setUserState(-1);
      show(line, !collapsed);
    }
    if (block.blockNumber() > stop) break;
    block = line;
  }
  if (dirtyFrom >= 0) editor_->document()->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

bool CodeBlockFrames::isCollapsed(const QTextBlock& line) const {
  return isCodeLine(line) && codeBlockFirstLine(line).userState() == kCollapsedState;
}

void CodeBlockFrames::setCollapsed(const QTextBlock& line, bool collapsed) {
  if (!isCodeLine(line)) return;
  QTextBlock first = codeBlockFirstLine(line);
  if (isCollapsed(first) == collapsed) return;
  first.setUserState(collapsed ? kCollapsedState : -1);
  syncVisibility(first, first);
  editor_->viewport()->update();
  if (!collapsed) return;
  // The caret leaves the block: to the start of the next text line, else it has no place.
  const QTextCursor caret = editor_->textCursor();
  const QTextBlock last = codeBlockLastLine(first);
  auto inBlock = [&](int pos) { return pos >= first.position() && pos < last.position() + last.length(); };
  if (!inBlock(caret.position()) && !inBlock(caret.anchor())) return;
  if (const QTextBlock next = firstTextBlockAfter(last); next.isValid()) {
    QTextCursor c(next);
    editor_->setTextCursor(c);
  } else {
    // No text line follows: the selection goes. The editor always keeps a caret; it
    // leaves the hidden lines the way the arrow keys do, and the editor gives up the
    // focus, so that no caret shows and no typing lands until the user places one.
    QTextCursor c = caret;
    c.clearSelection();
    editor_->setTextCursor(c);
    keepCaretOutOfCollapsed();
    editor_->clearFocus();
  }
}

void CodeBlockFrames::keepCaretOutOfCollapsed() {
  const QTextCursor caret = editor_->textCursor();
  const int position = caret.position();
  const int previous = std::exchange(lastCaret_, position);
  const QTextBlock block = caret.block();
  if (!isCollapsed(block)) return;
  const QTextBlock first = codeBlockFirstLine(block);
  const QTextBlock last = codeBlockLastLine(block);
  // Moving down (or forward) passes to the line after, moving up to the line before.
  const bool forward = previous <= first.position();
  QTextBlock target = forward ? firstTextBlockAfter(last) : lastTextBlockBefore(first);
  if (!target.isValid()) target = forward ? lastTextBlockBefore(first) : firstTextBlockAfter(last);
  if (!target.isValid()) return;
  QTextCursor c(target);
  const bool toStart = target.position() > first.position();
  if (!toStart) c.movePosition(QTextCursor::EndOfBlock);
  lastCaret_ = c.position();
  editor_->setTextCursor(c);
}

// ---- commands ----------------------------------------------------------------------

void CodeBlockFrames::toggleCodeBlock() {
  ensureSelection(*editor_);
  const QTextBlock block = editor_->textCursor().block();
  const QTextBlockFormat format = block.blockFormat();
  if (format.intProperty(prop::kind) != int(NodeKind::paragraph)) return;
  const bool code = isCodeLine(block);
  const QTextBlock first = code ? codeBlockFirstLine(block) : block;
  const QTextBlock last = code ? codeBlockLastLine(block) : block;
  QTextCursor cursor(editor_->document());
  cursor.beginEditBlock();
  for (QTextBlock b = first;; b = b.next()) {
    QTextBlockFormat f = b.blockFormat();
    // The title stays with the lines, so turning them back into code shows it again.
    f.setProperty(prop::blockType, int(code ? BlockType::paragraph : BlockType::code));
    cursor.setPosition(b.position());
    cursor.setBlockFormat(f);
    if (b == last) break;
  }
  restyleBlocks(cursor, first, last, editor_->looksDark());
  cursor.endEditBlock();
}

void CodeBlockFrames::renameCodeBlock(const QTextBlock& line, const QString& title) {
  if (!isCodeLine(line)) return;
  const QString trimmed = title.trimmed();
  const QTextBlock first = codeBlockFirstLine(line);
  const QTextBlock last = codeBlockLastLine(line);
  // Only lines whose title differs are touched: the same title again is no edit.
  std::vector<QTextBlock> changed;
  for (QTextBlock b = first;; b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    const bool same = trimmed.isEmpty() ? !f.hasProperty(prop::codeTitle)
                                        : f.hasProperty(prop::codeTitle) && f.stringProperty(prop::codeTitle) == trimmed;
    if (!same) changed.push_back(b);
    if (b == last) break;
  }
  if (changed.empty()) return;
  QTextCursor cursor(editor_->document());
  cursor.beginEditBlock();
  for (const QTextBlock& b : changed) {
    QTextBlockFormat f = b.blockFormat();
    if (trimmed.isEmpty()) f.clearProperty(prop::codeTitle);
    else f.setProperty(prop::codeTitle, trimmed);
    cursor.setPosition(b.position());
    cursor.setBlockFormat(f);
  }
  cursor.endEditBlock();
}

QString CodeBlockFrames::codeBlockText(const QTextBlock& line) const {
  if (!isCodeLine(line)) return {};
  QStringList lines;
  const QTextBlock last = codeBlockLastLine(line);
  for (QTextBlock b = codeBlockFirstLine(line);; b = b.next()) {
    lines << b.text();
    if (b == last) break;
  }
  return lines.join(QLatin1Char('\n'));
}

void CodeBlockFrames::copyCodeBlockText(const QTextBlock& line) {
  if (!isCodeLine(line)) return;
  QGuiApplication::clipboard()->setText(codeBlockText(line));
  // The editor confirms the copy over the block; a read-only view copies silently.
  if (editor_->isReadOnly()) return;
  const QRectF frame = geometry(line).frame;
  const QPoint inViewport = (frame.center() - QPointF(editor_->horizontalScrollBar()->value(),
                                                       editor_->verticalScrollBar()->value()))
                                .toPoint();
  showCenterToast(editor_, QStringLiteral("已复制代码"),
                  QPointF(editor_->viewport()->mapTo(editor_->window(), inViewport)));
}

void CodeBlockFrames::deleteCodeBlock(const QTextBlock& line) {
  if (!isCodeLine(line)) return;
  QTextDocument& doc = *editor_->document();
  const QTextBlock first = codeBlockFirstLine(line);
  const QTextBlock last = codeBlockLastLine(line);
  const int start = first.position();
  const int end = last.position() + last.length() - 1;  // before the last line's separator
  const QTextCursor caret = editor_->textCursor();
  auto inBlock = [&](int pos) { return pos >= start && pos <= end; };
  const bool caretInside = inBlock(caret.position()) || inBlock(caret.anchor());
  const QTextBlock before = first.previous();
  const QTextBlock after = last.next();

  QTextCursor target;  // follows the edit
  if (caretInside) {
    if (const QTextBlock next = firstTextBlockAfter(last); next.isValid()) {
      target = QTextCursor(next);
    } else if (const QTextBlock previous = lastTextBlockBefore(first); previous.isValid()) {
      target = QTextCursor(previous);
      target.movePosition(QTextCursor::EndOfBlock);
    }
  }
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  if (before.isValid()) {
    // From the end of the line before: that line keeps its own format.
    cursor.setPosition(before.position() + before.length() - 1);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  } else if (after.isValid()) {
    const QTextBlockFormat afterFormat = after.blockFormat();
    const QTextCharFormat afterChars = after.charFormat();
    cursor.setPosition(start);
    cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(afterFormat);
    cursor.setBlockCharFormat(afterChars);
    restyleBlocks(cursor, cursor.block(), cursor.block(), editor_->looksDark());
  } else {
    // The only block: the document keeps one empty paragraph.
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QTextBlockFormat paragraph;
    setNode(paragraph, DocNode::paragraph());
    cursor.setBlockFormat(paragraph);
    cursor.setBlockCharFormat(QTextCharFormat());
    restyleBlocks(cursor, cursor.block(), cursor.block(), editor_->looksDark());
    target = QTextCursor(doc.begin());
  }
  cursor.endEditBlock();
  if (caretInside) {
    if (target.isNull()) target = QTextCursor(doc.begin());
    target.clearSelection();
    editor_->setTextCursor(target);
  }
  editor_->setFocus(Qt::OtherFocusReason);
}

bool CodeBlockFrames::maybeExitCodeBlockBelow(const QPointF& point) {
  // A read-only view adds nothing; the press is then an ordinary one.
  if (editor_->isReadOnly()) return false;
  QTextDocument& doc = *editor_->document();
  const QTextBlock last = doc.lastBlock();
  if (!isCodeLine(last)) return false;
  // Expanded: more than 13 + 24 px below the last line. Collapsed: below the header.
  const qreal limit = isCollapsed(last) ? geometry(last).header.bottom() : lineBottom(last) + 13 + 24;
  if (point.y() <= limit) return false;
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  QTextBlockFormat paragraph;
  setNode(paragraph, DocNode::paragraph());
  cursor.insertBlock(paragraph, QTextCharFormat());
  restyleBlocks(cursor, cursor.block(), cursor.block(), editor_->looksDark());
  cursor.endEditBlock();
  QTextCursor caret(doc.lastBlock());
  editor_->setTextCursor(caret);
  return true;
}

// ---- title editing and the more menu -------------------------------------------------

void CodeBlockFrames::startTitleEditing(const QTextBlock& line) {
  if (editor_->isReadOnly() || !isCodeLine(line)) return;
  if (titleField_) commitTitle();
  const QTextBlock first = codeBlockFirstLine(line);
  titleLine_ = QTextCursor(first);
  const CodeBlockGeometry g = geometry(first);
  auto* field = new QLineEdit(editor_->viewport());
  field->setObjectName(QStringLiteral("codeBlockTitleField"));
  field->setFrame(false);
  field->setFont(titleFont());
  const CodeColors colors = codeColors(dark());
  field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;selection-background-color:%3;}")
                           .arg(colors.header.name(), colors.title.name(), accent().name()));
  const qreal width = (g.header.width() - 2 * kCodeHeaderInset) / 2;
  const QPointF scroll(editor_->horizontalScrollBar()->value(), editor_->verticalScrollBar()->value());
  field->setGeometry(QRectF(g.title.left(), g.header.center().y() - 14, width, 28).translated(-scroll).toRect());
  field->setText(codeBlockDisplayTitle(codeBlockTitle(first)));
  titleOpened_ = field->text();
  field->installEventFilter(this);
  // Enter, and leaving the field, end the input (editingFinished covers both).
  connect(field, &QLineEdit::editingFinished, this, [this, field] {
    if (field == titleField_) commitTitle();
  });
  titleField_ = field;
  field->show();
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  editor_->viewport()->update();
}

void CodeBlockFrames::commitTitle() {
  if (!titleField_) return;
  QLineEdit* field = std::exchange(titleField_, nullptr);
  const QString title = field->text();
  // Left as it opened (the title, or "代码块" for none): nothing to write.
  const bool typed = title != titleOpened_;
  field->disconnect(this);
  field->hide();
  field->deleteLater();
  const QTextBlock line = titleLine_.block();
  titleLine_ = QTextCursor();
  editor_->viewport()->update();
  if (typed) renameCodeBlock(line, title);
}

void CodeBlockFrames::cancelTitleEditing() {
  if (!titleField_) return;
  QLineEdit* field = std::exchange(titleField_, nullptr);
  field->disconnect(this);
  field->hide();
  field->deleteLater();
  titleLine_ = QTextCursor();
  editor_->viewport()->update();
}

void CodeBlockFrames::openMoreMenu(const QTextBlock& line) {
  if (!isCodeLine(line)) return;
  const QTextCursor anchor(codeBlockFirstLine(line));
  auto* menu = new QMenu(editor_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("codeBlockMenu"));
  menu->setFixedWidth(140);
  QAction* copy = menu->addAction(QStringLiteral("复制代码"));
  connect(copy, &QAction::triggered, this, [this, anchor] { copyCodeBlockText(anchor.block()); });
  if (!editor_->isReadOnly()) {
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("删除"));
    connect(remove, &QAction::triggered, this, [this, anchor] { deleteCodeBlock(anchor.block()); });
  }
  const CodeBlockGeometry g = geometry(line);
  const QPointF scroll(editor_->horizontalScrollBar()->value(), editor_->verticalScrollBar()->value());
  // Right-aligned under the button, by the popup layer's rules, in the part of the
  // screen left free by panels.
  const QRectF more = g.more.translated(-scroll);
  const QRect anchorRect(editor_->viewport()->mapToGlobal(more.topLeft().toPoint()), more.size().toSize());
  const QRect room = widgets::popupScreenRoom(editor_);
  QPoint at = anchorRect.bottomRight() + QPoint(1, 0) - QPoint(140, 0);
  if (!room.isEmpty())
    at = widgets::placeOnAnchor(QRectF(anchorRect), QSizeF(menu->sizeHint()), QRectF(room), true).topLeft().toPoint();
  menu->popup(at);
}

// ---- geometry, painting and pointer ---------------------------------------------------

CodeBlockGeometry CodeBlockFrames::geometry(const QTextBlock& line) const {
  CodeBlockGeometry g;
  if (!isCodeLine(line)) return g;
  const QTextBlock first = codeBlockFirstLine(line);
  const QTextBlock last = codeBlockLastLine(line);
  const int indent = std::max(0, first.blockFormat().intProperty(prop::indent));
  const qreal left = kCodeFrameSide + 30.0 * indent;
  const qreal right = std::max(left + 120, editor_->document()->textWidth() - kCodeFrameSide);
  const qreal top = first.layout()->position().y() - kCodeBodyInset - kCodeHeaderHeight;
  const bool collapsed = first.userState() == kCollapsedState;
  const qreal bottom = collapsed ? top + kCodeHeaderHeight : lineBottom(last) + kCodeBodyInset;
  g.frame = QRectF(left, top, right - left, bottom - top);
  g.header = QRectF(left, top, right - left, kCodeHeaderHeight);
  const qreal cy = g.header.center().y();
  g.arrow = QRectF(left + kCodeHeaderInset, cy - 10, 20, 20);
  const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(codeBlockDisplayTitle(codeBlockTitle(first)));
  g.title = QRectF(g.arrow.right() + 15, cy - 11, titleWidth, 22);
  g.more = QRectF(right - kCodeHeaderInset - 20, cy - 10, 20, 20);
  return g;
}

void CodeBlockFrames::paintUnder(QPainter& painter, const QRectF& visible) {
  QTextDocument& doc = *editor_->document();
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  const int hit = layout->hitTest(QPointF(visible.left() + 1, visible.top()), Qt::FuzzyHit);
  QTextBlock block = doc.findBlock(std::max(0, hit));
  if (!block.isValid()) block = doc.begin();
  if (block.previous().isValid()) block = block.previous();
  if (isCodeLine(block)) block = codeBlockFirstLine(block);
  const bool isDarkTheme = dark();
  const CodeColors colors = codeColors(isDarkTheme);
  const QTextCursor caret = editor_->textCursor();
  const QFont numberFont = lineNumberFont();
  painter.save();
  for (; block.isValid(); block = block.next()) {
    if (!isCodeLine(block)) {
      if (block.layout()->position().y() > visible.bottom()) break;
      continue;
    }
    const QTextBlock first = block;
    const QTextBlock last = codeBlockLastLine(first);
    block = last;  // the loop goes on after the code block
    const CodeBlockGeometry g = geometry(first);
    if (g.frame.bottom() < visible.top()) continue;
    if (g.frame.top() > visible.bottom()) break;
    const bool collapsed = first.userState() == kCollapsedState;
    const int lines = last.blockNumber() - first.blockNumber() + 1;
    const int from = std::min(caret.position(), caret.anchor());
    const int to = std::max(caret.position(), caret.anchor());
    const bool selected = to >= first.position() && from < last.position() + last.length();

    QPainterPath frame;
    frame.addRoundedRect(g.frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.body);
    painter.drawPath(frame);
    painter.save();
    painter.setClipPath(frame);
    painter.fillRect(g.header, colors.header);
    if (!collapsed) painter.fillRect(QRectF(g.header.left(), g.header.bottom() - 1, g.header.width(), 1), colors.line);
    painter.restore();

    // Header: the arrow (down, or right while collapsed), the title, the three dots.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.number);
    QPolygonF arrow;
    const QPointF c = g.arrow.center();
    if (collapsed) arrow << c + QPointF(-2.5, -5) << c + QPointF(3, 0) << c + QPointF(-2.5, 5);
    else arrow << c + QPointF(-5, -2.5) << c + QPointF(5, -2.5) << c + QPointF(0, 3);
    painter.drawPolygon(arrow);
    const bool editing = titleField_ && titleLine_.block() == first;
    if (!editing) {
      painter.setFont(titleFont());
      painter.setPen(colors.title);
      painter.drawText(g.title.adjusted(0, 0, 4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       codeBlockDisplayTitle(codeBlockTitle(first)));
    }
    painter.setPen(Qt::NoPen);
    for (int k = -1; k <= 1; ++k) painter.drawEllipse(g.more.center() + QPointF(5.0 * k, 0), 1.6, 1.6);

    // Line numbers, right-aligned in their column, on the first row of each line.
    if (!collapsed) {
      painter.setFont(numberFont);
      painter.setPen(colors.number);
      const qreal numberLeft = g.frame.left() + kCodeHeaderInset;
      const qreal numberWidth = lineNumberWidth(lines) + 5;
      int number = 1;
      for (QTextBlock b = first;; b = b.next(), ++number) {
        const qreal y = b.layout()->position().y();
        if (y > visible.bottom()) break;
        if (y + b.layout()->boundingRect().height() >= visible.top()) {
          const QString text = QString::number(number);
          const qreal w = painter.fontMetrics().horizontalAdvance(text);
          painter.drawText(QPointF(numberLeft + numberWidth - 5 - w, y + firstBaseline(b)), text);
        }
        if (b == last) break;
      }
    }
    painter.setBrush(Qt::NoBrush);
    if (selected) painter.setPen(QPen(accent(), 1.5));
    else painter.setPen(QPen(colors.line, 1));
    painter.drawRoundedRect(g.frame.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
  }
  painter.restore();
}

void CodeBlockFrames::paintOver(QPainter& painter, const QRectF& visible) {
  QTextDocument& doc = *editor_->document();
  const int hit = doc.documentLayout()->hitTest(QPointF(visible.left() + 1, visible.top()), Qt::FuzzyHit);
  QTextBlock block = doc.findBlock(std::max(0, hit));
  if (!block.isValid()) block = doc.begin();
  if (block.previous().isValid()) block = block.previous();
  const QColor page = themeOf(editor_).pageBackground;
  for (; block.isValid(); block = block.next()) {
    if (!block.isVisible()) continue;
    const qreal y = block.layout()->position().y();
    if (y > visible.bottom()) break;
    if (block.userState() != kCollapsedState || !isCodeLine(block)) continue;
    // The first line of a collapsed block still holds the header's room; its text is hidden.
    const CodeBlockGeometry g = geometry(block);
    painter.fillRect(QRectF(g.frame.left() - 1, g.frame.bottom() + 1, g.frame.width() + 2,
                            lineBottom(block) - g.frame.bottom()),
                     page);
  }
}

QTextBlock CodeBlockFrames::codeBlockAt(const QPointF& point) const {
  QTextDocument& doc = *editor_->document();
  const int hit = doc.documentLayout()->hitTest(point, Qt::FuzzyHit);
  QTextBlock block = doc.findBlock(std::max(0, hit));
  // The header lies in the first line's top margin; a press there may find the block before.
  for (QTextBlock b : {block, block.next(), block.previous()}) {
    if (isCodeLine(b) && geometry(b).frame.contains(point)) return codeBlockFirstLine(b);
  }
  return {};
}

bool CodeBlockFrames::handlePress(const QPointF& point, Qt::MouseButton button) {
  const QTextBlock first = codeBlockAt(point);
  if (first.isValid()) {
    const CodeBlockGeometry g = geometry(first);
    if (!g.header.contains(point)) return false;
    if (button == Qt::LeftButton) {
      if (g.arrow.adjusted(-4, -8, 4, 8).contains(point)) setCollapsed(first, !isCollapsed(first));
      else if (g.title.adjusted(-4, -7, 4, 7).contains(point)) startTitleEditing(first);
      else if (g.more.adjusted(-4, -8, 4, 8).contains(point)) openMoreMenu(first);
    }
    return true;  // a press in the header never moves the caret
  }
  return button == Qt::LeftButton && maybeExitCodeBlockBelow(point);
}

void CodeBlockFrames::updateHoverCursor(const QPointF& point) {
  bool hand = false;
  if (const QTextBlock first = codeBlockAt(point); first.isValid()) {
    const CodeBlockGeometry g = geometry(first);
    hand = g.arrow.contains(point) || g.more.contains(point) || (!editor_->isReadOnly() && g.title.contains(point));
  }
  if (hand == hoverHand_) return;
  hoverHand_ = hand;
  editor_->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool CodeBlockFrames::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleField_ && event->type() == QEvent::KeyPress) {
    // Both keys end the input here; the field would pass Enter on to the document.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Escape: cancelTitleEditing(); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: commitTitle(); return true;
      default: return false;
    }
  }
  if (watched != editor_->viewport()) return false;
  const QPointF scroll(editor_->horizontalScrollBar()->value(), editor_->verticalScrollBar()->value());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (titleField_) commitTitle();
      const QPointF point = e->position() + scroll;
      if (event->type() == QEvent::MouseButtonDblClick) {
        const QTextBlock first = codeBlockAt(point);
        return first.isValid() && geometry(first).header.contains(point);
      }
      return handlePress(point, e->button());
    }
    case QEvent::MouseMove:
      updateHoverCursor(static_cast<QMouseEvent*>(event)->position() + scroll);
      return false;
    default:
      return false;
  }
}

}  // namespace app::widgets::editor
