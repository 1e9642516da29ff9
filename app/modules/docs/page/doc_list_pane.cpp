/*
 * Builds and runs the middle column of documents: a header line, a quick-add bar, action buttons
 * and a stacked body showing the list, a hint, a spinner or an error. The page state's change
 * signals lead to rebuild, which reads selection, search, grouping and folds, turns them into flat
 * items and hands them to the model only when they differ. The delegate reads hover, open menu and
 * query from the shared paint_ struct, so changing one needs just a viewport update. The inline
 * title field is a real widget laid over its placeholder row, so what moves or replaces rows has
 * to place it again. Database calls and menus answer later through futures, whose continuations
 * hold the pane by QPointer and check it first.
 */
#include "app/modules/docs/page/doc_list_pane.h"

#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_write_refusal.h"
#include "app/modules/docs/editor/doc_editor.h"
#include "app/modules/docs/page/doc_group_menu.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/modules/docs/page/doc_sort_menu.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/gate/progress_spinner.h"
#include "app/widgets/toast/center_toast.h"
#include "app/core/foundation/debug_log.h"
#include "common/futures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace app::docs {

namespace {

// With 50 ms between tries, a row that never appears is given up about 1.5 s after the first
// attempt (30 × 50 ms).
constexpr int kScrollAttempts = 30;  // retries after the first attempt
constexpr int kScrollRetryMs = 50;

// No selection at all counts as neither trash nor recent.
bool isTrash(const std::optional<QString>& sel) { return sel && *sel == QLatin1String(kTrashView); }
bool isRecent(const std::optional<QString>& sel) { return sel && *sel == QLatin1String(kRecentView); }

}  // namespace

