/*
 * Holds the task list as flat rows and paints, measures and hit-tests them without a widget per
 * task. setItems swaps in the whole content and an index from task id to row; the delegate then
 * looks up each item by its row number and, for task items, the task behind it. What changes
 * between rebuilds, such as the selection, pending ticks and collapsed headers, is read through a
 * pointer to a shared RowPaintState, so a repaint is enough to show it. sizeHint, the paint
 * functions and hitTest work out the same geometry separately, so an offset changed in one has to
 * be changed in the others.
 */
#include "app/modules/alarm/page/task_list_model.h"

#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/page_logic/task_search.h"
#include "app/widgets/controls/rounded_checkbox.h"
#include "app/widgets/controls/row_marks.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/priority_colors.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_tints.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace app::alarm {
namespace {

using widgets::AppTextStyle;
using widgets::AppTheme;

constexpr int kHeaderHeight = 34;
// One title line with its margins: 1 + 9 + 20 + 9 + 1 = 40, the outer pixels being the vertical
// inset of inner().
constexpr int kTileHeight = 40;
// The same with a subtitle line: 1 + 9 + 20 + 2 + 16 + 9 + 1 = 58.
constexpr int kTileWithSubtitle = 58;
constexpr int kLine = 20;
constexpr int kCaptionLine = 16;
QColor rgb(uint32_t v) { return QColor::fromRgb(QRgb(0xFF000000u | v)); }

const widgets::ThemePalette& paletteOf(bool dark) {
  return widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
}
QColor accent() { return widgets::ThemeColors::light().accent; }  // the same in both themes

QColor selectedFill(bool dark) { return widgets::ThemeTints::of(dark).accentCurrent; }
QColor hoverFill(bool dark) { return widgets::ThemeTints::of(dark).menuHover; }
QColor secondaryText(bool dark) { return paletteOf(dark).textSecondary; }
QColor titleText(bool dark) { return paletteOf(dark).textPrimary; }
QColor headerGrey(bool dark) { return paletteOf(dark).textTertiary; }
QColor hitRed(bool dark) { return paletteOf(dark).error; }

// The placeholder serves both the painted title and the text given out by data(), so a task
// without a title can still be seen and read aloud.
QString titleOf(const db::Task& t) {
  const QString title = execTaskTitle(t);
  return title.isEmpty() ? QStringLiteral("未命名任务") : title;
}

// A task's icon at `x` on its title line, in 12 px type; returns the x after it.
int paintTaskIcon(QPainter& p, const QFont& body, const QString& icon, int x, const QRect& line, bool dark) {
  // A copy, so the caller's body font keeps its size. The painter itself is left with the 12 px
  // font and a new pen; whatever is drawn next has to set its own.
  QFont f = body;
  f.setPixelSize(12);
  p.setFont(f);
  const int w = QFontMetrics(f).horizontalAdvance(icon);
  p.setPen(titleText(dark));
  p.drawText(QRect(x, line.top() - 2, w + 2, kLine), Qt::AlignVCenter | Qt::AlignLeft, icon);
  return x + w + 6;
}

// A task's title from `x`, elided before the three dots at the end of its line, and the dots.
void paintTitleAndDots(QPainter& p, const QFont& body, const db::Task& t, int x, const QRect& line, bool dark) {
  // dotsRect computes this rectangle again from the item rectangle for hit testing. The two have
  // to stay equal, or clicks land beside the painted dots.
  const QRect dots(line.right() - 20, line.top(), 20, 20);
  p.setFont(body);
  p.setPen(titleText(dark));
  // The same width bounds the rectangle and the elision, so a long title ends 6 px before the
  // dots. An icon or a pin has moved `x` to the right by now and so shortens the title.
  p.drawText(QRect(x, line.top(), dots.left() - 6 - x, kLine), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(body).elidedText(titleOf(t), Qt::ElideRight, dots.left() - 6 - x));
  widgets::paintRowDots(p, dots, secondaryText(dark));
}

// The rounded background of a row: 8 px in from the sides and 1 px from top and bottom, which
// leaves 2 px between the backgrounds of two neighbouring rows.
QRect inner(const QRect& r) { return r.adjusted(8, 1, -8, -1); }

}  // namespace

// --- model -----------------------------------------------------------------------

