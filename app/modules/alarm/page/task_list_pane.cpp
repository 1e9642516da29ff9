/*
 * Shows the tasks of the current selection or search under a title, a quick-add bar and filter
 * chips, or the chime panel in their place. Changes of state and data queue a single rebuild,
 * which reads everything afresh, fills the model and `paint_`, and picks the list, a hint or the
 * spinner as the body. A press on the view goes through the delegate's hitTest and becomes a
 * collapse, a selection, a menu or a delayed completion. Writes go through dao(), which may be
 * null, and name the status they expect where a task could have changed in the meantime. Dialogs
 * and lookups may outlive the pane, so their callbacks hold it by QPointer.
 */
#include "app/modules/alarm/page/task_list_pane.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page/chime_panel.h"
#include "app/modules/alarm/page/page_dialogs.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/page_logic/task_search.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/gate/progress_spinner.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_tints.h"
#include "app/widgets/toast/center_toast.h"
#include "common/futures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

const QString kChime = QString::fromLatin1(kChimeSelection);

// No selection at all counts as the recent view too. Code that needs the recent view to be chosen
// explicitly has to test the optional as well.
bool isRecentSel(const std::optional<QString>& s) { return !s || *s == QLatin1String(kVirtualRecent); }

// A small bordered button: a filter chip (label and drop-down arrow) or the sort button.
class ChipButton : public QPushButton {
 public:
  ChipButton(const QString& text, bool arrow, QWidget* parent = nullptr) : QPushButton(text, parent), arrow_(arrow) {
    setCursor(Qt::PointingHandCursor);
    // A click on a chip leaves the keyboard focus where it was, for example in a text field that
    // is being typed in.
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override {
    const auto& theme = widgets::themeOf(this);
    const QFontMetrics fm(AppTextStyle::caption(theme).font(theme));
    // 8 px of padding on both sides and 16 px for the arrow, the same amounts paintEvent takes off
    // again. A label of 40 px with an arrow gives 40 + 16 + 16 = 72 px.
    return {fm.horizontalAdvance(text()) + 16 + (arrow_ ? 16 : 0), 26};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = widgets::themeOf(this);
    p.setPen(QPen(theme.palette.hairline, 1));
    p.setBrush(underMouse() ? widgets::ThemeTints::of(widgets::isDark(theme)).menuHover : QColor(Qt::transparent));
    // The half pixel inset centres the 1 px pen on whole pixels; without it the border would be
    // smeared over two and clipped at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const auto style = AppTextStyle::caption(theme);
    p.setFont(style.font(theme));
    p.setPen(style.color);
    QRect r = rect().adjusted(8, 0, -8, 0);
    if (arrow_) {
      const QPointF m(r.right() - 7, r.center().y() + 1);
      p.save();
      p.setPen(QPen(style.color, 1.3));
      p.drawLine(m + QPointF(-3.5, -2), m);
      p.drawLine(m, m + QPointF(3.5, -2));
      p.restore();
      // Takes the arrow's 16 px off before the label is centred, so the two do not overlap.
      r.setRight(r.right() - 16);
    }
    p.drawText(r, Qt::AlignCenter, text());
  }

 private:
  bool arrow_;
};

}  // namespace

// --- view --------------------------------------------------------------------------

void TaskListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The position is in viewport coordinates, as indexAt and visualRect expect. A press below the
  // last row emits nothing.
  if (index.isValid()) emit pressedAt(index, event->position().toPoint(), event->button());
  // Selection and current index are the pane's, not the view's.
  event->accept();
}

void TaskListView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The cast is unchecked: this view must be given a TaskListModel or no model.
  auto* m = static_cast<TaskListModel*>(model());
  // Over empty space the index is invalid and its row is -1, for which item() returns nullptr; the
  // signal then carries an empty id, the same as over a header.
  const ListItem* it = m ? m->item(index.row()) : nullptr;
  emit hoveredTask(it && it->kind != ListItemKind::header ? it->id : QString());
  QListView::mouseMoveEvent(event);
}

void TaskListView::leaveEvent(QEvent* event) {
  // No move event arrives once the pointer is outside, so the hovered row has to be cleared here.
  emit hoveredTask(QString());
  QListView::leaveEvent(event);
}

// --- pane --------------------------------------------------------------------------