// The order matters at the end: restyle touches view_ and rebuild touches nearly every child, so
// both run once all widgets and connections exist.
DocListPane::DocListPane(DocPageState& state, widgets::AnchoredPopupStore& popups,
                         emoji::RecentEmojiStore* recentEmojis, QWidget* parent)
    : QWidget(parent), state_(state), popups_(popups) {
  setObjectName(QStringLiteral("docListPane"));
  // A QWidget subclass does not paint a style sheet background without this attribute, and restyle
  // gives the pane its colour and right border that way.
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 1, 0);  // the right border stays visible
  // Everything visible sits in this one child, so setCovered can hide the content while the pane
  // keeps its size, background and border.
  content_ = new QWidget(this);
  outer->addWidget(content_);
  auto* ll = new QVBoxLayout(content_);
  ll->setContentsMargins(0, 12, 0, 0);
  ll->setSpacing(8);

  // Header line: the view's glyph and its title in bold.
  auto* head = new QHBoxLayout;
  head->setContentsMargins(16, 0, 16, 0);
  head->setSpacing(8);
  glyph_ = new widgets::CategoryGlyph({}, content_);
  head->addWidget(glyph_);
  // A category's name is the user's text (also one from a sync): never markup, and a
  // long one is cut rather than widening the pane.
  title_ = new DocTitleLabel(content_);
  title_->setObjectName(QStringLiteral("docListTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  head->addWidget(title_, 1);
  ll->addLayout(head);

  quickAdd_ = new QuickAddBar(state_, &popups_, recentEmojis, content_);
  auto* qa = new QHBoxLayout;
  qa->setContentsMargins(12, 0, 12, 0);
  qa->addWidget(quickAdd_);
  ll->addLayout(qa);

  // The action row, right-aligned.
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 0, 12, 0);
  actions->setSpacing(8);
  actions->addStretch(1);
  rangeButton_ = new QPushButton(content_);
  rangeButton_->setObjectName(QStringLiteral("docRangeButton"));
  rangeButton_->setCursor(Qt::PointingHandCursor);
  rangeButton_->setFixedHeight(28);
  actions->addWidget(rangeButton_);
  addGroupButton_ = new QPushButton(QStringLiteral("＋ 分组"), content_);
  addGroupButton_->setObjectName(QStringLiteral("docAddGroupButton"));
  addGroupButton_->setCursor(Qt::PointingHandCursor);
  addGroupButton_->setFixedHeight(28);
  actions->addWidget(addGroupButton_);
  sortButton_ = new QPushButton(QStringLiteral("排序⇅"), content_);
  sortButton_->setObjectName(QStringLiteral("docSortButton"));
  sortButton_->setCursor(Qt::PointingHandCursor);
  sortButton_->setFixedHeight(28);
  actions->addWidget(sortButton_);
  ll->addLayout(actions);

  divider_ = new QWidget(content_);
  divider_->setObjectName(QStringLiteral("docListDivider"));
  divider_->setAttribute(Qt::WA_StyledBackground);
  divider_->setFixedHeight(1);
  ll->addWidget(divider_);

  // Four pages share this place: list, hint, spinner and error. rebuild picks the current one, and
  // attemptScroll works only while the list is the one shown.
  body_ = new QStackedWidget(content_);
  view_ = new DocListView(body_);
  view_->setObjectName(QStringLiteral("docList"));
  view_->setFrameShape(QFrame::NoFrame);
  // Without tracking, moves arrive only while a button is held, and neither the row hover nor the
  // button shade would follow the pointer.
  view_->setMouseTracking(true);
  // attemptScroll adds pixel distances to the scroll bar's value; with per-item scrolling that
  // value would count rows and the sums would be wrong.
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selected document lives in the page state, so the view must not keep a selection of its
  // own beside it.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  model_ = new DocListModel(state_, this);
  view_->setModel(model_);
  paint_.state = &state_;
  // Called from painting; the answer comes back through snippetsChanged below, which drops the old
  // line count and lays the rows out again.
  paint_.wantSnippet = [this](const db::Document& d) { state_.requestSnippet(d.id, d.updatedAt); };
  fadeFrames_ = std::make_unique<widgets::RowFadeFrames>(view_);
  fadeFrames_->attach(paint_);
  // The delegate keeps a pointer to paint_, not a copy, so the handlers below change a field and
  // ask for a repaint.
  delegate_ = new DocRowDelegate(model_, &paint_, view_);
  view_->setItemDelegate(delegate_);
  body_->addWidget(view_);
  hint_ = new QLabel(body_);
  hint_->setObjectName(QStringLiteral("docListHint"));
  hint_->setAlignment(Qt::AlignCenter);
  body_->addWidget(hint_);
  auto* spinnerBox = new QWidget(body_);
  auto* sl = new QVBoxLayout(spinnerBox);
  spinner_ = new widgets::ProgressSpinner(spinnerBox);
  spinner_->setObjectName(QStringLiteral("docSearchSpinner"));
  sl->addStretch(1);
  sl->addWidget(spinner_, 0, Qt::AlignCenter);
  sl->addStretch(1);
  body_->addWidget(spinnerBox);
  error_ = new QLabel(body_);
  error_->setObjectName(QStringLiteral("docListError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  body_->addWidget(error_);
  ll->addWidget(body_, 1);

  connect(view_, &DocListView::pressedAt, this,
          [this](const QModelIndex& i, const QPoint& pos, Qt::MouseButton b) { pressItem(i.row(), pos, b); });
  connect(view_, &DocListView::hovered, this, [this](const QString& key) {
    // Moves within one row repeat the same key, and repainting for each of them would be wasted
    // work.
    if (paint_.hoveredKey == key) return;
    paint_.hoveredKey = key;
    view_->viewport()->update();
  });
  connect(view_, &DocListView::pointerAt, this, [this](const QPoint& pos) {
    // The button under the pointer gets its rounded shade.
    const QModelIndex index = view_->indexAt(pos);
    // Below the last row indexAt gives an invalid index, as it does for the (-1, -1) sent when the
    // pointer leaves; both end as no button, which clears the shade.
    const DocListItem* it = index.isValid() ? model_->item(index.row()) : nullptr;
    const DocRowHit hit = it ? DocRowDelegate::hitTest(*it, view_->visualRect(index), pos) : DocRowHit::none;
    const bool button = hit == DocRowHit::dots || hit == DocRowHit::headerAdd || hit == DocRowHit::headerMore;
    const int row = button ? index.row() : -1;
    // Row and button are stored together, since a header has two buttons and the row alone would
    // not tell which one to shade.
    const int which = button ? int(hit) : 0;
    if (row == paint_.hotRow && which == paint_.hotButton) return;
    paint_.hotRow = row;
    paint_.hotButton = which;
    view_->viewport()->update();
  });
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    paint_.hotRow = -1;  // the rows moved under the pointer
    placeInlineInput();
  });
  connect(sortButton_, &QPushButton::clicked, this, [this] { openDocSortMenu(sortButton_, state_, popups_); });
  connect(rangeButton_, &QPushButton::clicked, this, &DocListPane::showRangeMenu);
  connect(addGroupButton_, &QPushButton::clicked, this, &DocListPane::createRootGroup);
  connect(&state_, &DocPageState::changed, this, &DocListPane::rebuild);
  connect(&state_, &DocPageState::searchResultsChanged, this, &DocListPane::rebuild);
  // A new snippet can wrap to a different number of lines, so its measured count is dropped before
  // the relayout. The rows below may then shift, and the inline field has to follow its own.
  connect(&state_, &DocPageState::snippetsChanged, this, [this](const QStringList& ids) {
    for (const QString& id : ids) paint_.snippetLines.remove(id);
    model_->relayout();
    placeInlineInput();
  });
  // The new document's row may not be in the model yet; scrollToKey retries until a rebuild has
  // brought it in.
  connect(quickAdd_, &QuickAddBar::created, this,
          [this](const QString& id) { scrollToKey(QStringLiteral("doc:") + id, 0.25); });

  restyle();
  rebuild();
}