void TaskListModel::setItems(TaskListItems items) {
  // The reset makes views drop their indexes and measure the rows again. Pointers handed out
  // earlier by item() and taskOf() point into the old vectors and must not be used after this
  // call.
  beginResetModel();
  content_ = std::move(items);
  rowByTask_.clear();
  for (int i = 0; i < int(content_.items.size()); ++i) {
    const ListItem& it = content_.items[i];
    // Headers and the input row carry no task, so their ids stay out of the index and rowOfTask
    // gives -1 for them. If a task were listed twice, the later row would win.
    if (it.kind == ListItemKind::taskRow || it.kind == ListItemKind::recentRow) rowByTask_.insert(it.id, i);
  }
  endResetModel();
}

// Accepts out-of-range rows, including the -1 of an invalid index, and answers with nullptr;
// callers use that instead of checking the index first. The pointer holds until the next setItems.
const ListItem* TaskListModel::item(int row) const {
  return row >= 0 && row < int(content_.items.size()) ? &content_.items[row] : nullptr;
}

// `item.row` is a position in the `rows` vector, not the row in the model: headers take up model
// rows too, so the two numbers differ in a grouped list.
const TaskWithFire* TaskListModel::taskOf(const ListItem& item) const {
  return item.row >= 0 && item.row < int(content_.rows.size()) ? &content_.rows[item.row] : nullptr;
}

int TaskListModel::rowOfTask(const QString& taskId) const { return rowByTask_.value(taskId, -1); }

int TaskListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: no row has children, so a valid parent gets 0.
  return parent.isValid() ? 0 : int(content_.items.size());
}

// Gives out text for display and accessibility alone. The delegate does not go through here; it
// takes the items from the model directly.
QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  const ListItem* it = item(index.row());
  if (!it) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    if (it->kind == ListItemKind::header) return it->title;
    if (const TaskWithFire* t = taskOf(*it)) return titleOf(t->task);
  }
  return {};
}

// --- delegate --------------------------------------------------------------------

TaskRowDelegate::TaskRowDelegate(const TaskListModel* model, const RowPaintState* state, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), state_(state) {}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ListItem* it = model_->item(index.row());
  const int w = option.rect.width();
  if (!it) return {w, 0};
  switch (it->kind) {
    case ListItemKind::header: return {w, kHeaderHeight};
    case ListItemKind::inlineInput: return {w, 40};
    case ListItemKind::taskRow: {
      const TaskWithFire* row = model_->taskOf(*it);
      // Has to be the exact opposite of the early return in paintTile, which stops before the
      // subtitle for a binned task or one without a fire time. Otherwise the line is cut off or
      // its space stays empty.
      const bool sub = row && row->task.status != 2 && row->fireAt;
      return {w, sub ? kTileWithSubtitle : kTileHeight};
    }
    case ListItemKind::recentRow: {
      // Asks the same questions as paintSearchRow does before it draws the snippet. A detail that
      // has not been read yet gives an empty text and so a low row; it grows when the list is laid
      // out again after the read.
      const bool snippet = model_->content().search && state_->plainText && !state_->plainText(it->id).isEmpty();
      // Without a snippet 10 + 20 + 2 + 16 + 10 = 58; with one 2 + 32 more, so 92. Two snippet
      // lines are reserved even if the text fills just one.
      return {w, 10 + kLine + 2 + kCaptionLine + (snippet ? 2 + 2 * kCaptionLine : 0) + 10};
    }
  }
  return {w, 0};
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ListItem* it = model_->item(index.row());
  if (!it) return;
  const AppTheme& theme = widgets::themeOf(option.widget);
  const bool dark = widgets::isDark(theme);
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const bool hovered = option.state & QStyle::State_MouseOver;
  if (it->kind == ListItemKind::header) {
    paintHeader(p, option.rect, *it, dark, hovered);
  } else if (const TaskWithFire* row = model_->taskOf(*it)) {
    const QString& id = row->task.id;
    const QRect box = inner(option.rect);
    // Starts fully transparent; a row that is neither selected nor highlighted keeps alpha 0 and
    // draws no background unless a fade supplies one.
    QColor fill(0, 0, 0, 0);
    // Selection wins over hover and over an open context menu, so a selected row does not change
    // colour under the pointer.
    if (id == state_->selectedTask) fill = selectedFill(dark);
    else if (hovered || id == state_->menuTask) fill = hoverFill(dark);
    if (state_->fades && state_->fadeClockMs) {
      // One clock reading serves both the colour and the question whether the fade still runs, so
      // the two cannot disagree within a frame.
      const qint64 now = state_->fadeClockMs();
      fill = state_->fades->colorAt(id, fill, now);
      if (state_->frame && state_->fades->animating(now)) state_->frame();
    }
    if (fill.alpha() > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(box, 8, 8);
    }
    if (it->kind == ListItemKind::taskRow) paintTile(p, box, *row, dark);
    else paintSearchRow(p, box, *row, !model_->content().search, dark);
  }
  p.restore();
}

