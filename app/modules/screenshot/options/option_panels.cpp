/*
 * Builds the drop-down panels of the option bars: the arrow style menu and the scrolling font and
 * size lists. OptionRowList owns scrolling, hit testing and hover, and asks its subclasses for the
 * row count, the painting of a row and the action on a click. Rows are laid out in content
 * coordinates, and the scroll bar's value converts them to the viewport. A click only reports the
 * choice through onPick_; the highlighted row changes when the owner calls setCurrent().
 */
#include "app/modules/screenshot/options/option_panels.h"

#include "app/modules/screenshot/options/option_controls.h"
#include "app/modules/screenshot/options/option_glyphs.h"
#include "app/widgets/popup/menu_panels.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace app::screenshot {

// Wraps the content in the shared menu shell, but with square corners, the option controls' border
// colour and a default PanelShadow in place of the shell's own settings. Without a parent
// argument, the frame keeps whatever parent the shell gave it.
app::widgets::PopupPanelFrame* optionFrame(QWidget* content, bool dark, QWidget* parent) {
  app::widgets::MenuPanelShellOptions options;
  options.borderColor = OptionColors::line(dark);
  options.borderRadius = 0;
  options.shadows = app::widgets::PanelShadow{};
  auto* frame = app::widgets::menuPanelShell(content, dark, options);
  if (parent) frame->setParent(parent);
  return frame;
}

// --- ArrowStylePanel

ArrowStylePanel::ArrowStylePanel(ArrowStyle current, std::function<void(ArrowStyle)> onPick, QWidget* parent)
    : QWidget(parent), current_(current), onPick_(std::move(onPick)) {
  // This height equals kArrowMenuHeight (128), which arrowPanelTop() uses to place the menu; a
  // change of row height or count must reach both.
  setFixedSize(56, 4 * 32);
  setCursor(Qt::PointingHandCursor);
}

void ArrowStylePanel::setCurrent(ArrowStyle style) {
  current_ = style;
  update();
}

void ArrowStylePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int i = 0; i < 4; ++i) {
    const QRectF row(0, i * 32, 56, 32);
    const bool current = kOrder[i] == current_;
    if (current) p.fillRect(row, OptionColors::selected());
    // Half the glyph size is taken from the row's centre: in row 0 the centre is (28, 16), so the
    // glyph starts at (12, 7).
    paintArrowGlyph(p, QRectF(row.center() - QPointF(16, 9), QSizeF(32, 18)), kOrder[i],
                    current ? QColor(Qt::white) : QColor(Qt::black));
  }
}

void ArrowStylePanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int i = int(event->position().y()) / 32;
  // The division truncates towards zero, so a release at y = -10 gives row 0; the rectangle test
  // is what rejects it.
  if (i < 0 || i >= 4 || !rect().contains(event->position().toPoint())) return;
  if (onPick_) onPick_(kOrder[i]);
}

// --- OptionRowList

OptionRowList::OptionRowList(bool dark, QWidget* parent) : QAbstractScrollArea(parent), dark_(dark) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events arrive only while a button is held and hover would not follow
  // the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(kRowHeight);
}

// Must run after each change of the row count or the viewport height, since the scroll range is
// derived from both. The range is 0 when all rows fit.
void OptionRowList::refresh() {
  const int content = rowCount() * kRowHeight + 2 * kPad;
  verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  viewport()->update();
}

void OptionRowList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  refresh();
}

int OptionRowList::rowAt(const QPoint& pos) const {
  // Viewport to content coordinates. Negative values must be rejected before the division, which
  // would round a point in the top padding to row 0.
  const int y = pos.y() + verticalScrollBar()->value() - kPad;
  if (y < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) return -1;
  const int row = y / kRowHeight;
  return row < rowCount() ? row : -1;
}

// Scrolls just far enough to show the whole row and leaves the list alone if it is already
// visible. A row of -1, as currentRow() returns for no match, does nothing. The scroll range must
// be up to date, because the bar limits the value to it.
void OptionRowList::revealRow(int row) {
  if (row < 0) return;
  const int top = kPad + row * kRowHeight, bottom = top + kRowHeight;
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value()) bar->setValue(top);
  else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
}

QColor OptionRowList::rowBackground(bool current, bool hovered) const {
  // The current row keeps its blue under the pointer.
  if (current) return OptionColors::selected();
  if (hovered) return OptionColors::hover(dark_);
  return QColor(0, 0, 0, 0);
}

void OptionRowList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const int offset = verticalScrollBar()->value();
  // Rounding down includes a row that is partly scrolled off the top; while only padding is
  // scrolled away the result is 0.
  const int first = std::max(0, (offset - kPad) / kRowHeight);
  for (int row = first; row < rowCount(); ++row) {
    const int top = kPad + row * kRowHeight - offset;
    if (top >= viewport()->height()) break;
    paintRow(p, row, QRect(0, top, viewport()->width(), kRowHeight), row == hovered_);
  }
}