// The pane can be destroyed while the inline field is open and the filter still installed;
// removing a filter that is not installed does nothing.
DocListPane::~DocListPane() { qApp->removeEventFilter(this); }

QWidget* DocListPane::bodyShown() const { return body_->currentWidget(); }

void DocListPane::setCovered(bool covered) { content_->setVisible(!covered); }

// Recomputes everything from the page state, so it may be called at any time and repeatedly. Each
// way out leaves the model matching the page shown and then calls syncInlineInput, which looks for
// the field's row in the model and so must come after setContent.
void DocListPane::rebuild() {
  rebuildQueued_ = false;
  const std::optional<QString> sel = state_.selectedView();
  if (sel != lastSelection_) {
    // Stored before onSelectionChanged, because that method changes the page state; a rebuild
    // started from there finds the selection already noted and does not run it again.
    lastSelection_ = sel;
    // The first build only records the selection, so opening the pane does not reset the sort
    // order or range of a view that was already selected.
    if (!firstBuild_) onSelectionChanged();
  }
  firstBuild_ = false;
  // Text made only of spaces counts as no search, here and in refreshHeader.
  const bool searching = !state_.searchText().trimmed().isEmpty();
  const QString lowerQuery = state_.searchText().trimmed().toLower();
  // The counts were measured for the old query. Trimmed and lowercased text is compared, so going
  // from "Plan" to "plan " keeps them.
  if (lowerQuery != paint_.lowerQuery) paint_.snippetLines.clear();
  paint_.lowerQuery = lowerQuery;
  refreshHeader();

  std::vector<db::Document> docs;
  if (searching) {
    if (state_.searchRunning()) {
      body_->setCurrentWidget(spinner_->parentWidget());
      // The model is emptied as well as hidden, so pressing, scrolling to a key or placing the
      // field cannot act on rows of the previous content.
      model_->setContent({}, {});
      syncInlineInput();
      return;
    }
    if (!state_.searchError().isEmpty()) {
      error_->setText(QStringLiteral("加载失败: ") + state_.searchError());
      body_->setCurrentWidget(error_);
      model_->setContent({}, {});
      syncInlineInput();
      return;
    }
    docs = state_.searchResults();
  } else {
    docs = state_.visibleDocuments();
  }
  // A view without documents still shows the list when it has group headers to offer; the hint is
  // for views with neither.
  if (docs.empty() && !docHasGroupShell(sel, searching, state_.groupBy(), state_.groups())) {
    hint_->setText(docEmptyHint(sel, searching));
    body_->setCurrentWidget(hint_);
    model_->setContent({}, {});
    syncInlineInput();
    return;
  }
  DocListInput in;
  in.docs = &docs;
  in.selection = sel;
  in.searching = searching;
  in.groupBy = state_.groupBy();
  in.groups = &state_.groups();
  in.collapsed = &collapsed_;
  in.inlineTarget = inlineTarget_;
  // The date follows the data layer's clock when there is one, and the system date only while no
  // dao exists.
  in.today = state_.dao() ? state_.dao()->clock().nowLocal().date() : QDate::currentDate();
  std::vector<DocListItem> items = buildDocListItems(in);
  body_->setCurrentWidget(view_);
  // Equal content skips the model reset and its new layout. A repaint is still needed, as the
  // selected row or the query may have changed without altering an item.
  if (docs == model_->rows() && items == model_->items()) {
    view_->viewport()->update();  // only the selection or a text around the rows changed
  } else {
    // Resetting the model can lose the position, so it is read before and put back after. The
    // scroll bar clamps the value when the new list is shorter.
    const int scroll = view_->verticalScrollBar()->value();
    model_->setContent(std::move(docs), std::move(items));
    // Row numbers from before the reset may now mean other rows, so the shaded button is forgotten
    // until the pointer moves again.
    paint_.hotRow = -1;
    view_->verticalScrollBar()->setValue(scroll);
  }
  syncInlineInput();
}

