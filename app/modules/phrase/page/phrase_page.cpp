/*
 * Builds the phrases page and keeps its widgets in step with the shared model. Clicks, typing,
 * drags and menu choices go to the model, its view state, its dao or a dialog hook; new content
 * comes back through the model's changed signal, on which the tree refreshes at once and the page
 * queues a refresh. That refresh reads the view state afresh and picks the header contents and the
 * body page. Menus, dialogs and store lookups answer later through futures, so their continuations
 * first check that the page still exists. Fonts and colours are handled apart from this, in
 * restyle.
 */
#include "app/modules/phrase/page/phrase_page.h"

#include "app/modules/phrase/editing/phrase_edit_dialog.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/group_tabs_bar.h"
#include "app/modules/phrase/page/phrase_card_grid.h"
#include "app/modules/phrase/page/phrase_menus.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/modules/phrase/page/phrase_trash_dialogs.h"
#include "app/widgets/category/category_list.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/ink_ripple.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/gate/progress_spinner.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::phrase::page {

namespace {

widgets::CategoryListOptions treeOptions(widgets::EmojiPicker picker) {
  widgets::CategoryListOptions o;
  // The style sheet in restyle selects the tree by this name to give it the page background, so
  // the two must change together.
  o.objectName = QStringLiteral("phraseCategoryTree");
  o.namePrefix = QStringLiteral("phrase");
  o.headerTone = widgets::CategoryListOptions::HeaderTone::secondary;
  o.restingDragImage = true;
  o.categoryMenuHeight = 256;
  o.trashMenuHeight = 64;
  o.picker = std::move(picker);
  o.deleteText = QStringLiteral("其下分组与常用语将一并删除。");
  o.clearTrashText = QStringLiteral("将彻底删除回收站中的全部常用语（含图片），且无法恢复。确定继续？");
  return o;
}

// The tree: "近期" with "近期常用" (all live phrases), "分类" ("+" adds one) with the
// built-in category and the user's categories, "归档" with "回收站".
std::vector<widgets::CategoryListEntry> treeEntries(const PhrasePageModel& model) {
  using E = widgets::CategoryListEntry;
  // Counts come from one hash read up front; a category missing from it shows 0 through the
  // default of counts.value.
  const CategorySplit split = splitCategories(model.categories());
  const QHash<QString, int> counts = model.view().categoryCounts();
  auto header = [](const QString& label, bool canAdd) {
    E e;
    e.kind = E::Kind::header;
    e.label = label;
    e.canAdd = canAdd;
    return e;
  };
  auto tile = [](const QString& id, const std::optional<QString>& icon, const QString& label, int count) {
    E e;
    e.id = id;
    e.icon = icon;
    e.label = label;
    e.count = count;
    return e;
  };
  std::vector<E> out;
  out.push_back(header(QStringLiteral("近期"), false));
  out.push_back(tile(QString::fromLatin1(kVirtualRecent), QStringLiteral("📅"), QStringLiteral("近期常用"),
                     model.view().recentPhrasesCount()));
  out.push_back(header(QStringLiteral("分类"), true));
  // Built-in entries are plain tiles: without a menu and without dragging they cannot be edited,
  // deleted or reordered from the tree.
  for (const auto& c : split.builtIn) out.push_back(tile(c.id, c.icon, c.name, counts.value(c.id, 0)));
  for (const auto& c : split.user) {
    E e = tile(c.id, c.icon, c.name, counts.value(c.id, 0));
    e.menu = E::Menu::category;
    e.draggable = true;
    // The move rows depend on the place among the user's categories alone, so the built-in
    // category above does not give the first user category a way up.
    const CategoryMenuRows moves = categoryMenuRows(model.categories(), c.id);
    e.canMoveUp = moves.up;
    e.canMoveDown = moves.down;
    out.push_back(std::move(e));
  }
  out.push_back(header(QStringLiteral("归档"), false));
  E trash = tile(QString::fromLatin1(kVirtualDeleted), QStringLiteral("🗑️"), QStringLiteral("回收站"),
                 model.trashedCount());
  trash.menu = E::Menu::trash;
  out.push_back(std::move(trash));
  return out;
}

// The tree follows the page model, and what is chosen in it goes to the model and the
// store. Choosing an entry resets the group tab and the search (the model does that).
void bindTree(widgets::CategoryList* tree, PhrasePageModel& model) {
  using widgets::CategoryList;
  // Both captures are borrowed. The connections use the tree as context and end with it, but the
  // model has to outlive the tree. The handlers below do not write rows into the tree themselves;
  // a stored change shows up when the model emits changed and this runs again.
  auto refresh = [tree, &model] { tree->setEntries(treeEntries(model), model.view().selectedCategory()); };
  QObject::connect(&model, &PhrasePageModel::changed, tree, refresh);
  // The signal reports later changes only, so the entries that exist now are loaded by hand.
  refresh();
  QObject::connect(tree, &CategoryList::entrySelected, tree, [&model](const QString& id) { model.selectEntry(id); });
  QObject::connect(tree, &CategoryList::addRequested, tree,
                   [&model](const QString& name, const std::optional<QString>& icon) {
                     // The dao can be null, in which case the request is dropped; the other store
                     // handlers here test it the same way.
                     if (auto d = model.dao()) d->addPhraseCategory(name, icon);
                   });
  QObject::connect(tree, &CategoryList::editRequested, tree,
                   [&model](const QString& id, const widgets::NameIconChange& c) {
                     if (auto d = model.dao()) d->updatePhraseCategory(id, c.name, c.icon, c.clearIcon);
                   });
  QObject::connect(tree, &CategoryList::duplicateRequested, tree, [&model](const QString& id) {
    if (auto d = model.dao()) d->duplicatePhraseCategory(id);
  });
  QObject::connect(tree, &CategoryList::moveRequested, tree, [&model](const QString& id, int delta) {
    // No order means that the move is impossible, such as moving the first user category up, and
    // then nothing is written.
    const auto order = categoryOrderAfterMove(model.categories(), id, delta);
    if (!order) return;
    if (auto d = model.dao()) d->reorderPhraseCategories(*order);
  });
  QObject::connect(tree, &CategoryList::deleteRequested, tree, [tree, &model](const QString& id) {
    auto d = model.dao();
    if (!d) return;
    // The deletion finishes later, when the tree may be gone and the id reference from the signal
    // is no longer valid. Hence the guarded pointer and the copy of id.
    QPointer<CategoryList> self(tree);
    d->deletePhraseCategory(id) | vorlenta::futures::then(tree, [self, &model, id] {
      // The selection is compared again once the deletion is done: if the user has chosen another
      // entry meanwhile, that choice stays. Otherwise the built-in category replaces the deleted
      // one, so that the page does not stay on an id that no longer exists.
      if (self && model.view().selectedCategory() == id) model.selectEntry(QString::fromLatin1(kSysDefaultCategory));
    });
  });
  QObject::connect(tree, &CategoryList::clearTrashRequested, tree, [&model] {
    if (auto d = model.dao()) d->purgeTrashedPhrases();
  });
  QObject::connect(tree, &CategoryList::dropRequested, tree, [&model](const QString& dragged, const QString& target) {
    // Gives no order when an entry is dropped on itself or when the dragged id is not a user
    // category; the store is then left alone.
    const auto order = categoryOrderAfterDrop(model.categories(), dragged, target);
    if (!order) return;
    if (auto d = model.dao()) d->reorderPhraseCategories(*order);
  });
}

QPushButton* toolButton(const QString& label, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(name);
  b->setAccessibleName(label);
  b->setCursor(Qt::PointingHandCursor);
  // The ripple must be a direct child of the button, because restyle looks it up there to set its
  // colour. The invalid colour stands until that first restyle, at the end of the page's
  // constructor.
  new widgets::InkRipple(b, 6, QColor());  // coloured with the theme
  return b;
}

QIcon searchIcon(const QColor& color) {
  // 32 device pixels at a ratio of 2 make a 16 by 16 logical image, which is why the font size and
  // the rectangle below use 16. The ratio has to be set before the painter opens.
  QPixmap pm(32, 32);
  pm.setDevicePixelRatio(2);
  // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setFont(widgets::iconFont(16));
  p.setPen(color);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, widgets::iconText(widgets::icons::search));
  return QIcon(pm);
}