void TaskRowDelegate::paintHeader(QPainter& p, const QRect& r, const ListItem& item, bool dark, bool hovered) const {
  const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
  const QRect box = r.adjusted(8, 2, -8, 0);
  if (hovered) {
    p.setPen(Qt::NoPen);
    p.setBrush(hoverFill(dark));
    p.drawRoundedRect(box, 6, 6);
  }
  // 16 px on the left and 8 px on the right. dotsRect repeats these numbers as `width - 24`.
  const QRect line(r.left() + 16, r.top() + 10, r.width() - 16 - 8, kLine);
  widgets::paintRowChevron(p, QRect(line.left(), line.top() + 2, 16, 16), state_->collapsed.contains(item.id), headerGrey(dark));
  int right = line.right();
  // The buttons are laid out from the right edge inwards and `right` moves with them, so the title
  // gets the full width in a header without actions.
  if (item.actions != HeaderActions::none) {
    const QRect more(right - 20, line.top(), 20, 20);
    const QRect add(more.left() - 6 - 20, line.top(), 20, 20);
    widgets::paintRowDots(p, more, headerGrey(dark));
    widgets::paintRowPlus(p, add, secondaryText(dark));
    right = add.left() - 8;
  }
  const QFont body = AppTextStyle::body(theme).font(theme);
  const QFont caption = AppTextStyle::caption(theme).font(theme);
  const QString count = item.count > 0 ? QString::number(item.count) : QString();
  const int countW = count.isEmpty() ? 0 : QFontMetrics(caption).horizontalAdvance(count) + 4;
  const int titleLeft = line.left() + 20;
  // The count's width is set aside before the title is elided. With r at 0 and 300 px wide,
  // `right` is 291, or 237 with buttons; a title starting at 36 beside a count of 12 px then gets
  // 237 - 36 - 12 = 189 px. The lower bound of 0 covers very narrow lists.
  const int titleMax = std::max(0, right - titleLeft - countW);
  p.setFont(body);
  p.setPen(titleText(dark));
  const QString title = QFontMetrics(body).elidedText(item.title, Qt::ElideRight, titleMax);
  const int titleW = QFontMetrics(body).horizontalAdvance(title);
  p.drawText(QRect(titleLeft, line.top(), titleW + 1, kLine), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             title);
  if (!count.isEmpty()) {
    p.setFont(caption);
    p.setPen(headerGrey(dark));
    // The count follows the end of the elided title instead of standing at the right edge, so its
    // position depends on the measured title width.
    p.drawText(QRect(titleLeft + titleW + 4, line.top(), countW, kLine), Qt::AlignVCenter | Qt::AlignLeft, count);
  }
}

