/*
 * Supplies the rows of the document list, draws them and reports the pointer. The model holds
 * documents and row items that refer to them by index, and replaces both at once. The delegate
 * computes heights and paints from the model plus a shared paint state that carries hover, open
 * menu, fades, query and snippet line counts; painting a search row also asks for its snippet. The
 * view keeps no selection of its own: it turns mouse events into signals, and button areas come
 * from the same rectangles the painting uses.
 */
#include "app/modules/docs/page/doc_list_model.h"

#include "app/widgets/theme/priority_colors.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_row_text.h"
#include "app/widgets/controls/row_marks.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/theme_tints.h"

#include <QMouseEvent>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextLayout>

namespace app::docs {
namespace {

// Turns a 0xRRGGBB value into an opaque colour by filling the top byte: 0x112233 becomes
// 0xFF112233.
QColor rgb(uint32_t v) { return QColor::fromRgb(QRgb(0xFF000000u | v)); }
const widgets::ThemePalette& paletteOf(bool dark) {
  return widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
}
QColor selectedFill(bool dark) { return widgets::ThemeTints::of(dark).accentSelected; }
QColor hoverFill(bool dark) { return widgets::ThemeTints::of(dark).menuHover; }

// An option without a widget counts as light, since there is no theme to read.
bool darkFor(const QStyleOptionViewItem& option) {
  return option.widget && widgets::isDark(widgets::themeOf(option.widget));
}

// A row's icon (an emoji, most often) drawn once into a pixmap and kept: a colour
// emoji is decoded again each time its text is measured or drawn.
const QPixmap& iconPixmap(const QString& text, const QFont& font, const QColor& color, qreal dpr) {
  // Shared by all rows for the life of the program. The returned reference points into this hash,
  // so it must be used before the next call, which may insert or clear.
  static QHash<QString, QPixmap> cache;
  // Size, colour and pixel ratio are part of the key, so a theme change or a move to a screen with
  // another scale gets its own picture instead of a wrong or blurred one.
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(text).arg(font.pixelSize()).arg(color.rgba()).arg(dpr);
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  // The cache is dropped whole rather than entry by entry. The check comes before the insert, so
  // it can hold 513 pictures at most.
  if (cache.size() > 512) cache.clear();
  const QFontMetrics fm(font);
  // At least 1 px each way, because an empty text would otherwise give a null pixmap that cannot
  // be painted on.
  const QSize size(std::max(1, fm.horizontalAdvance(text)), std::max(1, fm.height()));
  // The pixmap is allocated in device pixels but drawn on in layout pixels: an icon of 20 by 18 at
  // ratio 2 takes 40 by 36.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.end();
  return *cache.insert(key, pm);
}

// Draws the icon left-aligned and vertically centred in `box`; answers its width.
int paintIcon(QPainter& p, const QString& text, const QFont& font, const QColor& color, const QRect& box) {
  const QPixmap& pm = iconPixmap(text, font, color, p.device() ? p.device()->devicePixelRatioF() : 1.0);
  const QSize size = pm.deviceIndependentSize().toSize();
  // Only the left edge, top and height of the box count, which is why callers pass a width of 0.
  // An icon 18 px high in a box of 22 starts 2 px down.
  p.drawPixmap(QPoint(box.left(), box.top() + (box.height() - size.height()) / 2), pm);
  return size.width();
}

QFont sized(QFont f, int px, QFont::Weight w = QFont::Normal) {
  f.setPixelSize(px);
  f.setWeight(w);
  return f;
}

// The rounded shade behind a row's "⋯" or "+" button while the pointer is on it.
void paintHotArea(QPainter& p, const QRect& button, bool dark) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(widgets::ThemeTints::of(dark).hotArea);
  p.drawRoundedRect(QRectF(button), 6, 6);
  p.restore();
}

// The width the snippet may take in a row of `rowWidth`.
int snippetWidth(int rowWidth) { return rowWidth - 16 - DocRowDelegate::indent(0) - 22 - 36; }

// The snippet as one text with the hit's range.
struct SnippetText {
  QString text;
  // -1 means the text has no hit to mark.
  int hitStart = -1;
  int hitLength = 0;
};
// Joins the three parts and keeps where the hit lies: "ab ", "cd" and " ef" give "ab cd ef" with
// start 3 and length 2.
SnippetText snippetText(const QString& snippet, const QString& query) {
  const SnippetSpans s = snippetSpans(snippet, query);
  SnippetText out{s.before + s.hit + s.after, -1, 0};
  if (!s.hit.isEmpty()) {
    out.hitStart = int(s.before.size());
    out.hitLength = int(s.hit.size());
  }
  return out;
}

// How many lines (1 or 2) the snippet takes at this width.
int snippetLines(const QString& text, const QFont& font, int width) {
  // Measures the text unwrapped. An empty text would count as one line, so sizeHint handles that
  // case before calling.
  return QFontMetrics(font).horizontalAdvance(text) <= width ? 1 : 2;
}

}  // namespace