TaskListPane::TaskListPane(const AlarmPageServices& services, AlarmPageData& data,
                           widgets::AnchoredPopupStore& popups, const CachedDetailSearch* search, QWidget* parent)
    : QWidget(parent), services_(services), state_(*services.state), data_(data), popups_(popups), search_(search) {
  setObjectName(QStringLiteral("taskListPane"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Page 0 is the list with its bars and page 1 the chime panel. rebuild selects the list by its
  // index, so the order of the two addWidget calls matters.
  modes_ = new QStackedWidget(this);
  outer->addWidget(modes_);

  auto* content = new QWidget(modes_);
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  // Title bar.
  auto* titleRow = new QWidget(content);
  auto* tl = new QHBoxLayout(titleRow);
  tl->setContentsMargins(16, 14, 16, 8);
  tl->setSpacing(8);
  glyph_ = new widgets::CategoryGlyph({}, titleRow);
  title_ = new QLabel(titleRow);
  title_->setObjectName(QStringLiteral("listTitle"));
  title_->setTextFormat(Qt::PlainText);
  tl->addWidget(glyph_);
  tl->addWidget(title_, 1);
  lay->addWidget(titleRow);

  // Quick add.
  quickRow_ = new QuickAddBar(services_, data_, popups_, this, content);
  // Connected directly: this rebuild runs inside the signal and not through the queue set up
  // below.
  connect(quickRow_, &QuickAddBar::changed, this, &TaskListPane::rebuild);
  connect(quickRow_, &QuickAddBar::taskAdded, this, &TaskListPane::scrollToTask);
  lay->addWidget(quickRow_);

  // Filter bar.
  filterBar_ = new QWidget(content);
  filterBar_->setObjectName(QStringLiteral("filterBar"));
  filterLayout_ = new QHBoxLayout(filterBar_);
  filterLayout_->setContentsMargins(12, 0, 12, 8);
  filterLayout_->setSpacing(6);
  lay->addWidget(filterBar_);

  auto* divider = new QWidget(content);
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("listDivider"));
  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(12, 0, 12, 0);
  dividerRow->addWidget(divider);
  lay->addLayout(dividerRow);
  {
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, widgets::themeOf(this).palette.hairline);
    divider->setPalette(pal);
    divider->setAutoFillBackground(true);
  }

  // Body.
  body_ = new QStackedWidget(content);
  model_ = new TaskListModel(this);
  view_ = new TaskListView(body_);
  view_->setObjectName(QStringLiteral("taskList"));
  view_->setModel(model_);
  // The delegate keeps the address of `paint_`, so a field changed there shows with the next
  // viewport update and needs no call into the delegate.
  delegate_ = new TaskRowDelegate(model_, &paint_, view_);
  view_->setItemDelegate(delegate_);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, Qt sends move events only while a button is held, and the hover signal
  // depends on them.
  view_->setMouseTracking(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->viewport()->setAutoFillBackground(false);
  view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  view_->setSpacing(0);
  hint_ = new QLabel(body_);
  hint_->setObjectName(QStringLiteral("listHint"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setTextFormat(Qt::PlainText);
  spinner_ = new widgets::ProgressSpinner(body_);
  spinner_->setObjectName(QStringLiteral("searchSpinner"));
  body_->addWidget(view_);
  body_->addWidget(hint_);
  body_->addWidget(spinner_);
  lay->addWidget(body_, 1);

  modes_->addWidget(content);
  chime_ = new ChimePanel(services_, modes_);
  modes_->addWidget(chime_);

  paint_.data = &data_;
  // Row backgrounds fade over 150 ms: frames follow while a fade runs.
  fadeFrames_ = std::make_unique<widgets::RowFadeFrames>(view_);
  fadeFrames_->attach(paint_);
  // An empty string stands for no search cache as well as for a detail not read yet. The delegate
  // takes either as a row without a snippet, both for its height and for its painting.
  paint_.plainText = [this](const QString& id) {
    if (!search_) return QString();
    const QString* t = search_->index().plainText(id);
    return t ? *t : QString();
  };
  connect(view_, &TaskListView::pressedAt, this, &TaskListPane::onPressed);
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskListPane::placeInlineInput);
  connect(view_, &TaskListView::hoveredTask, this, [this](const QString& id) {
    // Moves within one row arrive constantly; the repaint is limited to a change of row.
    if (paint_.hoveredTask == id) return;
    paint_.hoveredTask = id;
    view_->viewport()->update();
  });
  // Merges bursts: the first signal posts one rebuild and those that follow find the flag set
  // until it runs. Posting also means the rebuild runs after the code that emitted the signal has
  // returned, so pointers into the model stay valid in that code.
  auto queue = [this] {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  };
  connect(&state_, &AlarmPageState::changed, this, queue);
  connect(&state_, &AlarmPageState::searchResultsChanged, this, queue);
  connect(&data_, &AlarmPageData::changed, this, queue);
  // Set before the first rebuild, which would otherwise see a change of selection and replace the
  // current filters with the defaults.
  lastSelection_ = state_.selectedCategory();
  rebuild();
}

TaskListPane::~TaskListPane() {
  // A row that goes away before its 300 ms are up does not complete its task.
  for (QTimer* t : std::as_const(completions_)) t->stop();
}

// A query of nothing but spaces is no search.
bool TaskListPane::searching() const { return !state_.searchQuery().trimmed().isEmpty(); }

QString TaskListPane::titleText() const { return title_->text(); }

QWidget* TaskListPane::bodyShown() const { return body_->currentWidget(); }

void TaskListPane::onSelectionChanged() {
  const auto& sel = state_.selectedCategory();
  // The inline input stays open across the change: its text is kept while its block shows
  // and submitted when the block is gone (syncInlineInput).
  quickRow_->resetChoices();
  // `&& sel` excludes the case without a selection, which isRecentSel also accepts; it gets the
  // unrestricted filters below.
  if (isRecentSel(sel) && sel) {
    state_.setTaskFilter(TaskFilter::active);
    state_.setTimeRange(TimeRange::next7Days);
    // Sorting by update time is a default: it is set only when the view preferences have no entry
    // for the recent view.
    if (!state_.viewPrefs().find(QString::fromLatin1(kVirtualRecent))) state_.setAlarmSortBy(SortBy::updatedAt);
  } else {
    state_.setTaskFilter(TaskFilter::all);
    state_.setTimeRange(TimeRange::all);
  }
}

void TaskListPane::rebuild() {
  // Cleared at the start, so a change signalled while this function runs can queue another rebuild
  // instead of being lost.
  rebuildQueued_ = false;
  const std::optional<QString> sel = state_.selectedCategory();
  if (sel != lastSelection_) {
    // Stored before the handler is called, since the handler changes filters and the rebuild that
    // follows must not take the same selection for a new one.
    lastSelection_ = sel;
    onSelectionChanged();  // changes the filters: one more rebuild follows
  }
  if (sel && *sel == kChime) {
    modes_->setCurrentWidget(chime_);
    // The list, its model and the filter bar keep their old content behind the chime panel and are
    // brought up to date by the rebuild after the selection has moved on.
    return;
  }
  modes_->setCurrentIndex(0);
  const bool search = searching();
  const auto& theme = widgets::themeOf(this);

  // Title bar.
  widgets::CategoryGlyph::Options g;
  g.size = 16;
  QString title;
  // A search takes precedence over the selection, which stays untouched underneath and is shown
  // again once the query is cleared.
  if (search) {
    g.categoryId = QStringLiteral("virtual:search_results");
    title = QStringLiteral("搜索结果");
  } else if (sel && *sel == QLatin1String(kVirtualCompleted)) {
    g.icon = QStringLiteral("✅");
    g.categoryId = *sel;
    title = QStringLiteral("已完成");
  } else if (sel && *sel == QLatin1String(kVirtualDeleted)) {
    g.icon = QStringLiteral("🗑️");
    g.categoryId = *sel;
    title = QStringLiteral("回收站");
  } else if (isRecentSel(sel)) {
    g.icon = QStringLiteral("📅");
    g.categoryId = sel.value_or(QString::fromLatin1(kVirtualRecent));
    title = QStringLiteral("最近任务");
  } else if (const db::Category* c = data_.category(*sel)) {
    g.icon = c->icon;
    g.categoryId = c->id;
    title = c->name;
  } else {
    title = QStringLiteral("任务");
  }
  glyph_->setOptions(g);
  title_->setFont(AppTextStyle::bodyStrong(theme).font(theme));
  title_->setText(title);
  // Tasks can be added neither to search results nor to the completed and deleted lists.
  quickRow_->setVisible(!search && !(sel && (*sel == QLatin1String(kVirtualCompleted) ||
                                              *sel == QLatin1String(kVirtualDeleted))));
  rebuildFilterBar();
  // isHidden asks about the bar's own flag. isVisible would also be false while a parent is not
  // shown yet, as during the first rebuild in the constructor.
  if (!quickRow_->isHidden()) quickRow_->rebuildChips();

  // Items.
  paint_.selectedTask = state_.selectedTask().value_or(QString());
  // Read once per rebuild and used for building the groups and later for painting the subtitles,
  // so both refer to the same moment.
  paint_.now = services_.clock ? services_.clock->nowLocal() : QDateTime::currentDateTime();
  paint_.lowerQuery = state_.searchQuery().trimmed().toLower();
  TaskListItems items;
  items.search = search;
  if (search) {
    items.rows = state_.searchResults();
    // Each result row shows the snippet of its detail, read once into the cache; a
    // detail that cannot be read is asked for once per query, not on every rebuild.
    if (snippetQuery_ != paint_.lowerQuery) {
      snippetQuery_ = paint_.lowerQuery;
      snippetsAsked_.clear();
    }
    QStringList unread;
    for (const TaskWithFire& r : items.rows) {
      if (search_ && !search_->index().plainText(r.task.id) && !snippetsAsked_.contains(r.task.id)) {
        unread << r.task.id;
        // Marked when asked and not when answered. The rebuild that follows the read would
        // otherwise ask again for a detail that could not be read, and go on without end.
        snippetsAsked_.insert(r.task.id);
      }
    }
    if (!unread.isEmpty()) {
      QPointer<TaskListPane> self(this);
      (*search_)(unread, QString()) | vorlenta::futures::then(this, [self](const QStringList&) {
        if (self) self->rebuild();
      });
    }
    for (int i = 0; i < int(items.rows.size()); ++i) {
      ListItem it;
      it.kind = ListItemKind::recentRow;
      it.id = items.rows[i].task.id;
      // Search results have no headers, so the position in `rows` and the model row are the same
      // here.
      it.row = i;
      items.items.push_back(std::move(it));
    }
  } else {
    items.rows = state_.visibleTasks();
    ListBuildInput in;
    // A pointer into `items`: the rows have to be in place before buildListItems runs, and `items`
    // may be moved away only afterwards.
    in.rows = &items.rows;
    in.selection = sel;
    in.groupBy = state_.groupBy();
    in.categories = &data_.categories();
    in.groups = &data_.groups();
    in.collapsed = paint_.collapsed;
    in.inlineGroupId = inlineGroupId_;
    in.now = paint_.now;
    items.items = buildListItems(in);
  }
  // Read before the reset and put back after it, so a rebuild does not throw the user back to the
  // top. The bar limits the value if the new list is shorter.
  const int scroll = view_->verticalScrollBar()->value();
  // Both are noted now because `items` is moved into the model two lines further down.
  const bool empty = items.items.empty();
  const bool noRows = items.rows.empty();
  model_->setItems(std::move(items));
  view_->verticalScrollBar()->setValue(scroll);

  // Completion timers of rows no longer listed stop.
  for (auto it = completions_.begin(); it != completions_.end();) {
    // A row that has left the list, for example through a new filter, takes its pending completion
    // with it and its task stays active. Removing the id from `checking` keeps the row from coming
    // back with a tick.
    if (model_->rowOfTask(it.key()) < 0) {
      it.value()->stop();
      it.value()->deleteLater();
      paint_.checking.remove(it.key());
      it = completions_.erase(it);
    } else {
      ++it;
    }
  }

  // Inline input: the field stays while its block shows it, with its text, caret and focus.
  syncInlineInput();

  if (search) {
    // The spinner while the results are computed: always for a new query, and without
    // results to show; a recomputation of the shown query keeps its list meanwhile.
    const QString query = state_.searchQuery().trimmed();
    // With "abc" on show, typing "abcd" differs from `shownQuery_` and brings up the spinner; a
    // data change that recomputes "abc" leaves its rows in view, unless there are none.
    if (state_.isSearching() && (noRows || query != shownQuery_)) {
      body_->setCurrentWidget(spinner_);
    } else if (state_.searchFailed()) {
      hint_->setText(QStringLiteral("搜索失败"));
      body_->setCurrentWidget(hint_);
    } else if (noRows) {
      hint_->setText(QStringLiteral("没有匹配的任务"));
      body_->setCurrentWidget(hint_);
    } else {
      body_->setCurrentWidget(view_);
    }
    // Recorded only when the computation has ended. While a new query is running the old value
    // stays, and that is how the test above recognises it as new.
    if (!state_.isSearching()) shownQuery_ = query;
  } else if (empty && !hasGroupShell(sel, state_.groupBy(), data_.groups())) {
    hint_->setText(QStringLiteral("暂无任务"));
    body_->setCurrentWidget(hint_);
  } else {
    body_->setCurrentWidget(view_);
  }
  hint_->setFont(AppTextStyle::caption(theme).font(theme));
}

void TaskListPane::rebuildFilterBar() {
  // The bar is built anew on each call, since the chips' labels and their presence depend on the
  // selection, the filters and the search.
  while (QLayoutItem* item = filterLayout_->takeAt(0)) {
    // deleteLater keeps a button alive until control is back in the event loop, even if its own
    // click led here. The layout item belongs to the caller after takeAt and is deleted at once.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The stretch comes first and pushes the buttons to the right edge.
  filterLayout_->addStretch(1);
  const auto& sel = state_.selectedCategory();
  auto chip = [this](const QString& name, const QString& text, std::function<void(QWidget*)> onClick) {
    auto* b = new ChipButton(text, true, filterBar_);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [b, onClick] { onClick(b); });
    filterLayout_->addWidget(b);
  };
  // A chip's popup: its values in a 180 px menu; a choice calls `pick`.
  auto choices = [this](QWidget* anchor, QStringList labels, std::function<void(int)> pick) {
    widgets::AnchoredPopupOptions opts;
    opts.popupWidth = 180;
    // 38 px a row and 8 px for the rest, so five choices give 198 px.
    opts.popupHeight = labels.size() * 38 + 8;
    widgets::showAnchoredPopup(
        anchor,
        [labels](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
          QList<QWidget*> rows;
          for (int i = 0; i < labels.size(); ++i) {
            auto* row = new widgets::MenuRow(labels[i]);
            // The row number travels as the popup's result and arrives in the continuation below,
            // where an invalid value, meaning no choice, leaves the filter as it is.
            QObject::connect(row, &widgets::MenuRow::clicked, row, [close, i] { close(i); });
            rows << row;
          }
          return widgets::menuBody(parent, rows);
        },
        this, popups_, opts)
        | vorlenta::futures::then(this, [pick](const QVariant& v) {
          if (v.isValid()) pick(v.toInt());
        });
  };
  // During a search the bar holds the sort button alone.
  if (!searching()) {
    if (sel && *sel == QLatin1String(kVirtualRecent)) {
      chip(QStringLiteral("statusChip"), label(state_.taskFilter()), [this, choices](QWidget* b) {
        QStringList l;
        // Relies on the enum values running from 0 to the count without gaps; the popup's row
        // number is cast back the same way.
        for (int i = 0; i < kTaskFilterCount; ++i) l << label(TaskFilter(i));
        choices(b, l, [this](int i) { state_.setTaskFilter(TaskFilter(i)); });
      });
    }
    // Groups belong to real categories, so the virtual selections do not offer the button.
    if (sel && !isVirtualSelection(*sel)) {
      auto* add = new ChipButton(QStringLiteral("＋ 分组"), false, filterBar_);
      add->setObjectName(QStringLiteral("addGroupButton"));
      connect(add, &QPushButton::clicked, this, [this] { addGroup(effectiveCategory(), std::nullopt); });
      filterLayout_->addWidget(add);
    }
    chip(QStringLiteral("rangeChip"), label(state_.timeRange()), [this, choices](QWidget* b) {
      QStringList l;
      for (int i = 0; i < kTimeRangeCount; ++i) l << label(TimeRange(i));
      choices(b, l, [this](int i) { state_.setTimeRange(TimeRange(i)); });
    });
  }
  auto* sort = new ChipButton(QStringLiteral("排序⇅"), false, filterBar_);
  sort->setObjectName(QStringLiteral("sortButton"));
  connect(sort, &QPushButton::clicked, this, &TaskListPane::showSortMenu);
  filterLayout_->addWidget(sort);
}

void TaskListPane::showSortMenu() {
  QWidget* anchor = filterBar_->findChild<QWidget*>(QStringLiteral("sortButton"));
  if (!anchor) return;
  const auto& sel = state_.selectedCategory();
  // Decides whether sortMenuRows is asked for its grouping row, which is left out in a search and
  // in the recent view.
  const bool groupRow = !searching() && !(sel && *sel == QLatin1String(kVirtualRecent));
  const widgets::CascadeMenuOptions menu = sortMenuOptions();
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.popupHeight = menu.closedHeight;
  // The popup is made wide enough from the start for the submenu that opens beside the main
  // column. It is transparent, so the unused part does not show.
  opts.popupWidth = menu.mainWidth + menu.gap + menu.subWidth;
  const bool dark = widgets::isDark(widgets::themeOf(this));
  widgets::showAnchoredPopup(
      anchor,
      [this, groupRow, dark, menu](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        return new widgets::CascadeMenu(sortMenuRows(state_, groupRow), menu, dark, [close] { close(QVariant()); },
                                        parent);
      },
      this, popups_, opts);
}

void TaskListPane::onPressed(const QModelIndex& index, const QPoint& pos, Qt::MouseButton button) {
  const ListItem* it = model_->item(index.row());
  if (!it) return;
  const QRect rect = view_->visualRect(index);
  const RowHit hit = delegate_->hitTest(*it, rect, pos);
  const QPoint windowPos = view_->viewport()->mapTo(window(), pos);
  if (it->kind == ListItemKind::header) {
    if (button != Qt::LeftButton) return;
    // A copy, because the pointer leads into the model's vector and rebuild below replaces that
    // vector.
    const ListItem header = *it;
    if (hit == RowHit::headerAdd) {
      openInlineInput(header.id);
    } else if (hit == RowHit::headerMore) {
      const QRect dots = TaskRowDelegate::dotsRect(header, rect);
      showGroupMenu(header, view_->viewport()->mapTo(window(), dots.topLeft() + QPoint(24, 0)));
    } else {
      // remove() reports whether the id was there, which makes this a toggle: a collapsed header
      // is opened, and one not in the set is collapsed.
      if (!paint_.collapsed.remove(header.id)) paint_.collapsed.insert(header.id);
      rebuild();
    }
    return;
  }
  const TaskWithFire* row = model_->taskOf(*it);
  // The inline input row has no task, so a press on it ends here.
  if (!row) return;
  const QString id = row->task.id;
  if (button == Qt::RightButton) {
    // A right click opens the menu without selecting the task; the row is marked through
    // `menuTask` instead.
    showTaskMenu(id, windowPos, true);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (hit == RowHit::check) {
    // Ticking a task does not select it either.
    clickCheck(id);
    return;
  }
  // Rebuilds caused by the state's signal are queued, so `it` and `rect` still hold for the menu
  // below.
  state_.setSelectedTask(id);
  if (hit == RowHit::dots) {
    // Places the menu 24 px from the left of the 20 px button, so it opens 4 px to its right.
    const QRect dots = TaskRowDelegate::dotsRect(*it, rect);
    showTaskMenu(id, view_->viewport()->mapTo(window(), dots.topLeft() + QPoint(24, 0)), false);
  }
}

void TaskListPane::clickCheck(const QString& taskId) {
  const int r = model_->rowOfTask(taskId);
  // The row is looked up again by id, and an id no longer in the list does nothing.
  const TaskWithFire* row = r < 0 ? nullptr : model_->taskOf(*model_->item(r));
  if (!row) return;
  auto d = dao();
  // Taking back a completion is written at once; only completing a task has the delay below.
  if (row->task.status == task_status::completed) {
    if (d) d->setTaskStatusFrom(taskId, task_status::completed, task_status::active);
    return;
  }
  // What is left besides active is a task in the bin, which has no check button to act on.
  if (row->task.status != task_status::active) return;
  paint_.checking.insert(taskId);
  // A reference into the hash: operator[] adds a null entry for a new task, and the assignment
  // below fills it. One timer per task results, so several tasks can be pending together.
  QTimer*& timer = completions_[taskId];
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, taskId] {
      // Taken out of the hash before the write, so a click after this point starts with a new
      // timer. deleteLater, because the timer is still emitting its signal.
      QTimer* t = completions_.take(taskId);
      if (t) t->deleteLater();
      paint_.checking.remove(taskId);
      // Only a task still active (not completed, binned or purged elsewhere meanwhile).
      if (auto d = dao()) d->setTaskStatusFrom(taskId, task_status::active, task_status::completed);
    });
  }
  // Starting a running timer begins its 300 ms again. Clicks at 0 and 200 ms lead to one
  // completion at 500 ms; the second click does not undo the first.
  timer->start(300);
  view_->viewport()->update();
}