void TaskRowDelegate::paintTile(QPainter& p, const QRect& box, const TaskWithFire& row, bool dark) const {
  const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
  const db::Task& t = row.task;
  const QRect line(box.left() + 10, box.top() + 9, box.width() - 20, kLine);
  int x = line.left();
  // Check button, or the bin mark of a deleted task.
  const QRect check(x, line.top() + 2, 16, 16);
  if (t.status == 2) {
    // Saved and restored so that the outline pen and the empty brush do not carry over to the rest
    // of the row.
    p.save();
    p.setPen(QPen(headerGrey(dark), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(check).adjusted(3.5, 4.5, -3.5, -1.5), 1.5, 1.5);
    p.drawLine(QPointF(check.left() + 2, check.top() + 3.5), QPointF(check.right() - 1, check.top() + 3.5));
    p.restore();
  } else {
    // A task in `checking` is drawn ticked although its stored status is still active; this is
    // what the user sees between the click and the delayed write.
    const bool ticked = t.status == 1 || state_->checking.contains(t.id);
    QColor c = ticked ? accent() : rgb(widgets::priorityColor(t.priority, dark));
    widgets::RoundedCheckboxPainter::paint(p, check.topLeft(), 16, ticked, c);
  }
  // right() of a 16 px square is left + 15, so text starts 24 px from the line's left edge, the
  // same indent the subtitle uses below.
  x = check.right() + 9;
  const QFont body = AppTextStyle::body(theme).font(theme);
  if (t.icon && !t.icon->isEmpty()) x = paintTaskIcon(p, body, *t.icon, x, line, dark);
  if (t.isPinned) {
    QFont f = body;
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(rgb(widgets::priorityColor(Priority::high, dark)));  // the orange of the theme
    p.drawText(QRect(x, line.top(), 16, kLine), Qt::AlignCenter, QStringLiteral("📌"));
    x += 18;
  }
  paintTitleAndDots(p, body, t, x, line, dark);
  // Must match the height chosen in sizeHint: these rows have room for the title line alone.
  if (t.status == 2 || !row.fireAt) return;
  QString sub = taskSubtitle(t, row.fireAt, state_->now);
  const Priority pr = Priority::fromCode(int(t.priority));
  if (pr != Priority::none) sub += QStringLiteral("  ·  ") + pr.icon() + pr.label();
  const QFont caption = AppTextStyle::caption(theme).font(theme);
  p.setFont(caption);
  p.setPen(secondaryText(dark));
  const QRect subRect(line.left() + 24, line.bottom() + 3, line.width() - 24, kCaptionLine);
  p.drawText(subRect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(caption).elidedText(sub, Qt::ElideRight, subRect.width()));
}

QString TaskRowDelegate::metaLine(const TaskWithFire& row, bool recent) const {
  const db::Task& t = row.task;
  QStringList parts;
  if (recent) {
    const QString prefix = recentTimePrefix(t, row.fireAt);
    if (!prefix.isEmpty()) parts << prefix;
  }
  // A category that cannot be found is left out, but the group part is filled in every case: no
  // group, a group that is gone and missing data all read as ungrouped.
  if (state_->data) {
    if (const db::Category* c = state_->data->category(t.categoryId)) parts << c->name;
    const db::TaskGroup* g = t.groupId ? state_->data->group(*t.groupId) : nullptr;
    parts << (g ? g->name : QStringLiteral("未分组"));
  } else {
    parts << QStringLiteral("未分组");
  }
  const Priority pr = Priority::fromCode(int(t.priority));
  if (pr != Priority::none) parts << pr.icon() + QLatin1Char(' ') + pr.label();
  if (recent && t.isPinned) parts << QStringLiteral("📌置顶");
  return parts.join(QStringLiteral(" · "));
}

void TaskRowDelegate::paintSearchRow(QPainter& p, const QRect& box, const TaskWithFire& row, bool recent,
                                     bool dark) const {
  const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
  const db::Task& t = row.task;
  const QRect line(box.left() + 10, box.top() + 10, box.width() - 20, kLine);
  int x = line.left();
  // The recent view has a check button and search results have none; hitTest makes the same
  // distinction through the model's `search` flag.
  if (recent) {
    const bool ticked = t.status == 1 || state_->checking.contains(t.id);
    QColor c = ticked ? accent() : (t.priority != 0 ? rgb(widgets::priorityColor(t.priority, dark)) : secondaryText(dark));
    widgets::RoundedCheckboxPainter::paint(p, QPointF(x, line.top() + 2), 16, ticked, c);
    x += 22;
  }
  const QFont body = AppTextStyle::body(theme).font(theme);
  if (t.icon && !t.icon->isEmpty()) x = paintTaskIcon(p, body, *t.icon, x, line, dark);
  paintTitleAndDots(p, body, t, x, line, dark);
  const int indent = recent ? 22 : 0;
  const QFont caption = AppTextStyle::caption(theme).font(theme);
  const QRect meta(line.left() + indent, line.bottom() + 3, line.width() - indent, kCaptionLine);
  p.setFont(caption);
  p.setPen(secondaryText(dark));
  p.drawText(meta, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(caption).elidedText(metaLine(row, recent), Qt::ElideRight, meta.width()));
  if (!model_->content().search || !state_->plainText) return;
  const QString plain = state_->plainText(t.id);
  if (plain.isEmpty()) return;
  // The snippet: at most two lines, the hit in red at weight 600.
  QString text;
  QList<QTextLayout::FormatRange> ranges;
  for (const SnippetPiece& piece : snippetSpans(plain, state_->lowerQuery)) {
    if (piece.hit) {
      QTextLayout::FormatRange fr;
      // Ranges count characters in the joined text, so the start is taken before the piece is
      // appended. After an ordinary piece of 5 characters, a hit of 3 gets start 5 and length 3.
      fr.start = int(text.size());
      fr.length = int(piece.text.size());
      fr.format.setForeground(hitRed(dark));
      fr.format.setFontWeight(600);
      ranges << fr;
    }
    text += piece.text;
  }
  const QRect snip(meta.left(), meta.bottom() + 3, meta.width(), 2 * kCaptionLine);
  QTextLayout layout(text, caption);
  layout.setFormats(ranges);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  const int ellipsisW = QFontMetrics(caption).horizontalAdvance(QStringLiteral("…"));
  layout.beginLayout();
  int y = 0;
  bool cut = false;
  for (int n = 0; n < 2; ++n) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    // The second line is narrowed by the width of the ellipsis in advance, because whether text is
    // left over is known only after the line has been broken.
    l.setLineWidth(n == 1 ? snip.width() - ellipsisW : snip.width());
    l.setPosition(QPointF(0, y));
    y += kCaptionLine;
    // Text remaining past the second line means the snippet is cut and needs its ellipsis.
    if (n == 1 && l.textStart() + l.textLength() < text.size()) cut = true;
  }
  layout.endLayout();
  // Pieces without a format of their own take the painter's pen; the hits override it with their
  // foreground colour.
  p.setPen(secondaryText(dark));
  layout.draw(&p, snip.topLeft());
  if (cut && layout.lineCount() == 2) {
    const QTextLine last = layout.lineAt(1);
    p.setFont(caption);
    // Drawing text at a point sets its baseline, hence the font's ascent is added to the top of
    // the second line. The natural width puts the mark right behind the last character.
    p.drawText(QPointF(snip.left() + last.naturalTextWidth(), snip.top() + kCaptionLine + QFontMetrics(caption).ascent()),
               QStringLiteral("…"));
  }
}