void OptionRowList::setHovered(int row) {
  if (row == hovered_) return;
  hovered_ = row;
  viewport()->update();
}

void OptionRowList::mouseMoveEvent(QMouseEvent* event) { setHovered(rowAt(event->position().toPoint())); }
void OptionRowList::leaveEvent(QEvent*) { setHovered(-1); }

void OptionRowList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = rowAt(event->position().toPoint());
  if (row >= 0) pickRow(row);
}

// --- FontListPanel

FontListPanel::FontListPanel(bool dark, const QStringList& families, const std::optional<QString>& current,
                             std::function<void(const std::optional<QString>&)> onPick, QWidget* parent)
    : OptionRowList(dark, parent), families_(families), current_(current), onPick_(std::move(onPick)) {
  setFixedWidth(190);
  // Called here and not in the base constructor, where a virtual rowCount() would not yet reach
  // this class.
  refresh();
}

void FontListPanel::setFamilies(const QStringList& families) {
  families_ = families;
  refresh();
}

void FontListPanel::setCurrent(const std::optional<QString>& current) {
  current_ = current;
  // Repaints without scrolling; bringing the row into view is a separate revealRow() call.
  viewport()->update();
}

// Row 0 is the default entry, so the family at index i is row i + 1. No chosen family selects row
// 0; a family missing from the list gives -1 and highlights nothing.
int FontListPanel::currentRow() const {
  if (!current_) return 0;
  const int i = int(families_.indexOf(*current_));
  return i < 0 ? -1 : i + 1;
}

QFont FontListPanel::rowFont(int row) const {
  QFont f = font();
  // Each family's name is shown in that family; row 0 keeps the widget's own font.
  if (row > 0) f.setFamilies({families_[row - 1]});
  f.setPixelSize(15);
  return f;
}

QString FontListPanel::shownName(int row) const {
  // The room for the name must match the text rectangle in paintRow(): a viewport 190 wide leaves
  // 190 - 8 - 16 = 166 px.
  const QString name = row == 0 ? QStringLiteral("默认") : families_.value(row - 1);
  // box: 4 px beside, 8 px inside
  return QFontMetricsF(rowFont(row)).elidedText(name, Qt::ElideRight, viewport()->width() - 8 - 16);
}

void FontListPanel::paintRow(QPainter& p, int row, const QRect& r, bool hovered) const {
  const bool current = row == currentRow();
  const QRectF box(r.left() + 4, r.top() + 1, r.width() - 8, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(rowBackground(current, hovered));
  p.drawRoundedRect(box, 6, 6);
  p.setFont(rowFont(row));
  p.setPen(current ? QColor(Qt::white) : OptionColors::text());
  p.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownName(row));
}

void FontListPanel::pickRow(int row) {
  if (!onPick_) return;
  // The default row is reported as no family, not by its label.
  onPick_(row == 0 ? std::nullopt : std::optional<QString>(families_.value(row - 1)));
}

// --- FontSizePanel

FontSizePanel::FontSizePanel(bool dark, int current, std::function<void(int)> onPick, QWidget* parent)
    : OptionRowList(dark, parent), current_(current), onPick_(std::move(onPick)) {
  setFixedWidth(64);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // too narrow for a bar; the wheel scrolls
  refresh();
}

int FontSizePanel::rowCount() const { return int(kQuickFontSizes.size()); }

void FontSizePanel::setCurrent(int size) {
  current_ = size;
  viewport()->update();
}

// Only an exact match counts; a size outside the quick list returns -1, so no row is highlighted.
int FontSizePanel::currentRow() const {
  for (std::size_t i = 0; i < kQuickFontSizes.size(); ++i)
    if (kQuickFontSizes[i] == current_) return int(i);
  return -1;
}

void FontSizePanel::paintRow(QPainter& p, int row, const QRect& r, bool hovered) const {
  const bool current = row == currentRow();
  // Unlike the font rows, the box takes the full width, as the panel is only 64 px wide.
  const QRectF box(r.left(), r.top() + 1, r.width(), 30);
  p.setPen(Qt::NoPen);
  p.setBrush(rowBackground(current, hovered));
  p.drawRoundedRect(box, 6, 6);
  QFont f = font();
  f.setPixelSize(14);
  p.setFont(f);
  p.setPen(current ? QColor(Qt::white) : OptionColors::text());
  p.drawText(box, Qt::AlignCenter, QString::number(kQuickFontSizes[row]));
}

void FontSizePanel::pickRow(int row) {
  if (onPick_) onPick_(kQuickFontSizes[row]);
}

}  // namespace app::screenshot
