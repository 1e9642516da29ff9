/*
 * Builds the body widget of a home card and implements the painted list used for schedules,
 * documents and phrases. makeHomeCardContent picks the widget by source; for a list it also
 * attaches a ListFollower, which turns HomeState's lists into entries and passes edit mode on.
 * HomeEntryList has no child widget per row: painting and hit testing both go through rowRect,
 * which accounts for the scroll position. Clicks leave through the HomeCardActions callbacks, and
 * hover and press are kept as row indices that reset when the entries change.
 */
#include "app/modules/home/board/card_content.h"

#include "app/widgets/theme/priority_colors.h"
#include "app/modules/home/board/home_style.h"
#include "app/modules/home/board/tools_grid.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/controls/rounded_checkbox.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/theme/app_text_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace app::home {

namespace {

constexpr int kRowGap = 6;
// Also the blank space below the last row, see updateScroll.
constexpr int kSideInset = 8;

// Keeps the list's entries and interactivity following the state.
class ListFollower : public QObject {
 public:
  // Child of the list, so it is deleted with it and its connections end then. The signals report
  // only later changes, so the current edit mode and entries are applied here once.
  ListFollower(HomeEntryList* list, HomeState& state, db::HomeCard card, HomeSource source)
      : QObject(list), list_(list), state_(&state), card_(std::move(card)), source_(source) {
    connect(&state, &HomeState::listsChanged, this, &ListFollower::rebuild);
    connect(&state, &HomeState::copiedPhraseChanged, list, &HomeEntryList::refreshMarks);
    connect(&state, &HomeState::editingChanged, list, [list](bool on) { list->setInteractive(!on); });
    list->setInteractive(!state.editing());
    rebuild();
  }
  void rebuild() {
    // The state may be destroyed before the list; the QPointer then reads null and the last
    // entries stay.
    if (state_) list_->setEntries(buildHomeEntries(state_->lists(), card_, source_));
  }

 private:
  HomeEntryList* list_;
  QPointer<HomeState> state_;
  db::HomeCard card_;
  HomeSource source_;
};

}  // namespace

HomeEntryList::HomeEntryList(Kind kind, const HomeCardActions& actions, QWidget* parent)
    : QAbstractScrollArea(parent), kind_(kind), actions_(actions) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events arrive only while a button is held and rows would not highlight
  // on hover.
  viewport()->setMouseTracking(true);
  // With no background filled here or by the system, what lies behind the list shows between the
  // rows.
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(QStringLiteral("home entries"));
  widgets::useThemeScrollBar(verticalScrollBar());
}

QString HomeEntryList::emptyText() const {
  switch (kind_) {
    case Kind::schedule: return QStringLiteral("暂无未完成的日程");
    case Kind::doc: return QStringLiteral("暂无文档");
    case Kind::phrase: return QStringLiteral("暂无常用语");
  }
  return {};
}

// Hover and press are indices into the old entries and are dropped. ticked_ is kept because it
// holds ids, so a tick in progress survives a refresh.
void HomeEntryList::setEntries(std::vector<HomeEntry> entries) {
  entries_ = std::move(entries);
  hovered_ = -1;
  pressed_ = -1;
  updateScroll();
  viewport()->update();
}

// Leaving interactive mode sets the scroll range to zero, which also moves the list back to its
// top.
void HomeEntryList::setInteractive(bool interactive) {
  if (interactive_ == interactive) return;
  interactive_ = interactive;
  hovered_ = -1;
  setVerticalScrollBarPolicy(interactive ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  updateScroll();
  viewport()->update();
}

// The index must be valid; neither this nor the geometry methods built on it check the range.
int HomeEntryList::rowHeight(int index) const { return entries_[size_t(index)].subtitle ? 44 : 36; }

// Rows have two heights, so the offsets are summed. With heights 36 and 44 above it, the third row
// starts at 42 + 50 = 92, less the scroll value.
int HomeEntryList::rowTop(int index) const {
  int y = 0;
  for (int i = 0; i < index; ++i) y += rowHeight(i) + kRowGap;
  return y - verticalScrollBar()->value();
}

QRect HomeEntryList::rowRect(int index) const {
  return QRect(kSideInset, rowTop(index), viewport()->width() - 2 * kSideInset, rowHeight(index));
}

QRect HomeEntryList::checkboxRect(int index) const {
  const QRect r = rowRect(index);
  const int firstLineH = entries_[size_t(index)].subtitle ? 24 : r.height();
  // Centred in the title line: 10 px below the row top in a 36 px row, and 4 + 2 = 6 px below it
  // when a subtitle limits that line to 24 px.
  return QRect(r.left() + 8, r.top() + (firstLineH - 16) / 2 + (entries_[size_t(index)].subtitle ? 2 : 0), 16, 16);
}

// Returns -1 for the gaps between rows, the side insets and the space below the last row.
int HomeEntryList::rowAt(QPoint pos) const {
  for (int i = 0; i < int(entries_.size()); ++i)
    if (rowRect(i).contains(pos)) return i;
  return -1;
}

// Has to run after any change of entries, size or interactivity. Ten rows without subtitles take
// 10 × 42 + 8 = 428 px, so a 300 px viewport scrolls by up to 128. setRange also clamps the
// current value, so a shortened list does not stay scrolled past its end.
void HomeEntryList::updateScroll() {
  int total = 0;
  for (int i = 0; i < int(entries_.size()); ++i) total += rowHeight(i) + kRowGap;
  total += kSideInset;  // bottom inset
  const int range = interactive_ ? std::max(0, total - viewport()->height()) : 0;
  verticalScrollBar()->setRange(0, range);
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(20);
}

void HomeEntryList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScroll();
}