// Runs inside rebuild before the items are built. Dropping the inline target here leaves the new
// list without a field row, so syncInlineInput submits what was typed and closes the field.
void DocListPane::onSelectionChanged() {
  inlineTarget_.reset();
  quickAdd_->setSettings({});
  if (isRecent(state_.selectedView())) {
    // Recent sorts by update time only until the user has stored preferences for it. The range, in
    // contrast, goes back to the next7Days value each time the view is entered.
    if (!state_.hasStoredPrefs(docViewKey(state_.selectedView(), QString()))) state_.setSortBy(DocSortBy::updatedAt);
    state_.setUpdatedRange(DocUpdatedRange::next7Days);
  }
}

void DocListPane::refreshHeader() {
  const std::optional<QString> sel = state_.selectedView();
  const bool searching = !state_.searchText().trimmed().isEmpty();
  const DocViewTitle t = docViewTitle(sel, searching, state_.categories());
  widgets::CategoryGlyph::Options g;
  if (!t.emoji.isEmpty()) g.icon = t.emoji;
  if (!t.glyphId.isEmpty()) g.categoryId = t.glyphId;
  g.size = 18;
  glyph_->setOptions(g);
  title_->setText(t.title);
  // Quick add is hidden in the trash and during a search; the range button belongs to the recent
  // view and the group button to real categories, also only outside a search.
  quickAdd_->setVisible(!searching && !isTrash(sel));
  rangeButton_->setVisible(isRecent(sel) && !searching);
  rangeButton_->setText(label(state_.updatedRange()) + QStringLiteral(" ▾"));
  addGroupButton_->setVisible(isRealCategory(sel) && !searching);
}

void DocListPane::showRangeMenu() {
  QList<widgets::MenuChoice> choices;
  // The index serves as both menu value and enum value, so the label table must keep the order of
  // DocUpdatedRange.
  for (int i = 0; i < int(kDocUpdatedRangeLabels.size()); ++i)
    choices << widgets::MenuChoice{i, label(DocUpdatedRange(i)), DocUpdatedRange(i) == state_.updatedRange()};
  QPointer<DocListPane> self(this);
  widgets::showChoiceMenu(rangeButton_, choices, 180) | vorlenta::futures::then(this, [self](const QVariant& v) {
    // An invalid value means nothing was chosen and leaves the range as it is.
    if (self && v.isValid()) self->state_.setUpdatedRange(DocUpdatedRange(v.toInt()));
  });
}

// --- headers -------------------------------------------------------------------------

void DocListPane::toggle(const DocListItem& header) {
  if (header.collapsed) collapsed_.remove(header.collapseKey);
  else collapsed_.insert(header.collapseKey);
  rebuild();
}

// Unfolds the block first so that its field row can show. The keys share one set with toggle and
// are told apart by prefix; the ungrouped key carries the selected view, so each view folds its
// ungrouped block separately.
void DocListPane::openInline(const QString& target) {
  if (target == QLatin1String(kInlineUngroupedTarget))
    collapsed_.remove(QStringLiteral("docug:") + state_.selectedView().value_or(QString()));
  else
    collapsed_.remove(QStringLiteral("docgrp:") + target);
  inlineTarget_ = target;
  rebuild();
}

// The search is cleared before the view changes, as group headers belong to the category's list
// and not to its results. The header row may appear only after later rebuilds, which the retries
// in scrollToKey allow for.
void DocListPane::goToGroup(const QString& categoryId, const std::optional<QString>& groupId) {
  state_.setSearchText(QString());
  state_.setSelectedView(categoryId);
  if (groupId) scrollToKey(QStringLiteral("grp:") + *groupId, 0.1);
}