// Takes the list by value and moves each phrase out of it. The other two fields stay empty here;
// the trash branch of refresh fills them with a group tab and a time.
std::vector<PhraseCardGrid::Item> cardItems(std::vector<db::Phrase> phrases) {
  std::vector<PhraseCardGrid::Item> items;
  items.reserve(phrases.size());
  for (db::Phrase& p : phrases) items.push_back({std::move(p), {}, {}});
  return items;
}

}  // namespace

// model_ is bound from services_ after the argument was moved into it, so services_ must stay
// declared before model_ in the class. The model pointer is dereferenced at once and therefore
// must not be null.
PhrasePage::PhrasePage(PhrasePageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(*services_.model) {
  setObjectName(QStringLiteral("phrases"));
  // A QWidget subclass without its own paintEvent needs this for a style sheet background to be
  // drawn.
  setAttribute(Qt::WA_StyledBackground);
  // Created before the tree, the tabs and the popup layer, since all three are handed this store.
  popups_ = new widgets::AnchoredPopupStore(this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Sidebar.
  sidebar_ = new QWidget(this);
  sidebar_->setObjectName(QStringLiteral("phraseSidebar"));
  sidebar_->setFixedWidth(kSidebarWidth);
  sidebar_->setAttribute(Qt::WA_StyledBackground);
  auto* sl = new QVBoxLayout(sidebar_);
  sl->setContentsMargins(8, 12, 8, 0);
  sl->setSpacing(4);
  search_ = new QLineEdit(sidebar_);
  search_->setObjectName(QStringLiteral("phraseSearchBox"));
  search_->setAccessibleName(QStringLiteral("搜索常用语"));
  search_->setPlaceholderText(QStringLiteral("搜索常用语"));
  search_->setFixedHeight(32);
  search_->setClearButtonEnabled(true);
  search_->addAction(searchIcon(widgets::themeOf(this).palette.textSecondary), QLineEdit::LeadingPosition);
  sl->addWidget(search_);
  auto* scroll = new QScrollArea(sidebar_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_ = new widgets::CategoryList(treeOptions(services_.pickEmoji), *popups_, scroll);
  // Fills the tree straight away, so the model must already be usable while the page is being
  // built.
  bindTree(tree_, model_);
  scroll->setWidget(tree_);
  sl->addWidget(scroll, 1);
  row->addWidget(sidebar_);

  // Main column.
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("phraseMain"));
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  header_ = new QWidget(column);
  header_->setObjectName(QStringLiteral("phraseHeader"));
  header_->setFixedHeight(56);
  auto* hl = new QHBoxLayout(header_);
  hl->setContentsMargins(16, 0, 16, 0);
  hl->setSpacing(0);
  titleBlock_ = new QWidget(header_);
  auto* tl = new QHBoxLayout(titleBlock_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(8);
  glyph_ = new widgets::CategoryGlyph({}, titleBlock_);
  // One line, ending in "…" when the block is narrower than the title.
  title_ = new widgets::ElidedLabel({}, font(), {}, titleBlock_);
  title_->setObjectName(QStringLiteral("phraseTitle"));
  tl->addWidget(glyph_);
  tl->addWidget(title_, 1);
  hl->addWidget(titleBlock_);
  // Installed after titleBlock_, glyph_ and title_ exist, because the filter runs fitTitle, which
  // reads all three.
  header_->installEventFilter(this);  // the title block's width follows the header's
  hl->addSpacing(12);
  tabs_ = new GroupTabsBar(popups_, header_);
  hl->addWidget(tabs_, 1);
  // Stands in for the tab bar when there are no tabs. It has the same stretch, so the buttons keep
  // their place at the right edge.
  tabsSpacer_ = new QWidget(header_);
  tabsSpacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  hl->addWidget(tabsSpacer_, 1);
  hl->addSpacing(12);
  add_ = toolButton(QStringLiteral("＋ 添加常用语"), QStringLiteral("phraseAddButton"), header_);
  groups_ = toolButton(QStringLiteral("分组管理"), QStringLiteral("phraseGroupsButton"), header_);
  sort_ = toolButton(QStringLiteral("排序⇅"), QStringLiteral("phraseSortButton"), header_);
  hl->addWidget(add_);
  hl->addSpacing(6);
  hl->addWidget(groups_);
  hl->addSpacing(6);
  hl->addWidget(sort_);
  cl->addWidget(header_);
  auto* line = new QWidget(column);
  line->setObjectName(QStringLiteral("phraseHeaderLine"));
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground);
  cl->addWidget(line);

  body_ = new QStackedWidget(column);
  loading_ = new QWidget(body_);
  auto* ll = new QVBoxLayout(loading_);
  ll->addWidget(new widgets::ProgressSpinner(loading_), 0, Qt::AlignCenter);
  // Two grids of one class, each with its own items and mode. The handlers for copying, editing
  // and dropping hang on the first, those for restoring and purging on the second.
  grid_ = new PhraseCardGrid(PhraseCardGrid::Mode::cards, body_);
  trash_ = new PhraseCardGrid(PhraseCardGrid::Mode::trash, body_);
  empty_ = new QLabel(body_);
  empty_->setObjectName(QStringLiteral("phraseEmptyCaption"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setTextFormat(Qt::PlainText);
  // refresh switches pages by widget and not by index, so the order of these calls carries no
  // meaning beyond the first page being current at the start.
  body_->addWidget(loading_);
  body_->addWidget(grid_);
  body_->addWidget(trash_);
  body_->addWidget(empty_);
  cl->addWidget(body_, 1);
  row->addWidget(column, 1);

  // Belongs to no layout, so resizeEvent has to give it its size. Created after the other
  // children, it lies above them.
  popupLayer_ = new widgets::AnchoredPopupLayer(popups_, this);
  popupLayer_->setObjectName(QStringLiteral("phrasePopupLayer"));

  // Wiring.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.view().setSearchQuery(t); });
  // The second test stops a loop of writes: when refresh clears the box because the query is
  // already empty, nothing goes back to the model.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // The clear button empties the search as well.
    if (t.isEmpty() && !model_.view().searchQuery().isEmpty()) model_.view().setSearchQuery(QString());
  });
  connect(tabs_, &GroupTabsBar::tabSelected, this, [this](const QString& id) { model_.view().setSelectedGroup(id); });
  connect(add_, &QPushButton::clicked, this, [this] {
    // No phrase means a new one, and its group is derived from the tab selected at the moment of
    // the click.
    if (services_.dialogs.openEdit)
      services_.dialogs.openEdit(this, std::nullopt, editing::defaultGroupForAdd(model_.view().selectedGroup()));
  });
  connect(groups_, &QPushButton::clicked, this, [this] {
    if (services_.dialogs.openGroups) services_.dialogs.openGroups(this);
  });
  connect(sort_, &QPushButton::clicked, this, [this] { openPhraseSortMenu(sort_, model_.view(), *popups_); });
  connect(grid_, &PhraseCardGrid::copyRequested, this, &PhrasePage::copyCard);
  connect(grid_, &PhraseCardGrid::editRequested, this, [this](const QString& id) {
    // The phrase is read from the model at the click and not taken from the card, which may be
    // older. If it is gone, no dialog opens.
    const auto p = model_.phrase(id);
    if (p && services_.dialogs.openEdit) services_.dialogs.openEdit(this, p, std::nullopt);
  });
  connect(grid_, &PhraseCardGrid::trashRequested, this, [this](const QString& id) {
    if (auto d = model_.dao()) d->trashPhrase(id);
  });
  connect(grid_, &PhraseCardGrid::menuRequested, this, &PhrasePage::openCardMenu);
  connect(grid_, &PhraseCardGrid::dropped, this, [this](int from, int to) {
    // from and to refer to the cards as the grid holds them. The model may already have changed
    // while a refresh is still queued, so the list that goes with the indices is taken from the
    // grid.
    std::vector<db::Phrase> listed;
    for (const auto& item : grid_->items()) listed.push_back(item.phrase);
    model_.dropCard(listed, from, to);
  });
  connect(trash_, &PhraseCardGrid::restoreRequested, this, &PhrasePage::restoreFromTrash);
  connect(trash_, &PhraseCardGrid::purgeRequested, this, &PhrasePage::purgeFromTrash);
  connect(trash_, &PhraseCardGrid::menuRequested, this, &PhrasePage::openTrashMenu);
  connect(&model_, &PhrasePageModel::changed, this, &PhrasePage::scheduleRefresh);
  connect(&model_.copied(), &CopiedPhraseNotifier::changed, this,
          [this] { grid_->setCopiedId(model_.copied().state()); });
  // The notifier announces changes only; a mark that was set before this page existed has to be
  // fetched here.
  grid_->setCopiedId(model_.copied().state());

  // Called directly and not queued, so the first frame already shows the model's state. restyle
  // follows and fits the title again, now with its real font.
  refresh();
  restyle();

  // The page's start, after its first frame.
  QPointer<PhrasePage> self(this);
  // Runs once control is back in the event loop, after the constructor has returned. Popups left
  // in the store are dropped before the model's start begins.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->popups_->clear();
    self->model_.pageStarted();
  });
}