void HomeEntryList::wheelEvent(QWheelEvent* event) {
  // An ignored wheel event goes on to the parent widget, so what surrounds the card can use it in
  // edit mode.
  if (!interactive_) return event->ignore();
  QAbstractScrollArea::wheelEvent(event);
}

void HomeEntryList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = homeIsDark(this);
  const HomeColors c = HomeColors::of(dark);
  const widgets::AppTheme& theme = widgets::themeOf(this);
  if (entries_.empty()) {
    p.setFont(widgets::AppTextStyle::caption(theme, c.quieter).font(theme));
    p.setPen(c.quieter);
    p.drawText(viewport()->rect(), Qt::AlignCenter, emptyText());
    return;
  }
  const QFont titleFont = widgets::AppTextStyle::body(theme, c.strong).font(theme);
  const QFont captionFont = widgets::AppTextStyle::caption(theme, c.quieter).font(theme);
  const std::optional<QString> copied = kind_ == Kind::phrase && actions_.copiedPhraseId
                                            ? actions_.copiedPhraseId() : std::nullopt;
  const int vh = viewport()->height();
  for (int i = 0; i < int(entries_.size()); ++i) {
    const QRect r = rowRect(i);
    // Rows scrolled off the top are skipped; as tops only increase, the first row below the
    // viewport ends the loop.
    if (r.bottom() < 0) continue;
    if (r.top() > vh) break;
    const HomeEntry& e = entries_[size_t(i)];
    if (interactive_ && i == hovered_) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.hover);
      p.drawRoundedRect(r, 6, 6);
    }
    const int lineH = e.subtitle ? 24 : r.height();
    const QRect line(r.left() + 8, r.top() + (e.subtitle ? 2 : 0), r.width() - 16, lineH);
    int x = line.left();
    // Leading element.
    if (kind_ == Kind::schedule) {
      const bool ticked = ticked_.contains(e.id);
      // A tick in progress takes the accent colour; otherwise a non-zero priority gives the
      // colour, and zero leaves it muted.
      const QColor color = ticked ? c.accent
                                  : (e.priority != 0 ? QColor::fromRgb(widgets::priorityColor(e.priority, dark))
                                                     : c.muted);
      // Lies within half a pixel of checkboxRect, which computes the click area separately, so a
      // change of size or offset belongs in both.
      widgets::RoundedCheckboxPainter::paint(p, QPointF(x, line.center().y() - 7.5), 16, ticked, color);
      x += 16;
    } else if (e.icon && !e.icon->isEmpty()) {
      QFont f = titleFont;
      f.setPixelSize(14);
      p.setFont(f);
      p.setPen(c.strong);
      p.drawText(QRect(x, line.top(), 18, line.height()), Qt::AlignCenter, *e.icon);
      x += 18;
    } else {
      const QString icon = homeIconPath(kind_ == Kind::doc ? "ic_doc_outline" : "ic_chat_outline");
      widgets::drawTintedSvg(p, icon, QRectF(x, line.center().y() - 8, 16, 16), c.muted);
      x += 16;
    }
    x += 4;
    int right = line.right();
    // Drawn before the title so that its width and an 8 px gap come off the space in which the
    // title is elided.
    if (copied && *copied == e.id) {
      p.setFont(captionFont);
      p.setPen(c.accent);
      const QString mark = QStringLiteral("✓已复制");
      const int w = p.fontMetrics().horizontalAdvance(mark);
      p.drawText(QRect(right - w, line.top(), w, line.height()), Qt::AlignVCenter | Qt::AlignRight, mark);
      right -= w + 8;
    }
    p.setFont(titleFont);
    p.setPen(c.strong);
    // Clamped because a very narrow card can leave no room after the icon and the mark.
    const QRect titleRect(x, line.top(), std::max(0, right - x), line.height());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(QString(e.title).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                          Qt::ElideRight, titleRect.width()));
    if (e.subtitle) {
      p.setFont(captionFont);
      p.setPen(c.quieter);
      // The 20 px indent is the 16 px leading element plus its 4 px gap, which lines the subtitle
      // up with the title.
      const QRect sub(line.left() + 20, line.bottom() + 2, line.width() - 20, r.bottom() - line.bottom() - 2);
      p.drawText(sub, Qt::AlignTop | Qt::AlignLeft,
                 p.fontMetrics().elidedText(*e.subtitle, Qt::ElideRight, sub.width()));
    }
  }
}