void DocListPane::createRootGroup() {
  const std::optional<QString> sel = state_.selectedView();
  if (!isRealCategory(sel)) return;
  QPointer<DocListPane> self(this);
  // The category is captured when the prompt opens, so switching views while typing does not send
  // the group elsewhere. A cancelled or blank name ends here without a write.
  promptDocGroupName(this, QStringLiteral("新建分组")) | vorlenta::futures::then(this, [self, cat = *sel](std::optional<QString> name) {
    if (!self || !name || name->trimmed().isEmpty()) return;
    auto dao = self->state_.dao();
    if (!dao) return;
    // A category deleted meanwhile gets no group, and the user is told so.
    toastWhenRefused(dao->addDocGroup(cat, name->trimmed()) | vorlenta::futures::then(self.data(), [self](const db::DocGroup& g) {
                       if (!self) return;
                       self->collapsed_.remove(QStringLiteral("docgrp:") + g.id);
                       self->rebuild();
                     }),
                     self);
  });
}

// Moves a group by delta, or the ungrouped block when groupId is empty, by moving the anchor that
// stands for it. The anchor is ensured first in both cases. The continuation returns a future
// itself, and unwrap makes the caller's future end with the move and not with its start.
QFuture<void> DocListPane::moveGroup(const QString& categoryId, const std::optional<QString>& groupId, int delta) {
  QPointer<DocListPane> self(this);
  return ensureUngroupedAnchorId(state_, categoryId)
      | vorlenta::futures::then(this,
            [self, groupId, delta](const QString& anchorId) -> QFuture<void> {
              if (!self) return QtFuture::makeReadyFuture();
              auto dao = self->state_.dao();
              const QString id = groupId.value_or(anchorId);
              // With no dao or no id there is nothing to move, and the caller gets a finished
              // future.
              if (!dao || id.isEmpty()) return QtFuture::makeReadyFuture();
              return dao->moveDocGroup(id, delta);
            })
      | vorlenta::futures::unwrap();
}

void DocListPane::openGroupMenu(const DocListItem& header, const QPoint& pos) {
  QPointer<DocListPane> self(this);
  const QString cat = header.categoryId;
  if (header.header == DocHeaderKind::ungrouped) {
    openDocUngroupedMenu(
        view_->viewport(), this, cat, state_, popups_,
        [self, cat](int delta) { return self ? self->moveGroup(cat, std::nullopt, delta) : QtFuture::makeReadyFuture(); },
        pos);
    return;
  }
  // The group is copied out of the state, whose list may change while the menu is open. A header
  // whose group has gone opens no menu.
  std::optional<db::DocGroup> group;
  for (const db::DocGroup& g : state_.groups())
    if (g.id == header.groupId) group = g;
  if (!group) return;
  DocGroupMenuActions actions;
  // The header is captured by value, because the model may have replaced its items by the time the
  // menu reports back.
  actions.afterChange = [self, header] {
    if (self) self->toggle(header);
  };
  actions.reorder = [self, cat, id = group->id](int delta) {
    return self ? self->moveGroup(cat, id, delta) : QtFuture::makeReadyFuture();
  };
  actions.childAdded = [self](const QString& a, const QString& b) {
    if (!self) return;
    self->collapsed_.remove(QStringLiteral("docgrp:") + a);
    self->collapsed_.remove(QStringLiteral("docgrp:") + b);
    self->rebuild();
  };
  // A group moved to another category leaves the current list, so the pane goes after it and
  // scrolls to its header.
  actions.moved = [self](const QString& categoryId, const std::optional<QString>& groupId) {
    if (self) self->goToGroup(categoryId, groupId);
  };
  openDocGroupMenu(view_->viewport(), this, *group, header.depth, state_, popups_, actions, pos);
}

// --- rows ----------------------------------------------------------------------------