// The widgets and the popup store are children of the page and go with it through Qt's parent
// ownership. The model is borrowed and stays.
PhrasePage::~PhrasePage() = default;

void PhrasePage::scheduleRefresh() {
  // Joins bursts of signals: three changes in one turn of the event loop set the flag once and
  // lead to a single refresh.
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<PhrasePage> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        // Cleared before refresh runs, so a change raised during the refresh queues another one
        // and is not lost.
        self->refreshPending_ = false;
        self->refresh();
      },
      Qt::QueuedConnection);
}

// Rebuilds header and body from the current view state without relying on what was shown before.
// The header is set first, so title, tabs and buttons are right even while the phrases are still
// loading.
void PhrasePage::refresh() {
  const PhraseViewState& view = model_.view();
  const std::optional<QString> selected = view.selectedCategory();
  const QString query = view.searchQuery();
  // The model can drop the query by itself, as it does when a tree entry is chosen; the box then
  // has to follow.
  if (query.isEmpty() && !search_->text().isEmpty()) search_->clear();

  // Header.
  const HeaderTitle t = headerTitle(selected, query, model_.categories());
  widgets::CategoryGlyph::Options g;
  g.icon = t.glyphIcon;
  g.categoryId = t.glyphCategoryId;
  g.size = 16;
  glyph_->setOptions(g);
  // The fallback title, used when no known entry is selected, has neither icon nor category id,
  // and the glyph is hidden.
  glyph_->setVisible(t.glyphIcon || t.glyphCategoryId);
  title_->setText(t.title);
  title_->setAccessibleName(t.title);
  // Comes after the glyph and title changes because it measures both.
  fitTitle();
  const auto tabs = headerTabs(selected, query, view.recentGroupTabs(), view.currentCategoryGroups());
  // Exactly one of tab bar and spacer is visible, so the stretch in the middle of the header is
  // always taken.
  tabs_->setVisible(tabs.has_value());
  tabsSpacer_->setVisible(!tabs.has_value());
  // With no group selected, the tab for all groups is marked.
  if (tabs) tabs_->setTabs(tabs->tabs, tabs->overflowAllowed, view.selectedGroup().value_or(QString::fromLatin1(kGroupAll)));
  const bool addButtons = headerShowsAddButtons(selected);
  add_->setVisible(addButtons);
  groups_->setVisible(addButtons);

  // Body.
  if (!model_.phrasesLoaded()) {
    body_->setCurrentWidget(loading_);
    return;
  }
  const bool searching = searchActive(query);
  // A running search wins over the selected entry: typing while the trash is selected shows search
  // results in the card grid.
  if (!searching && selected == QLatin1String(kVirtualDeleted)) {
    std::vector<PhraseCardGrid::Item> items;
    for (db::Phrase& p : model_.sortedTrash()) {
      // Context, tab and caption are all read from p before the move below empties it.
      const TrashCardContext ctx = trashCardContext(p, model_.groups(), model_.categories());
      PhraseGroupTab tab = trashCardTab(p, ctx);
      QString caption = trashTimeText(p.updatedAt);
      items.push_back({std::move(p), std::move(tab), std::move(caption)});
    }
    if (items.empty()) {
      empty_->setText(QString::fromUtf8(kEmptyTrashCaption));
      body_->setCurrentWidget(empty_);
    } else {
      trash_->setItems(std::move(items));
      body_->setCurrentWidget(trash_);
    }
    return;
  }
  std::vector<db::Phrase> list = searching ? view.searchResults() : view.filteredPhrases();
  if (list.empty()) {
    empty_->setText(emptyListCaption(query));
    body_->setCurrentWidget(empty_);
    // copyCard searches the grid's items without asking which body page is current, so the old
    // cards are removed here and not just hidden.
    grid_->setItems({});
    return;
  }
  grid_->setDragSortEnabled(view.canDragSort());
  grid_->setItems(cardItems(std::move(list)));
  body_->setCurrentWidget(grid_);
}