// --- model -----------------------------------------------------------------------

DocListModel::DocListModel(DocPageState& state, QObject* parent) : QAbstractListModel(parent), state_(state) {}

// Items refer to documents by position, so both vectors have to change inside the same reset.
// Pointers handed out earlier by item() and docOf() are invalid afterwards. Rows with an empty key
// are not indexed, and of two rows with the same key the later one wins.
void DocListModel::setContent(std::vector<db::Document> docs, std::vector<DocListItem> items) {
  beginResetModel();
  docs_ = std::move(docs);
  items_ = std::move(items);
  rowByKey_.clear();
  rowByKey_.reserve(qsizetype(items_.size()));
  for (int i = 0; i < int(items_.size()); ++i)
    if (!items_[size_t(i)].key.isEmpty()) rowByKey_.insert(items_[size_t(i)].key, i);
  endResetModel();
}

// Null for a row out of range, including the -1 of an invalid index, so callers can pass
// index.row() unchecked.
const DocListItem* DocListModel::item(int row) const {
  return row >= 0 && row < int(items_.size()) ? &items_[size_t(row)] : nullptr;
}

// Null when the item's position lies outside the documents, as for a row that stands for no
// document.
const db::Document* DocListModel::docOf(const DocListItem& item) const {
  return item.doc >= 0 && item.doc < int(docs_.size()) ? &docs_[size_t(item.doc)] : nullptr;
}

// Makes attached views lay out the rows and ask for their heights again without a reset. It suits
// changes of height only: rows and their order must be the same as before.
void DocListModel::relayout() {
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

int DocListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

// Kind and key are answered for any row, before the document is looked up. Headers then answer
// their label and icon, and the remaining roles need a document.
QVariant DocListModel::data(const QModelIndex& index, int role) const {
  const DocListItem* it = item(index.row());
  if (!it) return {};
  if (role == KindRole) return int(it->kind);
  if (role == KeyRole) return it->key;
  const db::Document* d = docOf(*it);
  if (it->kind == DocListItemKind::header) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return it->label;
    if (role == IconRole) return it->emoji;
    return {};
  }
  if (!d) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return docRowTitle(*d);
    case IdRole: return d->id;
    case IconRole: return docRowIcon(*d);
    case SubtitleRole:
      return it->kind == DocListItemKind::searchRow
                 ? docRowSubtitle(*d, state_.categories(), state_.groups(), it->showPinned)
                 : QVariant();
    case SelectedRole: return state_.selectedDocument() == d->id;
    case SnippetRole: {
      // An invalid value means the snippet has not been read yet; an empty string means it was
      // read and there is nothing to show.
      const auto s = state_.snippet(d->id);
      return s ? QVariant(*s) : QVariant();
    }
    default: return {};
  }
}

// --- delegate --------------------------------------------------------------------

DocRowDelegate::DocRowDelegate(const DocListModel* model, DocRowPaintState* paint, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), paint_(paint) {}

