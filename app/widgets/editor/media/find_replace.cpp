/*
 * Searches the text blocks of a rich-text editor, steps through the hits by selecting them in the
 * editor, and replaces one or all of them from a small bar. The search half keeps a list of
 * matches and a current index, both rebuilt by a scan; a replacement changes the text, so it is
 * followed by a new scan. The bar owns the searcher, turns typing and clicks into calls on it, and
 * then refreshes its counter, which does not update by itself. Colours and icons come from the
 * editor's theme and are redone when the theme changes.
 */
#include "app/widgets/editor/media/find_replace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/theme/theme_tints.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

// Scanning and replacing both go through this test, so a block that stops being text after a scan
// is not written to.
bool isTextBlock(const QTextBlock& b) { return nodeOf(b.blockFormat()).isText(); }

enum class FindGlyph { up, down, close };

// The pixmap has 36 pixels at ratio 2, so the paths are drawn in an 18 by 18 space with its centre
// at 9, the same size as the button's icon.
QIcon glyph(FindGlyph g, const QColor& ink) {
  QPixmap pm(36, 36);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  switch (g) {
    case FindGlyph::up:
      path.moveTo(4.5, 11);
      path.lineTo(9, 6.5);
      path.lineTo(13.5, 11);
      break;
    case FindGlyph::down:
      path.moveTo(4.5, 7);
      path.lineTo(9, 11.5);
      path.lineTo(13.5, 7);
      break;
    case FindGlyph::close:
      path.moveTo(5, 5);
      path.lineTo(13, 13);
      path.moveTo(13, 5);
      path.lineTo(5, 13);
      break;
  }
  p.drawPath(path);
  p.end();
  return QIcon(pm);
}

QToolButton* iconButton(FindGlyph g, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  // The button gets no icon here; restyle() reads this property back and draws the glyph in the
  // theme's ink. A button without the property keeps its icon untouched.
  b->setProperty("findGlyph", int(g));
  b->setIconSize(QSize(18, 18));
  b->setAutoRaise(true);
  b->setToolTip(tip);
  b->setFixedSize(28, 28);
  return b;
}

}  // namespace

void DocumentFind::setQuery(const QString& query) {
  query_ = query;
  scan();
}

void DocumentFind::clear() {
  matches_.clear();
  current_ = -1;
}

// Leaves the index at -1, so nothing is current until select() runs. An empty query ends with no
// matches. Matches are stored as block number and offset and do not follow later edits, which is
// why they are checked again before a replacement.
void DocumentFind::scan() {
  clear();
  if (query_.isEmpty()) return;
  const QTextDocument& doc = *editor_->document();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (!isTextBlock(b)) continue;
    for (int start : findInText(b.text(), query_)) matches_.push_back({b.blockNumber(), start, int(query_.size())});
  }
}

// The index is clamped: 7 with three matches selects 2. Keyboard focus moves from the bar to the
// editor.
void DocumentFind::select(int index) {
  if (matches_.empty()) return;
  current_ = std::clamp(index, 0, int(matches_.size()) - 1);
  const TextMatch& m = matches_[std::size_t(current_)];
  const QTextBlock b = editor_->document()->findBlockByNumber(m.block);
  if (!b.isValid()) return;
  QTextCursor c(editor_->document());
  // A block's length counts its closing separator, so the end stops before it and the selection
  // cannot run into the next block. For a block at 10 with length 6, a match at offset 3 of length
  // 4 would end at 17 but is cut to 15.
  const int end = std::min(b.position() + m.start + m.length, b.position() + b.length() - 1);
  c.setPosition(std::min(b.position() + m.start, end));
  c.setPosition(end, QTextCursor::KeepAnchor);
  editor_->setFocus(Qt::OtherFocusReason);
  editor_->setTextCursor(c);
  editor_->ensureCursorVisible();
}

void DocumentFind::next() {
  // The list can be empty although a query is set, since open() clears the matches and keeps the
  // query.
  if (matches_.empty()) scan();
  if (matches_.empty()) return;
  select(nextMatchIndex(current_, int(matches_.size())));
}

void DocumentFind::previous() {
  if (matches_.empty()) scan();
  if (matches_.empty()) return;
  select(previousMatchIndex(current_, int(matches_.size())));
}

// Returns false and leaves the document alone when the block is gone, is no longer text, or no
// longer holds the query at the match.
bool DocumentFind::replaceOne(const TextMatch& m) {
  QTextDocument& doc = *editor_->document();
  const QTextBlock b = doc.findBlockByNumber(m.block);
  if (!b.isValid() || !isTextBlock(b) || !matchStillHolds(b.text(), m, query_)) return false;
  QTextCursor c(&doc);
  c.setPosition(b.position() + m.start);
  c.setPosition(b.position() + m.start + m.length, QTextCursor::KeepAnchor);
  // The replacement takes no style from the text it replaces: the block's plain look.
  QTextCharFormat plain;
  styleCharFormat(plain, nodeOf(b.blockFormat()), isDark(themeOf(editor_)));
  // Groups the removal and the insertion into one undo step.
  c.beginEditBlock();
  c.removeSelectedText();
  c.insertText(replacement_, plain);
  c.endEditBlock();
  return true;
}

void DocumentFind::replaceCurrent() {
  // With no current match, the first press only selects one, so the user sees what the next press
  // will replace.
  if (matches_.empty() || current_ < 0) {
    next();
    return;
  }
  replaceOne(matches_[std::size_t(current_)]);
  // The replacement may differ in length from the query, which shifts later offsets in the block,
  // so the old list cannot be reused.
  scan();
  if (!matches_.empty()) select(0);
}