// Tells whether the user can still see this card. openCardMenu asks after its menu has closed,
// since the list or the selected entry may have changed while it was open.
bool PhrasePage::shownInGrid(const QString& id) const {
  if (!isVisible() || body_->currentWidget() != grid_) return false;
  for (const auto& item : grid_->items())
    if (item.phrase.id == id) return true;
  return false;
}

bool PhrasePage::shownInTrash(const QString& id) const {
  // The current page counts as well as the items: once the trash is empty the caption is shown,
  // and this returns false whatever the trash grid still holds.
  if (!isVisible() || body_->currentWidget() != trash_) return false;
  for (const auto& item : trash_->items())
    if (item.phrase.id == id) return true;
  return false;
}

void PhrasePage::copyCard(const QString& id) {
  // Copies the phrase as the card holds it, which may be slightly older than the model while a
  // refresh is queued. An id not in the grid does nothing.
  for (const auto& item : grid_->items())
    if (item.phrase.id == id) {
      model_.copyPhrase(item.phrase);
      return;
    }
}

void PhrasePage::openCardMenu(const QString& id, QPointF windowPos) {
  const auto phrase = model_.phrase(id);
  if (!phrase) return;
  QPointer<PhrasePage> self(this);
  openPhraseCardMenu(grid_->viewport(), windowPos, *phrase, *popups_) | vorlenta::futures::then(this, [self, id](const QVariant& v) {
    // An invalid result means that nothing was chosen. The card must also still be on screen, or
    // the choice would act on something the user no longer sees.
    if (!self || !v.isValid() || !self->shownInGrid(id)) return;
    // Read again because the phrase may have been edited or removed since the menu opened; the
    // copy used to open the menu is not used for the action.
    const auto current = self->model_.phrase(id);
    if (!current) return;
    CardMenuHandlers h;
    const db::Phrase p = *current;
    // The handlers own a copy of the phrase and check the page again, so they do not depend on
    // this continuation still being on the stack.
    h.edit = [self, p] {
      if (self && self->services_.dialogs.openEdit) self->services_.dialogs.openEdit(self, p, std::nullopt);
    };
    h.move = [self, p] {
      if (self && self->services_.dialogs.openMove) self->services_.dialogs.openMove(self, p);
    };
    runCardMenuResult(v.toString(), p, self->model_.dao().get(), h);
  });
}