// Fixed heights by kind, except for search rows, which grow by one line height for each snippet
// line.
QSize DocRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const DocListItem* it = model_->item(index.row());
  // The cast requires that the delegate is used with a QListView only. The viewport's width is
  // taken, so a visible scroll bar is already subtracted.
  const int w = option.widget ? static_cast<const QListView*>(option.widget)->viewport()->width() : 600;
  if (!it) return {w, 0};
  switch (it->kind) {
    case DocListItemKind::header: return {w, kHeaderHeight};
    case DocListItemKind::docRow: return {w, kRowHeight};
    case DocListItemKind::inlineInput: return {w, kInlineHeight};
    case DocListItemKind::searchRow: {
      const db::Document* d = model_->docOf(*it);
      if (!d || !paint_->state) return {w, kSearchRowHeight};
      // The count is stored by document id alone, without width or query. Entries must be removed
      // when the width, the query or the snippet changes, or rows keep their old height.
      if (auto known = paint_->snippetLines.constFind(d->id); known != paint_->snippetLines.cend())
        return {w, kSearchRowHeight + kSnippetLine * *known};
      const std::optional<QString> snippet = paint_->state->snippet(d->id);
      if (!snippet) return {w, kSearchRowHeight};  // not read yet
      // An empty snippet counts as 0 lines and is stored too, whereas an unread one returned above
      // without being stored and is asked for again next time.
      int lines = 0;
      if (!snippet->isEmpty())
        lines = snippetLines(snippetText(*snippet, paint_->lowerQuery).text, sized(option.font, 12), snippetWidth(w));
      paint_->snippetLines.insert(d->id, lines);
      return {w, kSearchRowHeight + kSnippetLine * lines};
    }
  }
  return {w, kRowHeight};
}

// QRect::right() is the last pixel inside, so in a row 300 px wide starting at 0 it is 299 and the
// area spans x 263 to 286.
QRect DocRowDelegate::dotsRect(const DocListItem&, const QRect& rect) {
  return QRect(rect.right() - 8 - 28, rect.top() + 7, 24, 22);
}

// Tells which part of a row a point is on. Only group and ungrouped headers have buttons; a press
// elsewhere on a header is the row itself.
DocRowHit DocRowDelegate::hitTest(const DocListItem& item, const QRect& rect, const QPoint& pos) {
  if (!rect.contains(pos)) return DocRowHit::none;
  const QRect dots = dotsRect(item, rect);
  if (item.kind == DocListItemKind::header) {
    if (item.header == DocHeaderKind::group || item.header == DocHeaderKind::ungrouped) {
      if (dots.contains(pos)) return DocRowHit::headerMore;
      // The "+" area is the "⋯" area moved 26 px left. Both are 24 px wide, so 2 px remain between
      // them, and paintHeader uses the same shift.
      if (dots.translated(-26, 0).contains(pos)) return DocRowHit::headerAdd;
    }
    return DocRowHit::row;
  }
  if (item.kind == DocListItemKind::inlineInput) return DocRowHit::none;
  return dots.contains(pos) ? DocRowHit::dots : DocRowHit::row;
}

// Picks the painter for the row's kind inside one save and restore, so fonts and pens do not leak
// into the next row. An inline input row gets no painting here.
void DocRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const DocListItem* it = model_->item(index.row());
  if (!it) return;
  const bool dark = darkFor(option);
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(option.font);
  const QRect r = option.rect;
  // The hot button belongs to one row at a time; the other rows see none.
  const DocRowHit hot = paint_->hotRow == index.row() ? DocRowHit(paint_->hotButton) : DocRowHit::none;
  if (it->kind == DocListItemKind::header) {
    paintHeader(p, r, *it, dark, hot);
  } else if (const db::Document* d = model_->docOf(*it)) {
    if (it->kind == DocListItemKind::docRow) paintDocRow(p, r, *it, *d, dark, hot);
    else if (it->kind == DocListItemKind::searchRow) paintSearchRow(p, r, *it, *d, dark, hot);
  }
  p.restore();
}