void DocumentFind::replaceAll() {
  if (matches_.empty()) scan();
  if (matches_.empty()) return;
  // From the last to the first, so earlier offsets stay valid.
  bool stale = false;
  // With "ab ab" and the replacement "x", the match at 3 goes first and the one at 0 still fits;
  // the other way round, the second would have moved to 2.
  for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) stale |= !replaceOne(*it);
  (void)stale;
  // Finds matches the replacements themselves brought in, such as "a" replaced by "aa". They are
  // selected but not replaced, so the operation ends after one pass.
  scan();
  if (!matches_.empty()) select(0);
}

FindReplaceBar::FindReplaceBar(QTextEdit* editor, QWidget* parent) : QWidget(parent), find_(editor) {
  setObjectName(QStringLiteral("findReplaceBar"));
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 8, 5);
  row->setSpacing(4);
  query_ = new QLineEdit(this);
  query_->setPlaceholderText(QStringLiteral("查找"));
  query_->setFixedWidth(150);
  query_->setFrame(false);
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("findCounter"));
  counter_->setFixedWidth(52);
  counter_->setAlignment(Qt::AlignCenter);
  auto* prev = iconButton(FindGlyph::up, QStringLiteral("上一个"), this);
  auto* next = iconButton(FindGlyph::down, QStringLiteral("下一个"), this);
  replacement_ = new QLineEdit(this);
  replacement_->setPlaceholderText(QStringLiteral("替换为"));
  replacement_->setFixedWidth(150);
  replacement_->setFrame(false);
  auto* one = new QPushButton(QStringLiteral("替换"), this);
  auto* all = new QPushButton(QStringLiteral("全部替换"), this);
  auto* close = iconButton(FindGlyph::close, QStringLiteral("关闭查找"), this);
  row->addWidget(query_);
  row->addWidget(counter_);
  row->addWidget(prev);
  row->addWidget(next);
  row->addSpacing(8);
  row->addWidget(replacement_);
  row->addWidget(one);
  row->addWidget(all);
  row->addStretch();
  row->addWidget(close);

  connect(query_, &QLineEdit::textChanged, this, [this](const QString& q) {
    find_.setQuery(q);
    refresh();
  });
  connect(query_, &QLineEdit::returnPressed, this, [this] {
    find_.next();
    refresh();
  });
  connect(replacement_, &QLineEdit::textChanged, this, [this](const QString& r) { find_.setReplacement(r); });
  connect(prev, &QToolButton::clicked, this, [this] {
    find_.previous();
    refresh();
  });
  connect(next, &QToolButton::clicked, this, [this] {
    find_.next();
    refresh();
  });
  connect(one, &QPushButton::clicked, this, [this] {
    find_.replaceCurrent();
    refresh();
  });
  connect(all, &QPushButton::clicked, this, [this] {
    find_.replaceAll();
    refresh();
  });
  connect(close, &QToolButton::clicked, this, [this] {
    find_.clear();
    refresh();
    // The bar is already hidden and its matches dropped when closeRequested is emitted.
    hide();
    emit closeRequested();
  });
  // Must come after both fields and the icon buttons exist, because it uses the fields directly
  // and looks the buttons up among the children.
  restyle();
  refresh();
}

// Background, fields, counter and glyphs all take the theme of the editor the bar is in;
// the bar lies on the page background, as the toolbar above it does.
void FindReplaceBar::restyle() {
  const AppTheme& theme = themeOf(this);
  const ThemePalette& c = theme.palette;
  QColor hover = c.accent;
  hover.setAlpha(20);
  setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;font-size:14px;color:%1;"
                               "selection-background-color:%2;selection-color:%3;}"
                               "QLabel#findCounter{color:%4;font-size:12px;background:transparent;}"
                               "QPushButton{border:none;color:%2;font-size:13px;padding:4px 8px;border-radius:4px;"
                               "background:transparent;}"
                               "QPushButton:hover{background:%5;}")
                    .arg(cssColor(c.textPrimary), cssColor(c.accent), cssColor(theme.scheme.onPrimary),
                         cssColor(c.textTertiary), cssColor(hover)));
  // The style sheet above sets no placeholder colour, so it goes through each field's palette.
  for (QLineEdit* field : {query_, replacement_}) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, c.textTertiary);
    field->setPalette(pal);
  }
  for (QToolButton* b : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    const QVariant g = b->property("findGlyph");
    if (g.isValid()) b->setIcon(glyph(FindGlyph(g.toInt()), c.textSecondary));
  }
  update();
}

void FindReplaceBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Setting a style sheet sends a StyleChange event, not a ThemeChange, so restyle() does not
  // trigger itself here.
  if (event->type() == QEvent::ThemeChange) restyle();
}

// The query text stays in its field from the last use; pressing Enter there scans the document
// afresh.
void FindReplaceBar::open() {
  find_.clear();
  refresh();
  show();
  query_->setFocus();
}

void FindReplaceBar::refresh() { counter_->setText(find_.counterText()); }

void FindReplaceBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = themeOf(this);
  p.fillRect(rect(), theme.pageBackground);  // the toolbar's above it
  // A one-pixel line along the bottom edge, at y 39 for the fixed height of 40; the layout's
  // bottom margin of 5 keeps the fields clear of it.
  p.fillRect(QRect(0, height() - 1, width(), 1), ThemeTints::of(theme.brightness).solidHairline);
}

}  // namespace app::widgets::editor