void TaskListPane::showTaskMenu(const QString& taskId, const QPoint& windowPos, bool fromRightClick) {
  const int r = model_->rowOfTask(taskId);
  const TaskWithFire* row = r < 0 ? nullptr : model_->taskOf(*model_->item(r));
  if (!row) return;
  // A copy: the menu stays open across rebuilds, and each of them replaces the rows this pointer
  // leads into.
  const db::Task task = row->task;
  if (fromRightClick) {
    paint_.menuTask = taskId;
    view_->viewport()->update();
  }
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  // `windowPos` is in window coordinates; both callers have mapped it from the viewport.
  opts.anchorOffset = QPointF(windowPos);
  opts.popupHeight = taskMenuHeightHint(task);
  const bool dark = widgets::isDark(widgets::themeOf(this));
  QPointer<TaskListPane> self(this);
  widgets::showAnchoredPopup(
      view_,
      [self, task, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        return new TaskMenuPanel(
            task, dark,
            [self, task](const QString& action) -> QFuture<void> {
              if (!self) return QtFuture::makeReadyFuture();
              return self->runTaskAction(task, action);
            },
            [close] { close(QVariant()); }, parent);
      },
      this, popups_, opts)
      | vorlenta::futures::then(this, [this, fromRightClick, taskId](const QVariant&) {
        // A second right click can set `menuTask` to another task before the first menu reports
        // that it closed. The comparison keeps that newer mark.
        if (fromRightClick && paint_.menuTask == taskId) {
          paint_.menuTask.clear();
          view_->viewport()->update();
        }
      });
}