// Selection wins over hover, and a row whose menu is open keeps the hover shade while the pointer
// is elsewhere.
void DocRowDelegate::paintBackground(QPainter& p, const QRect& r, const DocListItem& it, bool selected,
                                     bool dark) const {
  QColor fill = Qt::transparent;
  if (selected) fill = selectedFill(dark);
  else if (paint_->hoveredKey == it.key || paint_->menuKey == it.key) fill = hoverFill(dark);
  if (paint_->fades && paint_->fadeClockMs) {
    const qint64 now = paint_->fadeClockMs();
    // The plain fill is only the target: the fade answers the colour for this moment, and another
    // frame is requested while it is still running. This has to come before the transparency check
    // below, or a shade could not fade out once its target is transparent.
    fill = paint_->fades->colorAt(it.key, fill, now);
    if (paint_->frame && paint_->fades->animating(now)) paint_->frame();
  }
  if (fill.alpha() == 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // Inset by 1 px above and below, so the shades of two neighbouring rows stay 2 px apart.
  p.drawRoundedRect(QRectF(r.adjusted(8, 1, -8, -1)), 8, 8);
  p.restore();
}

// Lays out from left to right: chevron, optional icon, label, count. The label gives way first
// when space is short.
void DocRowDelegate::paintHeader(QPainter& p, const QRect& r, const DocListItem& it, bool dark, DocRowHit hot) const {
  const auto& pal = paletteOf(dark);
  int x = r.left() + indent(it.depth);
  const QRect line(x, r.top(), r.width(), r.height());
  widgets::paintRowChevron(p, QRect(x, r.center().y() - 8, 16, 16), it.collapsed, pal.textSecondary);
  x += 20;
  if (!it.emoji.isEmpty())
    x += paintIcon(p, it.emoji, sized(p.font(), 14), pal.textPrimary, QRect(x, r.top(), 0, r.height())) + 6;
  const bool actions = it.header == DocHeaderKind::group || it.header == DocHeaderKind::ungrouped;
  const QRect dots = dotsRect(it, r);
  // Stops 4 px before the "+" area, which begins 26 px left of the dots. In a row 300 px wide the
  // dots start at 263 and the text must end by 233.
  const int right = actions ? dots.left() - 30 : r.right() - 16;
  const QFont label = sized(p.font(), 13, QFont::DemiBold);
  p.setFont(label);
  p.setPen(pal.textPrimary);
  const QString countText = it.count > 0 ? QString::number(it.count) : QString();
  const QFont caption = sized(p.font(), 12);
  // Includes the 8 px gap before the count. With text from 36 to 233 and a count 14 px wide, 22 px
  // are reserved: the label may take 175 and ends at 211, and the count runs from 219 to 233.
  const int countW = countText.isEmpty() ? 0 : QFontMetrics(caption).horizontalAdvance(countText) + 8;
  const QString text = QFontMetrics(label).elidedText(it.label, Qt::ElideRight, std::max(0, right - x - countW));
  p.drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  x += QFontMetrics(label).horizontalAdvance(text) + 8;
  if (!countText.isEmpty()) {
    p.setFont(caption);
    p.setPen(pal.textTertiary);
    p.drawText(QRect(x, r.top(), countW, r.height()), Qt::AlignVCenter | Qt::AlignLeft, countText);
  }
  if (actions) {
    // The shades go first so that the signs painted afterwards lie on top of them.
    if (hot == DocRowHit::headerAdd) paintHotArea(p, dots.translated(-26, 0), dark);
    if (hot == DocRowHit::headerMore) paintHotArea(p, dots, dark);
    widgets::paintRowPlus(p, dots.translated(-26, 0), pal.textSecondary);
    widgets::paintRowDots(p, dots, pal.textSecondary);
  }
}

void DocRowDelegate::paintDocRow(QPainter& p, const QRect& r, const DocListItem& it, const db::Document& d,
                                 bool dark, DocRowHit hot) const {
  const auto& pal = paletteOf(dark);
  paintBackground(p, r, it, paint_->state && paint_->state->selectedDocument() == d.id, dark);
  int x = r.left() + indent(it.depth);
  // 12 px, raised 2 px.
  x += paintIcon(p, docRowIcon(d), sized(p.font(), 12), pal.textPrimary, QRect(x, r.top() - 2, 0, r.height())) + 8;
  const QRect dots = dotsRect(it, r);
  const QFont title = sized(p.font(), 14);
  p.setFont(title);
  // Priority 0 means none and keeps the normal text colour.
  p.setPen(d.priority != 0 ? rgb(widgets::priorityColor(d.priority, dark)) : pal.textPrimary);
  // Leaves 6 px before the dots; a very narrow row gives 0 instead of a negative width.
  const int w = std::max(0, dots.left() - 6 - x);
  p.drawText(QRect(x, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(title).elidedText(docRowTitle(d), Qt::ElideRight, w));
  if (hot == DocRowHit::dots) paintHotArea(p, dots, dark);
  widgets::paintRowDots(p, dots, pal.textSecondary);
}

void DocRowDelegate::paintSearchRow(QPainter& p, const QRect& r, const DocListItem& it, const db::Document& d,
                                    bool dark, DocRowHit hot) const {
  const auto& pal = paletteOf(dark);
  paintBackground(p, r, it, paint_->state && paint_->state->selectedDocument() == d.id, dark);
  // The snippet is taken once, before more is requested, so the whole row is painted from the same
  // text.
  const std::optional<QString> snippet = paint_->state ? paint_->state->snippet(d.id) : std::nullopt;
  // Asked for on each paint, even when the snippet is known, so the receiver has to cope with
  // repeats. Only rows that are painted ask, which keeps rows out of sight from being read.
  if (paint_->wantSnippet) paint_->wantSnippet(d);
  int x = r.left() + indent(0);
  const int top = r.top() + 8;
  x += paintIcon(p, docRowIcon(d), sized(p.font(), 16), pal.textPrimary, QRect(x, top, 0, 22)) + 10;
  const QRect dots = dotsRect(it, r);
  const int w = std::max(0, dots.left() - 6 - x);
  const QFont title = sized(p.font(), 14, QFont::Medium);
  p.setFont(title);
  p.setPen(d.priority != 0 ? rgb(widgets::priorityColor(d.priority, dark)) : pal.textPrimary);
  p.drawText(QRect(x, top, w, 22), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(title).elidedText(docRowTitle(d), Qt::ElideRight, w));
  const QFont caption = sized(p.font(), 12);
  p.setFont(caption);
  p.setPen(pal.textSecondary);
  const QString sub = paint_->state ? docRowSubtitle(d, paint_->state->categories(), paint_->state->groups(),
                                                     it.showPinned)
                                    : QString();
  p.drawText(QRect(x, top + 24, w, 18), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(caption).elidedText(sub, Qt::ElideRight, w));
  if (hot == DocRowHit::dots) paintHotArea(p, dots, dark);
  widgets::paintRowDots(p, dots, pal.textSecondary);
  if (!snippet || snippet->isEmpty()) return;

  // The snippet: at most two lines, the hit in red and weight 600, an ellipsis when cut.
  const SnippetText t = snippetText(*snippet, paint_->lowerQuery);
  // The same width rule as in sizeHint; if the two differed, the reserved height would not match
  // the lines drawn.
  const int sw = snippetWidth(r.width());
  QTextCharFormat hit;
  hit.setForeground(pal.error);
  hit.setFontWeight(600);
  auto layoutOf = [&](const QString& text, int hitStart, int hitLength) {
    auto layout = std::make_unique<QTextLayout>(text, caption);
    if (hitStart >= 0 && hitLength > 0) layout->setFormats({{hitStart, hitLength, hit}});
    return layout;
  };
  auto first = layoutOf(t.text, t.hitStart, t.hitLength);
  first->beginLayout();
  // Only one line is created, so the layout breaks the text at this width and draws nothing of
  // what follows.
  QTextLine l1 = first->createLine();
  l1.setLineWidth(sw);
  l1.setPosition(QPointF(0, 0));
  first->endLayout();
  const QPointF at(x, top + 44);
  p.setPen(pal.textSecondary);
  first->draw(&p, at);
  // Position of the first character that did not fit on the first line.
  const int rest = l1.textStart() + l1.textLength();
  if (rest >= t.text.size()) return;
  // The second line, cut with "…" when it does not hold the rest.
  const QString tail = t.text.mid(rest);
  // Moves the hit into the tail's own positions, where part of it may already be on the first
  // line. With the break at 40, a hit at 38 of length 6 continues at 0 for 4 characters; one at 50
  // of length 3 lies at 10 in full; one that ended before 40 gets length 0 and no mark.
  const int tailHit = t.hitStart >= 0 ? std::max(0, t.hitStart - rest) : -1;
  const int tailHitLen = t.hitStart >= 0 ? std::max(0, t.hitStart + t.hitLength - std::max(rest, t.hitStart)) : 0;
  const QFontMetrics fm(caption);
  const bool fits = fm.horizontalAdvance(tail) <= sw;
  // Room for the ellipsis is taken off the line before it is broken, so the sign never runs past
  // the snippet's width.
  const int ell = fits ? 0 : fm.horizontalAdvance(QStringLiteral("…"));
  auto second = layoutOf(tail, tailHitLen > 0 ? tailHit : -1, tailHitLen);
  second->beginLayout();
  QTextLine l2 = second->createLine();
  l2.setLineWidth(sw - ell);
  l2.setPosition(QPointF(0, 0));
  second->endLayout();
  const QPointF at2(x, top + 44 + kSnippetLine);
  second->draw(&p, at2);
  if (!fits) {
    p.setFont(caption);
    // Drawing text at a point places its baseline there, so the ascent is added to line it up with
    // the layout, which is positioned by its top.
    p.drawText(QPointF(at2.x() + l2.naturalTextWidth(), at2.y() + fm.ascent()), QStringLiteral("…"));
  }
}

// --- view ------------------------------------------------------------------------

void DocListView::mousePressEvent(QMouseEvent* event) {
  // A press on empty space emits nothing, but it is accepted all the same. The base class is
  // deliberately left out.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) emit pressedAt(index, event->position().toPoint(), event->button());
  // Selection and current index are the pane's, not the view's.
  event->accept();
}

void DocListView::mouseMoveEvent(QMouseEvent* event) {
  // Sent first and for any position, so buttons on headers can light up too; the hovered key below
  // leaves headers out.
  emit pointerAt(event->position().toPoint());
  const QModelIndex index = indexAt(event->position().toPoint());
  const int kind = index.data(DocListModel::KindRole).toInt();
  // The validity check matters, because an invalid index yields kind 0, which says nothing about a
  // row. Headers and empty space report an empty key, which clears the hover.
  emit hovered(index.isValid() && kind != int(DocListItemKind::header) ? index.data(DocListModel::KeyRole).toString()
                                                                         : QString());
  QListView::mouseMoveEvent(event);
}

void DocListView::leaveEvent(QEvent* event) {
  // A point outside the viewport lies in no row, so the hot button is cleared together with the
  // hovered key.
  emit pointerAt(QPoint(-1, -1));
  emit hovered(QString());
  QListView::leaveEvent(event);
}

// The base class sets the range from the rows alone each time, so the extra space has to be added
// after its call.
void DocListView::updateGeometries() {
  QListView::updateGeometries();
  // Rows that scroll, scroll on by the bottom space, so the last one never sits on the
  // edge. Rows that fit get no range from it: the bar it would show narrows the
  // viewport, the next layout finds the rows fitting again and hides the bar, and so on
  // without end.
  QScrollBar* bar = verticalScrollBar();
  if (bar->maximum() <= 0) return;
  // Counted in pixels, so it goes with scrolling by pixel. If rows take 1000 px, the viewport 600
  // and the bottom space were 40, the bar would end at 440 instead of 400.
  const int end = contentsSize().height() + kBottomSpace - viewport()->height();
  if (bar->maximum() != end) bar->setRange(0, end);
}

}  // namespace app::docs