void DocListPane::pressItem(int row, const QPoint& pos, Qt::MouseButton button) {
  const DocListItem* found = model_->item(row);
  if (!found) return;
  const DocListItem it = *found;  // the press may rebuild the list
  // Taken before any action, since a rebuild would move or remove the row that the menu position
  // is worked out from.
  const QRect rect = view_->visualRect(model_->index(row));
  const DocRowHit hit = DocRowDelegate::hitTest(it, rect, pos);
  if (it.kind == DocListItemKind::header) {
    if (button != Qt::LeftButton) return;
    if (hit == DocRowHit::headerAdd)
      openInline(it.header == DocHeaderKind::ungrouped ? QString::fromLatin1(kInlineUngroupedTarget) : it.groupId);
    else if (hit == DocRowHit::headerMore)
      openGroupMenu(it, DocRowDelegate::dotsRect(it, rect).topLeft());
    else if (hit == DocRowHit::row)
      toggle(it);
    return;
  }
  // The title field lies over this row; a press in the margin around it has already been handled
  // by eventFilter.
  if (it.kind == DocListItemKind::inlineInput) return;
  if (button == Qt::RightButton) {
    openDocumentMenu(it, pos);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (hit == DocRowHit::dots) {
    openDocumentMenu(it, DocRowDelegate::dotsRect(it, rect).topLeft() + QPoint(24, 0));
    return;
  }
  if (const db::Document* d = model_->docOf(it)) state_.setSelectedDocument(d->id);
}

void DocListPane::openDocumentMenu(const DocListItem& row, const QPoint& pos) {
  const db::Document* d = model_->docOf(row);
  if (!d) return;
  // Keeps the row marked while its menu is open. The key is used and not the row number, so the
  // mark stays on the document when a rebuild reorders the list.
  paint_.menuKey = row.key;
  view_->viewport()->update();
  QPointer<DocListPane> self(this);
  const DocMenuOrigin origin =
      row.kind == DocListItemKind::searchRow ? DocMenuOrigin::searchRow : DocMenuOrigin::listRow;
  openDocMenu(view_->viewport(), pos, *d, row.inTrash, state_, popups_, origin) | vorlenta::futures::then(this, [self, key = row.key] {
    // Another row's menu may have opened before this one finished; clearing then would remove the
    // mark of the newer menu.
    if (!self || self->paint_.menuKey != key) return;
    self->paint_.menuKey.clear();
    self->view_->viewport()->update();
  });
}

// --- scrolling -------------------------------------------------------------------------

void DocListPane::scrollToKey(const QString& key, qreal alignment) {
  const quint64 generation = ++scrollGeneration_;
  QPointer<DocListPane> self(this);
  QTimer::singleShot(0, this, [self, generation, key, alignment] {
    if (self) self->attemptScroll(generation, key, alignment, 0);
  });
}

void DocListPane::attemptScroll(quint64 generation, const QString& key, qreal alignment, int attempt) {
  if (generation != scrollGeneration_) return;
  const int row = model_->rowOfKey(key);
  if (row >= 0 && body_->currentWidget() == view_) {
    const QRect r = view_->visualRect(model_->index(row));
    QScrollBar* sb = view_->verticalScrollBar();
    // The alignment places the row within the room the viewport has beside it: 0 puts
    // its top at the top, 1 its bottom at the bottom.
    sb->setValue(sb->value() + r.top() - qRound(alignment * (view_->viewport()->height() - r.height())));
    lastScrollAttempt_ = attempt;
    return;
  }
  if (attempt >= kScrollAttempts) return;  // gives up quietly
  QPointer<DocListPane> self(this);
  QTimer::singleShot(kScrollRetryMs, this, [self, generation, key, alignment, attempt] {
    if (self) self->attemptScroll(generation, key, alignment, attempt + 1);
  });
}

// --- inline title field ------------------------------------------------------------------

void DocListPane::syncInlineInput() {
  int row = -1;
  QString target;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const DocListItem* it = model_->item(r);
    if (it->kind != DocListItemKind::inlineInput) continue;
    row = r;
    target = it->inlineTarget;
    break;
  }
  // When a different block's field was asked for by a press on its header, eventFilter has already
  // finished the old field before the press arrived, so only a vanished row is finished here.
  if (inlineEdit_ && (row < 0 || target != inlineEditTarget_)) {
    // The field's block went away with the field open (a sync deleted the group, a search
    // or another view took the list's place): what was typed is submitted as a press
    // outside does, into the category it was typed under.
    if (row < 0) finishInlineInput(false);
    closeInlineInput();
  }
  if (row < 0) return;
  // Remembered at every sync while the target can still be resolved. If its group is deleted or
  // the view changes, finishInlineInput still knows the category. A lookup that finds nothing
  // keeps the last known value.
  inlineCategory_ = inlineCategoryOf(target).value_or(inlineCategory_);
  if (!inlineEdit_) {
    inlineEditTarget_ = target;
    // As a child of the viewport the field is clipped to the list area and takes the same
    // coordinates as visualRect.
    inlineEdit_ = new QLineEdit(view_->viewport());
    inlineEdit_->setObjectName(QStringLiteral("docInlineInput"));
    inlineEdit_->setPlaceholderText(QStringLiteral("输入文档标题，回车创建"));
    inlineEdit_->setAccessibleName(QStringLiteral("输入文档标题，回车创建"));
    const auto& pal = widgets::themeOf(this).palette;
    inlineEdit_->setStyleSheet(
        QStringLiteral("QLineEdit#docInlineInput { border: 1px solid %1; border-radius: 6px; padding: 0 8px;"
                       " background: %2; color: %3; }")
            .arg(pal.accent.name(), pal.surface.name(), pal.textPrimary.name()));
    connect(inlineEdit_, &QLineEdit::returnPressed, this, [this] { finishInlineInput(true); });
    // The filter sees every event of the application, so it is installed only while a field is
    // open; closeInlineInput removes it.
    qApp->installEventFilter(this);
    placeInlineInput();
    inlineEdit_->show();
    inlineEdit_->setFocus();
    // Again after its first frame.
    QTimer::singleShot(0, inlineEdit_, [e = inlineEdit_] { e->setFocus(); });
    return;
  }
  placeInlineInput();
}