QFuture<void> TaskListPane::runTaskAction(const db::Task& task, const QString& action) {
  auto d = dao();
  // Without a dao there is nothing to write, and the menu gets a finished future instead of
  // waiting.
  if (!d) return QtFuture::makeReadyFuture();
  if (action.startsWith(QLatin1String("priority:"))) {
    TaskChanges c;
    // Cuts off the 9 characters of the prefix, so "priority:2" gives 2. Text that is not a number
    // would give 0.
    c.priority = action.mid(9).toLongLong();
    return d->updateTask(task.id, c);
  }
  // The new value comes from the task as it was when the menu opened, so it does what the menu
  // offered, even if the pin has been changed elsewhere since.
  if (action == QLatin1String("pin")) return d->togglePin(task.id, !task.isPinned);
  if (action == QLatin1String("copy")) return d->duplicateTask(task.id);
  if (action == QLatin1String("edit")) {
    if (services_.openEditor) services_.openEditor(task.id, EditorPrefill{.categoryId = task.categoryId});
    return QtFuture::makeReadyFuture();
  }
  // Status changes act on the task only in the status the menu was opened for.
  if (action == QLatin1String("delete"))
    return d->setTaskStatusFrom(task.id, task.status, task_status::recycled) | vorlenta::futures::then([](bool) {});
  if (action == QLatin1String("uncomplete"))
    return d->setTaskStatusFrom(task.id, task_status::completed, task_status::active) | vorlenta::futures::then([](bool) {});
  // The recycle bin's rows act only on a task still in the bin: one restored or purged
  // elsewhere meanwhile is left as it is (the list then no longer shows it there).
  if (action == QLatin1String("restore")) return d->restoreFromTrash(task.id) | vorlenta::futures::then([](bool) {});
  if (action == QLatin1String("purge")) return d->purgeFromTrash(task.id) | vorlenta::futures::then([](bool) {});
  if (action == QLatin1String("move")) return moveTask(task);
  // An unknown action changes nothing and counts as finished.
  return QtFuture::makeReadyFuture();
}