// Restores at once when the phrase has no shortcut. Otherwise the store is first asked who else
// uses it, and only a conflict leads to a question.
void PhrasePage::restoreFromTrash(const QString& id) {
  const auto p = model_.phrase(id);
  auto dao = model_.dao();
  if (!p || !dao) return;
  // A shortcut of nothing but spaces counts as none.
  if (!p->shortcut || p->shortcut->trimmed().isEmpty()) {
    model_.restore(id);
    return;
  }
  QPointer<PhrasePage> self(this);
  const QString shortcut = *p->shortcut;
  dao->findPhraseByShortcut(shortcut, id) | vorlenta::futures::then(this, [self, id, shortcut](std::optional<db::Phrase> holder) {
    if (!self) return;
    if (!holder) {
      self->model_.restore(id);
      return;
    }
    // Asks only while the card is still on view. The path without a conflict above needs no such
    // test, as it puts no dialog before the user.
    if (!self->shownInTrash(id)) return;
    // The inner continuation runs after holder has gone, so the id it needs is copied out.
    const QString holderId = holder->id;
    showRestoreConflictDialog(self, shortcut, holder->content) | vorlenta::futures::then(self.data(), [self, id, holderId](RestoreChoice c) {
      if (self) self->model_.applyRestoreChoice(id, holderId, c);
    });
  });
}