QRect TaskRowDelegate::dotsRect(const ListItem& item, const QRect& rect) {
  const QRect box = inner(rect);
  if (item.kind == ListItemKind::header) {
    const QRect line(rect.left() + 16, rect.top() + 10, rect.width() - 24, kLine);
    return QRect(line.right() - 20, line.top(), 20, 20);
  }
  const int top = box.top() + (item.kind == ListItemKind::taskRow ? 9 : 10);
  return QRect(box.right() - 10 - 20, top, 20, 20);
}

RowHit TaskRowDelegate::hitTest(const ListItem& item, const QRect& rect, const QPoint& pos) const {
  if (!rect.contains(pos)) return RowHit::none;
  if (item.kind == ListItemKind::header) {
    if (item.actions != HeaderActions::none) {
      const QRect more = dotsRect(item, rect);
      const QRect add(more.left() - 26, more.top(), 20, 20);
      // The targets are larger than the icons, by 2 px at the sides and 4 px above and below. The
      // icons are 6 px apart, so 2 px remain between the two targets and they do not overlap.
      if (more.adjusted(-2, -4, 2, 4).contains(pos)) return RowHit::headerMore;
      if (add.adjusted(-2, -4, 2, 4).contains(pos)) return RowHit::headerAdd;
    }
    return RowHit::row;
  }
  if (item.kind == ListItemKind::inlineInput) return RowHit::none;
  if (dotsRect(item, rect).adjusted(-2, -4, 2, 4).contains(pos)) return RowHit::dots;
  const QRect box = inner(rect);
  const bool hasCheck = item.kind == ListItemKind::taskRow || !model_->content().search;
  // A 24 px target around the 16 px button: in a tile the button is drawn at 10, 11 inside the box
  // and the target starts at 6, 7.
  const QRect check(box.left() + 10 - 4, box.top() + 7, 24, 24);
  if (hasCheck && check.contains(pos)) {
    const TaskWithFire* row = model_->taskOf(item);
    // The bin mark of a deleted task sits in the same place but is no button, so a press there
    // counts as one on the row.
    if (row && row->task.status != 2) return RowHit::check;
  }
  return RowHit::row;
}

}  // namespace app::alarm