QFuture<void> TaskListPane::moveTask(const db::Task& task) {
  widgets::MoveToInput in;
  // The dialog lists the default categories before the user's own, in the order sidebarSections
  // gives for each.
  for (const db::Category& c : sidebarSections(data_.categories()).defaults) in.categories << widgets::MoveCategoryNode{c.id, c.name, c.icon, {}};
  for (const db::Category& c : sidebarSections(data_.categories()).users) in.categories << widgets::MoveCategoryNode{c.id, c.name, c.icon, {}};
  for (widgets::MoveCategoryNode& node : in.categories) {
    for (const db::TaskGroup& g : data_.groups()) {
      // The anchor group is kept out of the choices; moving to no group is offered by
      // `showUngrouped` instead.
      if (g.categoryId == node.id && g.name != QLatin1String(kUngroupedAnchorName)) node.groups << widgets::MoveGroupNode{g.id, g.name, {}};
    }
  }
  in.showUngrouped = true;
  in.itemName = task.title;
  in.itemIcon = task.icon.value_or(QStringLiteral("📄"));
  namespace fut = vorlenta::futures;
  // The returned future ends with the write and not with the dialog. Whoever adds a path below has
  // to resolve or reject this promise on it, or the menu's action stays pending.
  auto promise = fut::makePromise<void>();
  QFuture<void> out = promise->future();
  QPointer<TaskListPane> self(this);
  // The move is written and awaited; the selection follows the task once it is there.
  // The write checks the target in its transaction: one gone meanwhile gets nothing and
  // the user its error.
  auto write = [self, promise](const std::shared_ptr<AlarmDao>& d, const QString& id, const TaskChanges& c,
                               const QString& category) {
    fut::whenDone(d->updateTask(id, c), [self, promise, category](QFuture<void> done) {
      try {
        fut::takeResult(done);
      } catch (const AlarmArgumentError& e) {
        // A target (or the task) gone meanwhile is a refusal, not a fault: the user is
        // told, and the menu's runner logs it as one line.
        if (self) self->showWriteFailure(e);
        // Rejected in addition to the message, so the caller learns that the move did not happen.
        fut::reject(promise, std::current_exception());
        return;
      } catch (...) {
        fut::reject(promise, std::current_exception());
        return;
      }
      // Reached only after a successful write; a refused move leaves the user in the category they
      // were in. If the pane is gone by now, the promise is still resolved.
      if (self) self->state_.setSelectedCategory(category);
      fut::resolve(promise);
    });
  };
  fut::whenDone(widgets::showMoveToDialog(this, in),
                [self, task, promise, write](QFuture<std::optional<widgets::MoveTarget>> chosen) {
                  std::optional<widgets::MoveTarget> target;
                  try {
                    chosen.waitForFinished();  // finished already; rethrows a failure
                  } catch (...) {
                    fut::reject(promise, std::current_exception());
                    return;
                  }
                  if (chosen.resultCount() > 0) target = chosen.result();  // none: the dialog went away
                  auto d = self ? self->dao() : nullptr;
                  // Closing the dialog without a choice is no error: the action ends normally and
                  // nothing is written.
                  if (!target || !d) return fut::resolve(promise);
                  if (auto gid = target->groupId()) {
                    // The group is read afresh because its category is needed for the write and
                    // may have changed while the dialog was open.
                    fut::whenDone(d->getGroup(*gid), [d, task, promise, write, gid](QFuture<std::optional<db::TaskGroup>> got) {
                      std::optional<db::TaskGroup> g;
                      try {
                        g = fut::takeResult(got);
                      } catch (...) {
                        fut::reject(promise, std::current_exception());
                        return;
                      }
                      TaskChanges c;
                      if (!g) {
                        // Gone for good meanwhile: the write tells the user so.
                        c.groupId = *gid;
                        write(d, task.id, c, task.categoryId);
                        return;
                      }
                      // Category and group are written together, so the task does not end up in a
                      // group that belongs to another category.
                      c.categoryId = g->categoryId;
                      c.groupId = g->id;
                      write(d, task.id, c, g->categoryId);
                    });
                  } else if (auto cid = target->categoryId()) {
                    // The task is already in this category without a group, so there is nothing to
                    // write and the selection stays. The same category with a group set does go
                    // on, and loses the group.
                    if (*cid == task.categoryId && !task.groupId) return fut::resolve(promise);
                    TaskChanges c;
                    c.categoryId = *cid;
                    // Cleared explicitly: the task may still carry a group, of this category or of
                    // the one it is leaving.
                    c.clearGroupId = true;
                    write(d, task.id, c, *cid);
                  } else {
                    fut::resolve(promise);
                  }
                });
  return out;
}