void PhrasePage::purgeFromTrash(const QString& id) {
  const auto p = model_.phrase(id);
  if (!p) return;
  QPointer<PhrasePage> self(this);
  // Closing the question without a yes leaves the phrase in the trash. The dao is fetched after
  // the answer and not held while the dialog is open.
  confirmPurgePhrase(this, *p) | vorlenta::futures::then(this, [self, id](bool yes) {
    if (!yes || !self) return;
    // Only while it is still in the trash (another device may have restored it).
    if (auto d = self->model_.dao()) d->permanentlyDeleteTrashedPhrase(id);
  });
}

void PhrasePage::openTrashMenu(const QString& id, QPointF windowPos) {
  QPointer<PhrasePage> self(this);
  // The namespace is needed: inside the class, the plain name finds the member function of the
  // same name and hides the free one.
  page::openTrashMenu(trash_->viewport(), windowPos, *popups_) | vorlenta::futures::then(this, [self, id](const QVariant& v) {
    if (!self || !v.isValid() || !self->shownInTrash(id)) return;
    // Both choices go through the same methods as the card's own buttons, so the shortcut check
    // and the purge question apply here too.
    if (v.toString() == QLatin1String("restore")) self->restoreFromTrash(id);
    else if (v.toString() == QLatin1String("purge")) self->purgeFromTrash(id);
  });
}

void PhrasePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTitle();
  popupLayer_->setGeometry(rect());
  popupLayer_->raise();
}

void PhrasePage::fitTitle() {
  // As wide as glyph and title need, at most the header's share, never below 80. The
  // block's minimum stays at 80 (less for a shorter title): a minimum taken from a long
  // title would keep the header from narrowing with the window, and with it the share.
  const int most = int(headerTitleWidth(header_->width()));
  // The 8 is the spacing between glyph and title set in the constructor; a hidden glyph takes up
  // neither its width nor the gap.
  const int need = (glyph_->isVisible() ? glyph_->sizeHint().width() + 8 : 0) + title_->sizeHint().width() + 2;
  titleBlock_->setMaximumWidth(most);
  // Asking for the share of a header of width 0 yields the lower bound of 80, so that number is
  // kept in one place.
  titleBlock_->setMinimumWidth(std::min<int>(need, int(headerTitleWidth(0))));
}

bool PhrasePage::eventFilter(QObject* watched, QEvent* event) {
  // Watches the header itself, whose width can change without the page being resized. The event is
  // passed on and not swallowed.
  if (watched == header_ && event->type() == QEvent::Resize) fitTitle();
  return QWidget::eventFilter(watched, event);
}

void PhrasePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Limited to theme changes: setStyleSheet in restyle causes a style change event, and reacting
  // to that would call restyle again.
  if (event->type() == QEvent::ThemeChange) restyle();
}