void HomeEntryList::mouseMoveEvent(QMouseEvent* event) {
  if (!interactive_) return event->ignore();
  const int row = rowAt(event->position().toPoint());
  // Repaints only when the pointer enters another row, not on each move.
  if (row != hovered_) {
    hovered_ = row;
    viewport()->update();
  }
}

void HomeEntryList::leaveEvent(QEvent* event) {
  hovered_ = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

void HomeEntryList::mousePressEvent(QMouseEvent* event) {
  pressed_ = -1;
  if (event->button() != Qt::LeftButton) return event->ignore();
  const QPoint pos = event->position().toPoint();
  const int row = rowAt(pos);
  // Tested before the interactive check below. The 4 px margin makes a 24 × 24 target, and as
  // pressed_ stays -1 the release does not open the task as well.
  if (kind_ == Kind::schedule && row >= 0 && checkboxRect(row).adjusted(-4, -4, 4, 4).contains(pos)) {
    // The check box ticks in edit mode too.
    tick(entries_[size_t(row)].id);
    return event->accept();
  }
  // Ignored presses pass to the parent widget, which lets edit mode handle a press on a row.
  if (!interactive_ || row < 0) return event->ignore();
  pressed_ = row;
  event->accept();
}

// The action runs only when press and release hit the same row. If the entries are replaced in
// between, setEntries clears pressed_ and the release does nothing.
void HomeEntryList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressed_ < 0) return event->ignore();
  const int row = rowAt(event->position().toPoint());
  const int pressed = pressed_;
  pressed_ = -1;
  if (row != pressed || !interactive_ || row >= int(entries_.size())) return;
  // A copy, so the id stays valid if the action leads to new entries.
  const QString id = entries_[size_t(row)].id;
  switch (kind_) {
    case Kind::schedule:
      if (actions_.openTask) actions_.openTask(id);
      break;
    case Kind::doc:
      if (actions_.openDoc) actions_.openDoc(id);
      break;
    case Kind::phrase:
      if (actions_.copyPhrase) actions_.copyPhrase(id);
      break;
  }
}

// Shows the tick at once and reports the task after kTaskTickMs. The callback is copied into the
// timer, and destroying the list within that time drops the report. Replacing the entries does not
// cancel it.
void HomeEntryList::tick(const QString& taskId) {
  if (ticked_.contains(taskId)) return;  // a second click while ticked is ignored
  ticked_.insert(taskId);
  viewport()->update();
  QPointer<HomeEntryList> self(this);
  QTimer::singleShot(kTaskTickMs, [self, taskId, done = actions_.markTaskDone] {
    if (!self) return;  // the row went: nothing happens
    if (done) done(taskId);
    // Clearing the id lets the task be ticked again if it is still listed.
    self->ticked_.remove(taskId);
    self->viewport()->update();
  });
}

// Returns a widget for each source. A missing folderGrid, or one that returns null, gives an empty
// placeholder with the folder grid's accessible name.
QWidget* makeHomeCardContent(const db::HomeCard& card, HomeSource source, HomeState& state,
                             const HomeCardActions& actions,
                             const std::function<QWidget*(const db::HomeCard&, QWidget*)>& folderGrid,
                             QWidget* parent) {
  switch (source) {
    case HomeSource::desktop:
    case HomeSource::folder: {
      QWidget* grid = folderGrid ? folderGrid(card, parent) : nullptr;
      if (grid) return grid;
      auto* empty = new QWidget(parent);
      empty->setAccessibleName(QStringLiteral("folder grid"));
      return empty;
    }
    case HomeSource::tools: return new ToolsGrid(state, actions, parent);
    case HomeSource::schedule:
    case HomeSource::doc:
    case HomeSource::phrase: {
      const auto kind = source == HomeSource::schedule ? HomeEntryList::Kind::schedule
                        : source == HomeSource::doc    ? HomeEntryList::Kind::doc
                                                       : HomeEntryList::Kind::phrase;
      auto* list = new HomeEntryList(kind, actions, parent);
      // No pointer is kept, since the list owns the follower as its parent.
      new ListFollower(list, state, card, source);
      return list;
    }
  }
  return new QWidget(parent);
}

}  // namespace app::home