void DocListPane::placeInlineInput() {
  if (!inlineEdit_) return;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const DocListItem* it = model_->item(r);
    if (it->kind != DocListItemKind::inlineInput) continue;
    const QRect rect = view_->visualRect(model_->index(r));
    // In a 44 px row at depth 1 the field starts 38 px in (16 + 22), is 32 px high and ends 16 px
    // before the row's right edge.
    inlineEdit_->setGeometry(rect.adjusted(DocRowDelegate::indent(it->depth), 6, -16, -6));
    return;
  }
}

void DocListPane::closeInlineInput() {
  if (!inlineEdit_) return;
  qApp->removeEventFilter(this);
  inlineEdit_->hide();
  // The widget is deleted from the event loop, but inlineEdit_ is cleared at once so a new field
  // can be made straight away. A failure handler still waiting notices through its own QPointer.
  inlineEdit_->deleteLater();
  inlineEdit_ = nullptr;
  inlineEditTarget_.clear();
  inlineCategory_.clear();
}

// The ungrouped block belongs to the selected category, or to the default one in views that are
// not real categories. A group id that is no longer known gives nothing.
std::optional<QString> DocListPane::inlineCategoryOf(const QString& target) const {
  if (target == QLatin1String(kInlineUngroupedTarget)) {
    const std::optional<QString> sel = state_.selectedView();
    return isRealCategory(sel) ? *sel : QString::fromLatin1(kDefaultDocCategoryId);
  }
  for (const db::DocGroup& g : state_.groups())
    if (g.id == target) return g.categoryId;
  return std::nullopt;
}