void PhrasePage::restyle() {
  const widgets::AppTheme& theme = widgets::themeOf(this);
  const bool dark = widgets::isDark(theme);
  const auto& pal = theme.palette;
  title_->setLook(widgets::AppTextStyle::body(theme, pal.textPrimary, 700).font(theme), pal.textPrimary);
  QFont button = widgets::AppTextStyle::caption(theme, {}, 500).font(theme);
  for (QPushButton* b : {add_, groups_, sort_}) b->setFont(button);
  // The ink of a tap: white over the accent fill, the theme's hover tint elsewhere.
  const QColor ink = widgets::ThemeTints::of(dark).listHover;
  QColor primaryInk = Qt::white;
  // Three times the theme's overlay opacity, for example 0.1 becomes 0.3. The overlay must stay at
  // or below a third, since setAlphaF takes values up to 1.
  primaryInk.setAlphaF(theme.filledButton.overlay.alphaF() * 3);
  for (QPushButton* b : {add_, groups_, sort_})
    if (auto* ripple = b->findChild<widgets::InkRipple*>(QString(), Qt::FindDirectChildrenOnly))
      ripple->setColor(b == add_ ? primaryInk : ink);
  // The nine colours are filled in by one arg call, so the numbers refer to the argument positions
  // and %9 may come before %6. Colours that may be translucent are written as HexArgb, because the
  // plain name() leaves out the alpha.
  setStyleSheet(QStringLiteral(
                    "QWidget#phrases, QWidget#phraseMain, QWidget#phraseCategoryTree { background: %1; }"
                    "QWidget#phraseSidebar { border-right: 1px solid %2; background: %1; }"
                    "QWidget#phraseHeaderLine { background: %2; }"
                    "QLineEdit#phraseSearchBox { border: none; border-radius: 8px; padding: 0 6px;"
                    " background: %3; color: %4; }"
                    "QLabel#phraseEmptyCaption { color: %5; }"
                    "QPushButton#phraseAddButton { background: %9; color: white; border: none;"
                    " border-radius: 6px; padding: 5px 10px; }"
                    "QPushButton#phraseGroupsButton, QPushButton#phraseSortButton { background: transparent;"
                    " color: %6; border: 1px solid %7; border-radius: 6px; padding: 5px 10px; }"
                    "QPushButton#phraseGroupsButton:hover, QPushButton#phraseSortButton:hover { background: %8; }")
                    .arg(theme.pageBackground.name(), pal.hairline.name(QColor::HexArgb),
                         pal.surfaceContainerHighest.name(), pal.textPrimary.name(), pal.textSecondary.name(),
                         pal.textSecondary.name(), pal.outline.name(QColor::HexArgb),
                         widgets::ThemeTints::of(dark).menuHover.name(QColor::HexArgb), pal.accent.name()));
  empty_->setFont(widgets::AppTextStyle::caption(theme).font(theme));
  search_->setFont(widgets::AppTextStyle::body(theme).font(theme));
  // The new title font changes the size hints, so the block is measured again.
  fitTitle();
}

}  // namespace app::phrase::page