void TaskListPane::scrollToTask(const QString& taskId) {
  // Each call makes the earlier ones out of date. A pending attempt compares its own number with
  // this one and gives up, so two tasks added quickly do not pull the list back and forth.
  const quint64 generation = ++scrollGeneration_;
  QPointer<TaskListPane> self(this);
  std::shared_ptr<std::function<void(int)>> attempt = std::make_shared<std::function<void(int)>>();
  // The function has to schedule itself again. Holding itself by a shared pointer would be a cycle
  // that is never freed, so it captures a weak one, and the pending timer owns the strong
  // reference between attempts.
  std::weak_ptr<std::function<void(int)>> weak = attempt;
  *attempt = [self, taskId, generation, weak](int n) {
    if (!self || self->scrollGeneration_ != generation) return;
    const int r = self->model_->rowOfTask(taskId);
    if (r >= 0) {
      const QModelIndex index = self->model_->index(r);
      self->view_->scrollTo(index, QAbstractItemView::PositionAtTop);
      const QRect rect = self->view_->visualRect(index);
      QScrollBar* bar = self->view_->verticalScrollBar();
      // scrollTo brings the row into view first; this then lowers it to a quarter of the
      // viewport's height. With the bar at 1000, the row at the top and 600 px of height, the bar
      // goes to 1000 + 0 - 150 = 850.
      bar->setValue(bar->value() + rect.top() - self->view_->viewport()->height() / 4);
      return;
    }
    // A new task appears in the model only after a rebuild. The attempts numbered 0 to 30, at 50
    // ms intervals, wait about 1.5 s for it; a task hidden by the filters is then given up without
    // a message.
    if (n >= 30) return;
    QTimer::singleShot(50, self, [next = weak.lock(), n] {
      if (next) (*next)(n + 1);
    });
  };
  // Even the first attempt waits for the event loop, so the code that called this finishes first.
  QTimer::singleShot(0, this, [attempt] { (*attempt)(0); });
}

}  // namespace app::alarm