void DocListPane::finishInlineInput(bool fromEnter) {
  // A disabled field has already been submitted. The rebuild after a successful add comes through
  // here again by way of syncInlineInput, and without this check it would add the document twice.
  if (!inlineEdit_ || !inlineEdit_->isEnabled()) return;
  const QString title = inlineEdit_->text().trimmed();
  if (title.isEmpty()) {
    if (fromEnter) return;  // a blank title adds nothing; the field stays
    // A press outside with nothing typed cancels; the list changes after the press.
    inlineTarget_.reset();
    // A press can pass eventFilter more than once as it travels up to parent widgets; the flag
    // keeps that to one queued rebuild, and rebuild clears it.
    if (!rebuildQueued_) {
      rebuildQueued_ = true;
      QMetaObject::invokeMethod(this, &DocListPane::rebuild, Qt::QueuedConnection);
    }
    return;
  }
  auto dao = state_.dao();
  // Without a dao nothing is written and the field keeps its text.
  if (!dao) return;
  NewDocument nd;
  nd.title = title;
  // Under the ungrouped block: the category it was shown under. Under a group: that
  // group, or, when it is gone, no group in the category it was in.
  const QString target = inlineEditTarget_;
  nd.categoryId = inlineCategory_.isEmpty() ? QString::fromLatin1(kDefaultDocCategoryId) : inlineCategory_;
  if (target != QLatin1String(kInlineUngroupedTarget)) {
    for (const db::DocGroup& g : state_.groups()) {
      if (g.id != target) continue;
      // The group's present category wins over the remembered one, so a group moved while the user
      // was typing does not end up with a document filed under its old category.
      nd.categoryId = g.categoryId;
      nd.groupId = g.id;
    }
  }
  inlineEdit_->setEnabled(false);  // one document per field
  QPointer<DocListPane> self(this);
  // The pane may close this field, or open another, before the write ends; the failure handler
  // must re-enable this one and not whatever inlineEdit_ points to by then.
  QPointer<QLineEdit> field(inlineEdit_);
  dao->addDocument(nd)
      | vorlenta::futures::then(this,
            [self](const db::Document& d) {
              if (!self) return;
              // Reset before the selection changes, since that may itself cause a rebuild, which
              // must already leave out the field row.
              self->inlineTarget_.reset();
              self->state_.setSelectedDocument(d.id);
              self->rebuild();
              self->scrollToKey(QStringLiteral("doc:") + d.id, 0.25);
            })
      | vorlenta::futures::onFailed(this, [self, field] {
        const QString error = vorlenta::futures::errorText(std::current_exception());
        dlog(QStringLiteral("[docs] adding a document failed: ") + error);
        if (!self) return;
        widgets::showCenterToast(self, QString::fromUtf8(kAddDocumentFailed));
        // The field is usable again with what was typed: Enter tries once more, a press
        // outside with the text cleared closes it.
        if (!field) return;
        field->setEnabled(true);
        field->setFocus();
      });
}

bool DocListPane::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application while the inline field is open. A press anywhere
  // outside it ends it before the press itself is handled.
  if (event->type() == QEvent::MouseButtonPress && inlineEdit_ && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    // Presses in other windows, such as popups or dialogs, leave the field open, as does a press
    // inside the field itself.
    if (w != inlineEdit_ && !inlineEdit_->isAncestorOf(w) && w->window() == window()) finishInlineInput(false);
  }
  // The filter runs before the viewport handles its resize. Queuing the placement lets the view
  // lay out its rows for the new width first.
  if (event->type() == QEvent::Resize && inlineEdit_ && watched == view_->viewport())
    QMetaObject::invokeMethod(this, &DocListPane::placeInlineInput, Qt::QueuedConnection);
  // Nothing is consumed, so the press that ended the field still reaches its widget and, for
  // instance, selects a row.
  return QWidget::eventFilter(watched, event);
}

void DocListPane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ThemeChange) restyle();
}

// The selectors match the object names set in the constructor, so renaming one there loses its
// style here. Divider and hover colours are written with their alpha, which the plain name() would
// drop.
void DocListPane::restyle() {
  const auto& c = widgets::editorColors(widgets::isDarkFor(this));
  setStyleSheet(QStringLiteral("QWidget#docListPane { background: %1; border-right: 1px solid %2; }"
                               "QWidget#docListDivider { background: %2; }"
                               "QListView#docList { background: %1; }"
                               "QLabel#docListTitle { color: %3; font-size: 16px; font-weight: 700; }"
                               "QLabel#docListHint, QLabel#docListError { color: %4; font-size: 12px; }"
                               "QPushButton#docSortButton, QPushButton#docRangeButton, QPushButton#docAddGroupButton"
                               " { border: 1px solid %2; border-radius: 14px; padding: 0 12px;"
                               " background: transparent; color: %4; }"
                               "QPushButton#docSortButton:hover, QPushButton#docRangeButton:hover,"
                               " QPushButton#docAddGroupButton:hover { background: %5; }")
                    .arg(c.background.name(), c.divider.name(QColor::HexArgb), c.text.name(), c.label.name(),
                         c.hover.name(QColor::HexArgb)));
  // The rows are painted by the delegate and not by the style sheet, so they are asked to repaint
  // in the new colours.
  view_->viewport()->update();
}

}  // namespace app::docs
