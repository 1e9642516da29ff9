/*
 * Shows the rows of HomeState as movable cards and turns what the user does into database writes.
 * Each row has a slot holding the row last shown, its card, its shell and its delete badge;
 * syncCards compares the slots with the state's rows and creates, refreshes or drops them. Menus
 * and dialogs answer through futures, so the handlers look up the card and the database again when
 * an answer arrives. Add and blank menu requests pass through HomeState, where the top bar can
 * post them too. The shadows are painted by the canvas itself, from the cards' geometry.
 */
#include "app/modules/home/board/home_canvas.h"

#include "app/core/shell/shell_menu.h"
#include "app/modules/home/board/card_shell.h"
#include "app/modules/home/board/home_menus.h"
#include "app/modules/home/board/home_position_store.h"
#include "app/modules/home/board/home_style.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/folder/folder_item.h"
#include "app/modules/home/folder/folder_texts.h"
#include "app/modules/home/logic/home_log.h"
#include "app/modules/home/logic/home_seed.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/controls/delayed_tooltip.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/free_card/free_card.h"
#include "app/widgets/free_card/free_card_cursor.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/toast/center_toast.h"
#include "common/channels/shell_menu.h"
#include "common/futures.h"

#include <QDir>
#include <cstring>
#include <QtWidgets/qdrawutil.h>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace app::home {

namespace futures = vorlenta::futures;
namespace menu_wire = vorlenta::channels::shell_menu;

namespace {

// Has to hold the widest ring of makeShadow: a blur of 14 grows the card by 7, and the shift of 3
// down makes 10 below it. Raise it if a layer is made larger.
constexpr int kShadowPad = 16;   // room of the shadow around the card in the nine-slice
constexpr int kShadowCore = 24;  // the card's corner part of the nine-slice
constexpr qreal kBadgeElevation = 2;
constexpr qreal kBadgeHoverElevation = 4;

// An unknown source id is treated as a document card, so callers always have a source to work
// with.
HomeSource sourceOf(const db::HomeCard& row) { return homeSourceFromId(row.source).value_or(HomeSource::doc); }

// The title the card's title bar shows.
QString shownTitle(const db::HomeCard& row) { return row.title.isEmpty() ? homeSourceLabel(sourceOf(row)) : row.title; }

bool isFolderSource(HomeSource s) { return s == HomeSource::desktop || s == HomeSource::folder; }

// The shadow of a card with radius 10: 7 % black 1 px down (blur 6) and 4 % black 3 px
// down (blur 14), drawn as stacked soft rings into a nine-slice pixmap.
QPixmap makeShadow(qreal dpr) {
  // 2 * 16 + 2 * 24 = 80 logical px. At a device pixel ratio of 1.5 the pixmap is 120 px wide and
  // still paints as 80.
  const int side = 2 * kShadowPad + 2 * kShadowCore;
  QPixmap pm(int(side * dpr), int(side * dpr));
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF card(kShadowPad, kShadowPad, 2 * kShadowCore, 2 * kShadowCore);
  // Draws from the widest ring inwards. For a blur of 6 the card grows by 3, 2.5, 2 and so on to
  // 0.5; the rings overlap towards the card, so the shadow darkens there and fades outwards. The
  // corner radius grows with each ring to keep the curves parallel.
  auto layer = [&](double alpha, double dy, double blur) {
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
      const double grow = blur / 2 * i / steps;
      p.setBrush(QColor(0, 0, 0, int(255 * alpha / steps)));
      p.drawRoundedRect(card.translated(0, dy).adjusted(-grow, -grow, grow, grow), 10 + grow, 10 + grow);
    }
  };
  layer(0.07, 1, 6);
  layer(0.04, 3, 14);
  return pm;
}

}  // namespace

// ---- DeleteBadge ----

DeleteBadge::DeleteBadge(QWidget* parent, widgets::FreeCardCursor* cursor) : QAbstractButton(parent), cursor_(cursor) {
  setFixedSize(16, 16);
  setCursor(Qt::PointingHandCursor);
  widgets::setDelayedToolTip(this, QStringLiteral("删除卡片"), kDeleteBadgeTipDelayMs);
  setAccessibleName(QStringLiteral("删除卡片"));
  setMouseTracking(true);
  widgets::applyPanelShadow(this, widgets::elevationShadow(kBadgeElevation));
}

void DeleteBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const HomeColors c = HomeColors::of(homeIsDark(this));
  p.setPen(Qt::NoPen);
  p.setBrush(c.danger);
  p.drawEllipse(QRectF(0, 0, 16, 16));
  p.setBrush(Qt::white);
  // An 8 by 2 bar in the middle of the 16 px circle: the minus sign.
  p.drawRoundedRect(QRectF(4, 7, 8, 2), 1, 1);
}

void DeleteBadge::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  if (cursor_) cursor_->pointer();
  widgets::applyPanelShadow(this, widgets::elevationShadow(kBadgeHoverElevation));
  update();
  QAbstractButton::enterEvent(event);
}

void DeleteBadge::leaveEvent(QEvent* event) {
  hovered_ = false;
  widgets::applyPanelShadow(this, widgets::elevationShadow(kBadgeElevation));
  update();
  QAbstractButton::leaveEvent(event);
}

void DeleteBadge::mouseMoveEvent(QMouseEvent* event) {
  if (cursor_) cursor_->pointer();
  QAbstractButton::mouseMoveEvent(event);
}

// ---- HomeCanvas ----

HomeCanvas::HomeCanvas(HomeCanvasDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  ensureHomeAssets();
  setObjectName(QStringLiteral("homeCanvas"));
  setAccessibleName(QStringLiteral("home canvas"));
  setAttribute(Qt::WA_NoSystemBackground);
  HomeState* s = deps_.state;
  if (deps_.folderShell) {
    // A secondary press taken by an icon keeps the card's own menu shut.
    QPointer<HomeState> gate(s);
    // The click noted here is what openCardMenu asks about with takeIfSameRightClick. The handler
    // is kept by the folder shell, so it holds the state weakly.
    deps_.folderShell->rightClickTaken = [gate](QPointF globalPos) {
      if (gate) gate->consumeRightClick(globalPos);
    };
  }
  connect(s, &HomeState::cardsChanged, this, &HomeCanvas::syncCards);
  connect(s, &HomeState::editingChanged, this, &HomeCanvas::applyEditing);
  connect(s, &HomeState::topCardChanged, this, &HomeCanvas::restack);
  // Another database (login, logout): its board is checked for seeding as the first
  // layout checks the board it starts on.
  connect(s, &HomeState::daoChanged, this, [this] {
    // Without this reset scheduleSeed would return at once, as the check for the former database
    // has set the flag.
    seedScheduled_ = false;
    scheduleSeed();
  });
  connect(s, &HomeState::addRequested, this, [this] {
    // Runs from the event loop, after the setter that sent the signal has returned:
    // consumeAddRequest calls the same setter to clear the request.
    QTimer::singleShot(0, this, &HomeCanvas::consumeAddRequest);
  });
  connect(s, &HomeState::blankMenuRequested, this, [this] {
    QTimer::singleShot(0, this, &HomeCanvas::consumeBlankMenuRequest);
  });
  // Rows the state already holds were announced before the connections above existed, so they are
  // fetched here.
  syncCards();
}

HomeCanvas::~HomeCanvas() = default;

// An unknown id gives a default Slot and is not inserted into slots_. The same goes for shell and
// badge.
widgets::FreeCard* HomeCanvas::cardWidget(const QString& id) const { return slots_.value(id).card; }
HomeCardShell* HomeCanvas::shell(const QString& id) const { return slots_.value(id).shell; }
DeleteBadge* HomeCanvas::badge(const QString& id) const { return slots_.value(id).badge; }

// Qt keeps child widgets in stacking order, lowest first, and raise moves a widget to the end, so
// the result runs from the bottom card to the top one. A card that is waiting for its deletion has
// left slots_ and is not listed.
QStringList HomeCanvas::cardOrder() const {
  QStringList out;
  for (QObject* child : children()) {
    auto* card = qobject_cast<widgets::FreeCard*>(child);
    if (!card) continue;
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
      if (it->card == card) out << it.key();
  }
  return out;
}

// Waits for the first load; until then an empty list does not mean an empty board.
bool HomeCanvas::emptyHintShown() const { return deps_.state->cardsLoaded() && deps_.state->cards().empty(); }

QWidget* HomeCanvas::popupContext() { return this; }

// Compares the optional itself, so an unknown source id counts as not being the desktop.
QString homeCardFolderPath(const db::HomeCard& card) {
  return resolveFolderPath(homeSourceFromId(card.source) == HomeSource::desktop, card.target);
}

FolderIconGrid* HomeCanvas::folderGrid(const QString& cardId) const {
  // The newest grid of the card: an old one may still wait for its deletion.
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it)
    if (*it && (*it)->cardId() == cardId) return it->data();
  return nullptr;
}

// Builds the icon grid of a folder or desktop card and ties its lifetime to the position store.
// makeBody passes it on only when deps_.folderShell is set, as it is dereferenced here.
QWidget* HomeCanvas::makeFolderGrid(const db::HomeCard& row, QWidget* parent) {
  const QString cardId = row.id;
  auto* grid = new FolderIconGrid(homeCardFolderPath(row), cardId, deps_.positions, *deps_.folderShell, parent);
  grid->setSort(row.sortBy, row.sortDesc);
  grid->setIconEdge(homeIconSizePx(homeIconSizeFromId(row.iconSize)));
  // Edit mode: nothing in the grid reacts and it does not scroll.
  grid->setInteractive(!deps_.state->editing());
  // The grid is the context object, so the connection ends with it and the captured pointer is not
  // used afterwards.
  connect(deps_.state, &HomeState::editingChanged, grid, [grid](bool on) { grid->setInteractive(!on); });
  // Grids destroyed since the last call leave null entries behind; they are dropped here to keep
  // the list from growing with each rebuild.
  std::erase_if(grids_, [](const QPointer<FolderIconGrid>& g) { return g.isNull(); });
  grids_.push_back(grid);
  if (QPointer<HomePositionStore> store = deps_.positions) {
    // Paired with the release when the grid is destroyed. When syncCards swaps a shell, the new
    // grid is made before the old one is deleted, so the store gets the new retain ahead of the
    // old release.
    store->retain(cardId);
    connect(grid, &QObject::destroyed, store, [store, cardId] {
      if (store) store->release(cardId);
    });
  }
  return grid;
}

// Makes a complete shell for the row, content included, and returns it without a parent; the
// caller adds it to the holder's layout. Both makeSlot and syncCards cast the result to
// HomeCardShell, so it must stay one.
QWidget* HomeCanvas::makeBody(const db::HomeCard& row) {
  const HomeSource source = sourceOf(row);
  HomeCardShell::Fields f;
  f.source = source;
  f.title = shownTitle(row);
  f.editing = deps_.state->editing();
  f.cursor = deps_.cursor;
  const QString id = row.id;
  // The callbacks hold the canvas weakly and the card by id. They fetch the current row when they
  // run instead of keeping this one.
  QPointer<HomeCanvas> self(this);
  if (isFolderSource(source)) f.refresh = [self, id] {
    if (self) self->refreshFolder(id);
  };
  f.sort = [self, id](QWidget* anchor) {
    if (self) self->openSortMenu(id, anchor);
  };
  // Stays empty without a folder shell, and makeHomeCardContent is then called with no way to make
  // a grid.
  std::function<QWidget*(const db::HomeCard&, QWidget*)> gridMaker;
  if (deps_.folderShell)
    gridMaker = [this](const db::HomeCard& card, QWidget* parent) { return makeFolderGrid(card, parent); };
  QWidget* content = makeHomeCardContent(row, source, *deps_.state, deps_.actions, gridMaker, nullptr);
  return new HomeCardShell(std::move(f), content);
}

// Makes the card, its shell and its badge for a row seen for the first time. The row's geometry is
// used here alone; afterwards the card keeps its own.
HomeCanvas::Slot HomeCanvas::makeSlot(const db::HomeCard& row) {
  Slot slot;
  slot.row = row;
  const CanvasGrid g = grid();
  widgets::FreeCard::Options o;
  o.initialPosition = QPointF(row.x, row.y);
  o.initialSize = QSizeF(row.w, row.h);
  // Before the first layout the grid can come out negative, so the bounds stop at 0. resizeEvent
  // sets them again once the canvas has a size.
  o.bounds = {0, 0, std::max(0.0, g.gridWidth), std::max(0.0, g.gridHeight)};
  o.handleOnly = !deps_.state->editing();
  // Row positions leave out the margin: a card stored at 0, 0 is drawn at kCanvasMargin,
  // kCanvasMargin. toCanvasLocal subtracts the same margin.
  o.origin = QPointF(kCanvasMargin, kCanvasMargin);
  o.cursor = deps_.cursor;
  auto* shellWidget = static_cast<HomeCardShell*>(makeBody(row));
  slot.shell = shellWidget;
  // The card's content is a holder, so that a changed card gets a new shell in place.
  auto* holder = new QWidget;
  holder->setAttribute(Qt::WA_NoSystemBackground);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  holderLayout->addWidget(shellWidget);
  auto* card = new widgets::FreeCard(holder, o, this);
  card->setObjectName(QStringLiteral("homeCard_") + row.id);
  card->setAccessibleName(shellWidget->title());
  slot.card = card;
  // Lets eventFilter see moves and resizes, which the shadow and the least size depend on.
  card->installEventFilter(this);
  const QString id = row.id;
  const HomeSource source = sourceOf(row);
  QPointer<HomeCanvas> self(this);
  // Folder and desktop cards answer on release: by then a press taken by one of their icons has
  // been noted, and openCardMenu can leave it alone. Other cards have no such icons and answer on
  // the press.
  if (isFolderSource(source)) {
    connect(card, &widgets::FreeCard::secondaryTapUp, this, [this, id](QPointF pos) { openCardMenu(id, pos); });
  } else {
    connect(card, &widgets::FreeCard::secondaryTapDown, this, [this, id](QPointF pos) { openCardMenu(id, pos); });
  }
  // A grabbed card goes to the top at once, before anything is written. Its badge is hidden
  // through moving_ until persistGeometry has finished its writes.
  connect(card, &widgets::FreeCard::interactStart, this, [this, id] {
    deps_.state->setTopCardId(id);
    moving_ = id;
    updateBadges();
  });
  connect(card, &widgets::FreeCard::geometryChanged, this,
          [this, id](QPointF pos, QSizeF size) { persistGeometry(id, pos, size); });
  // A child of the canvas and not of the card, so it can stick out over the card's edge. It
  // therefore has to be placed, raised and deleted separately.
  auto* b = new DeleteBadge(this, deps_.cursor);
  connect(b, &QAbstractButton::clicked, this, [this, id] { deleteCard(id); });
  slot.badge = b;
  // Qt keeps a child hidden when it is created after its parent was shown, so a card added later
  // needs this call.
  card->show();
  return slot;
}

// Brings the slots in line with the state's rows: new rows get a slot, known ones a new shell or
// an update in place, and slots without a row are removed. It can run at any time, as unchanged
// rows leave their card untouched.
void HomeCanvas::syncCards() {
  const auto& rows = deps_.state->cards();
  QSet<QString> live;
  for (const auto& row : rows) {
    live.insert(row.id);
    auto it = slots_.find(row.id);
    if (it == slots_.end()) {
      slots_.insert(row.id, makeSlot(row));
      continue;
    }
    // Position and size stay as the card has them; what it shows follows the row.
    const db::HomeCard& old = it->row;
    // Fields that decide what the card contains; a change in one needs a new shell. Geometry is
    // left out on purpose: a finished drag that comes back as a changed row does not rebuild the
    // card under the pointer.
    const bool contentChanged = old.source != row.source || old.title != row.title || old.target != row.target ||
                                old.categoryId != row.categoryId || old.groupId != row.groupId ||
                                old.limitCount != row.limitCount;
    // A folder card whose sortDesc alone changed keeps its shell and gets setSort below; a
    // document card with the same change gets a new shell.
    const bool viewChanged = old.sortBy != row.sortBy || old.sortDesc != row.sortDesc || old.iconSize != row.iconSize;
    // old refers to this very row, so both comparisons have to be done before it is overwritten.
    it->row = row;
    // A folder grid takes a new sort or icon size in place: it keeps painting its
    // listing and its selection.
    FolderIconGrid* shown = !contentChanged && viewChanged && isFolderSource(sourceOf(row)) ? folderGrid(row.id)
                                                                                            : nullptr;
    if (shown) {
      shown->setSort(row.sortBy, row.sortDesc);
      shown->setIconEdge(homeIconSizePx(homeIconSizeFromId(row.iconSize)));
    }
    const bool updatedInPlace = shown != nullptr;
    // Also reached by a folder card with a view change but no grid to update.
    if ((contentChanged || (viewChanged && !updatedInPlace)) && it->card) {
      // A new shell in the same card: the card keeps its geometry.
      QWidget* holder = it->card->content();
      auto* fresh = static_cast<HomeCardShell*>(makeBody(row));
      if (it->shell) {
        holder->layout()->removeWidget(it->shell);
        // Deletion waits for the event loop and removeWidget does not hide the widget, so without
        // this the old shell could still show beside the new one.
        it->shell->hide();
        it->shell->deleteLater();
      }
      holder->layout()->addWidget(fresh);
      it->shell = fresh;
      it->card->setAccessibleName(fresh->title());
    }
  }
  // Second pass, for rows that are gone. erase answers the next entry, so the iterator is advanced
  // by hand just for the entries that stay.
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (live.contains(it.key())) {
      ++it;
      continue;
    }
    if (it->card) it->card->deleteLater();
    // The badge is not a child of the card and would otherwise stay on the canvas.
    if (it->badge) it->badge->deleteLater();
    it = slots_.erase(it);
  }
  // New cards start on top of the others, whatever their place in the rows. This puts the stack in
  // order and also places the badges.
  restack();
  updateGeometry();
  update();
}

// Raises the cards one by one, so the last one raised ends on top. With rows A, B, C and A as the
// top card the calls are B, C, A.
void HomeCanvas::restack() {
  const auto& rows = deps_.state->cards();
  const auto& top = deps_.state->topCardId();
  QList<QString> order;
  for (const auto& r : rows)
    if (!top || r.id != *top) order << r.id;
  // The top id may name a card that has been deleted; it is then passed over.
  if (top && slots_.contains(*top)) order << *top;
  for (const QString& id : order)
    if (auto c = slots_.value(id).card) c->raise();
  // Raising the cards has covered the badges, so they are raised again after them.
  updateBadges();
}

void HomeCanvas::updateBadges() {
  const bool editing = deps_.state->editing();
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (!it->badge || !it->card) continue;
    // While nothing is moving, moving_ is empty and differs from every key, so all badges show in
    // edit mode.
    const bool show = editing && moving_ != it.key();
    it->badge->setVisible(show);
    if (!show) continue;
    // The badge sits on the card's top-right corner as the card is drawn now.
    const QPointF pos = it->card->position();
    const QPointF b = deleteBadgePosition(pos.x(), pos.y(), it->card->cardSize().width());
    // Widgets sit on whole pixels while card positions are fractional.
    it->badge->move(qRound(b.x()), qRound(b.y()));
    it->badge->raise();
  }
}

// Switches the existing cards in place: in edit mode the whole card can be dragged, outside it
// just the handles. The grids follow through their own connection in makeFolderGrid.
void HomeCanvas::applyEditing(bool on) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->card) it->card->setHandleOnly(!on);
    if (it->shell) it->shell->setEditing(on);
  }
  updateBadges();
}

void HomeCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const CanvasGrid g = grid();
  for (auto it = slots_.begin(); it != slots_.end(); ++it)
    if (it->card) it->card->setBounds({0, 0, std::max(0.0, g.gridWidth), std::max(0.0, g.gridHeight)});
  // The first resize with a usable width is what starts the seeding check.
  scheduleSeed();
}

// Starts the check for a default board once per database. It waits for a usable width because the
// seed is laid out from the grid's size.
void HomeCanvas::scheduleSeed() {
  if (seedScheduled_ || grid().usableWidth <= 0) return;
  // Set before the timer fires, so the several resizes of a first layout queue a single check.
  seedScheduled_ = true;
  QPointer<HomeCanvas> self(this);
  QTimer::singleShot(0, this, [self] {
    // With no database open there is nothing to seed. daoChanged clears the flag and schedules the
    // check again when one arrives.
    if (!self || !self->deps_.state->dao()) return;
    // Measured now and not when scheduled, as the layout may have gone on in between.
    const CanvasGrid gg = self->grid();
    futures::whenDone(HomeSeed::ensureSeeded(*self->deps_.state->dao(), self->deps_.prefs, gg.gridWidth, gg.gridHeight),
                      [](QFuture<void> f) {
                        try {
                          // Rethrows the failure held by the future; without this call a failed
                          // seeding would go unnoticed.
                          futures::takeResult(f);
                        } catch (...) {
                          homeConsoleLogError(QStringLiteral("[HomeSeed] seed 失败: "), std::current_exception());
                        }
                      });
  });
}

// The space needed to reach the far edge of each card plus the margin: a card at x 300 and 200
// wide asks for 500 plus the margin. An empty board asks for nothing.
QSize HomeCanvas::minimumSizeHint() const {
  const int margin = static_cast<int>(kCanvasMargin);
  QSize extent(0, 0);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    // isHidden is true only for a card hidden itself, so the hint is also right while the canvas
    // has not been shown yet. isVisible would skip every card then.
    if (!it->card || it->card->isHidden()) continue;
    const QRect r = it->card->geometry();
    extent = extent.expandedTo(QSize(r.x() + r.width() + margin, r.y() + r.height() + margin));
  }
  return extent;
}

bool HomeCanvas::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && qobject_cast<widgets::FreeCard*>(watched)) {
    auto* card = static_cast<widgets::FreeCard*>(watched);
    updateGeometry();  // the board's least size follows its cards
    // The shadow follows: repaint the card's old and new surroundings only.
    QRect now = card->geometry().adjusted(-kShadowPad, -kShadowPad, kShadowPad, kShadowPad);
    QRect before = now;
    if (event->type() == QEvent::Move) {
      const auto* m = static_cast<QMoveEvent*>(event);
      // Shifts the new area back to the old place: after a move from x 100 to x 110 the difference
      // is -10.
      before.translate(m->oldPos() - m->pos());
    } else {
      const auto* r = static_cast<QResizeEvent*>(event);
      // The top-left corner is kept here; a resize that also moves the card sends its own move
      // event.
      before.setSize(r->oldSize() + QSize(2 * kShadowPad, 2 * kShadowPad));
    }
    update(QRegion(now) + QRegion(before));
  }
  // The base answers false, so the card still handles the event.
  return QWidget::eventFilter(watched, event);
}

void HomeCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const bool dark = homeIsDark(this);
  const HomeColors c = HomeColors::of(dark);
  p.fillRect(event->rect(), c.page);
  if (emptyHintShown()) {
    const widgets::AppTheme& theme = widgets::themeOf(this);
    p.setFont(widgets::AppTextStyle::body(theme, c.quieter).font(theme));
    p.setPen(c.quieter);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("右键添加卡片，开始自定义首页"));
    // The hint is shown for an empty board only, so there are no shadows to draw.
    return;
  }
  const qreal dpr = devicePixelRatioF();
  // The pixmap is kept between paints and made again when the pixel ratio changes, as when the
  // window goes to another screen.
  if (shadow_.isNull() || shadowDpr_ != dpr) {
    shadow_ = makeShadow(dpr);
    shadowDpr_ = dpr;
  }
  // 16 + 14 = 30 px for each border. Of the 80 px pixmap this leaves 20 in the middle to stretch,
  // and the corners, with the radius of 10, keep their shape.
  const int m = kShadowPad + 14;  // the nine-slice keeps a stretchable middle
  // Painted on the canvas, beneath all its child widgets, so a card's shadow does not fall on a
  // card it overlaps.
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (!it->card || !it->card->isVisible()) continue;
    const QRect r = it->card->geometry().adjusted(-kShadowPad, -kShadowPad, kShadowPad, kShadowPad);
    if (!r.intersects(event->rect())) continue;
    qDrawBorderPixmap(&p, r, QMargins(m, m, m, m), shadow_);
  }
}

// Handles a right press that reaches the canvas itself, as one on the blank area does.
void HomeCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    openBlankMenu(event->globalPosition());
    return event->accept();
  }
  QWidget::mousePressEvent(event);
}

// Turns a screen point into the coordinates of the rows' x and y. A canvas without a size answers
// 0, 0.
QPointF HomeCanvas::toCanvasLocal(QPointF screenPos) const {
  if (width() <= 0 || height() <= 0) return {0, 0};
  return mapFromGlobal(screenPos) - QPointF(kCanvasMargin, kCanvasMargin);
}

void HomeCanvas::openBlankMenu(QPointF screenPos) {
  if (!deps_.popups) return;
  QPointer<HomeCanvas> self(this);
  // The popup is placed in window coordinates; the screen point is kept as well, so a card added
  // from the menu can go where the click was.
  const QPointF windowPos = window()->mapFromGlobal(screenPos);
  showHomeBlankMenu(windowPos, this, *deps_.popups) | futures::then(this, [self, screenPos](const QVariant& v) {
    // A null value means that the menu was closed without a choice.
    if (self && !v.isNull()) self->applyBlankChoice(v.toString(), screenPos);
  });
}

void HomeCanvas::applyBlankChoice(const QString& value, QPointF screenPos) {
  HomeState* s = deps_.state;
  if (value == QLatin1String("add_card")) {
    // Posts the request instead of opening the editor, so this and the top bar's button share
    // consumeAddRequest.
    s->setAddRequest(HomeAddRequest{toCanvasLocal(screenPos)});
  } else if (value == QLatin1String("edit_home")) {
    s->setEditing(true);
  } else if (value == QLatin1String("restore_default")) {
    QPointer<HomeCanvas> self(this);
    confirmRestoreDefaultLayout(this) | futures::then(this, [self](bool ok) {
      // The database is asked for again, as the user may have logged out while the confirmation
      // was open.
      if (!ok || !self || !self->deps_.state->dao()) return;
      const CanvasGrid g = self->grid();
      futures::whenDone(HomeSeed::restoreDefault(*self->deps_.state->dao(), self->deps_.prefs, g.gridWidth,
                                                 g.gridHeight),
                        [](QFuture<void> f) {
                          try {
                            futures::takeResult(f);
                          } catch (...) {
                            homeConsoleLogError(QStringLiteral("[HomeCanvas] 恢复默认布局失败: "),
                                                std::current_exception());
                          }
                        });
    });
  }
}

// Opens the menu that fits the card: the system's folder menu for folder and desktop cards, the
// page's own popup for the others.
void HomeCanvas::openCardMenu(const QString& cardId, QPointF screenPos) {
  // A right click an icon of a folder grid took already is not the card's.
  if (deps_.state->takeIfSameRightClick(screenPos)) return;
  // Menus know a card by its id. If the row has been deleted meanwhile, there is nothing to open.
  const auto row = deps_.state->card(cardId);
  if (!row) return;
  const HomeSource source = sourceOf(*row);
  if (isFolderSource(source)) return openFolderCardNativeMenu(*row);
  if (!deps_.popups) return;
  QPointer<HomeCanvas> self(this);
  showHomeCardMenu(window()->mapFromGlobal(screenPos), this, source != HomeSource::tools, *deps_.popups)
      | futures::then(this, [self, cardId, screenPos](const QVariant& v) {
        if (self && !v.isNull()) self->applyCardChoice(cardId, v.toString(), screenPos);
      });
}

void HomeCanvas::applyCardChoice(const QString& cardId, const QString& value, QPointF screenPos) {
  if (value == QLatin1String("add_card")) deps_.state->setAddRequest(HomeAddRequest{toCanvasLocal(screenPos)});
  else if (value == QLatin1String("edit_card")) editCard(cardId);
  else if (value == QLatin1String("delete_card")) deleteCard(cardId);
}

void HomeCanvas::openSortMenu(const QString& cardId, QWidget* anchor) {
  const auto row = deps_.state->card(cardId);
  if (!row || !deps_.popups) return;
  // The order last applied, shared with the callback, which can be called more than once. The row
  // fetched above stays as it was when the menu opened and cannot serve for this.
  auto last = std::make_shared<std::pair<QString, bool>>(row->sortBy, row->sortDesc);
  QPointer<HomeCanvas> self(this);
  showHomeSortMenu(
      anchor,
      [self, cardId, last](const QString& field, bool desc) {
        // Picking the order in force again does nothing. For a folder card a repeated write would
        // also clear the icon positions.
        if (!self || (last->first == field && last->second == desc)) return;
        *last = {field, desc};
        self->applySort(cardId, field, desc);
      },
      *deps_.popups, row->sortBy, row->sortDesc, sourceOf(*row));
}

namespace {

// For writes whose success needs no follow-up here. The prefix says in the log which action
// failed.
template <class T>
void logOnFailure(QFuture<T> f, const QString& prefix) {
  futures::whenDone(f, [prefix](QFuture<T> done) {
    try {
      futures::takeResult(done);
    } catch (...) {
      homeConsoleLogError(prefix, std::current_exception());
    }
  });
}

// A card write of the editor: a filter deleted meanwhile (nothing written) is told to the
// user as a toast over the canvas, as the other dialogs tell theirs; any other failure is
// logged with `prefix`.
template <class T>
void reportEditorWrite(QFuture<T> f, const QString& prefix, QPointer<QWidget> canvas) {
  futures::whenDone(f, [prefix, canvas](QFuture<T> done) {
    try {
      futures::takeResult(done);
    } catch (const HomeFilterGone& e) {
      homeConsoleLog(prefix + QString::fromUtf8(e.what()));
      // The write can finish after the canvas is gone; the message is then just logged.
      if (canvas) widgets::showCenterToast(canvas, QString::fromUtf8(e.what()));
    } catch (...) {
      homeConsoleLogError(prefix, std::current_exception());
    }
  });
}

}  // namespace

// Stores a card's order. Folder and desktop cards also lose their saved icon positions, since
// icons held at those places would hide the new order.
void HomeCanvas::applySort(const QString& cardId, const QString& field, bool descending) {
  auto dao = deps_.state->dao();
  const auto row = deps_.state->card(cardId);
  if (!dao || !row) return;
  HomeCardChanges ch;
  ch.sortBy = field;
  ch.sortDesc = descending;
  const bool folder = isFolderSource(sourceOf(*row));
  const QString prefix = QStringLiteral("[HomeCanvas] 排序落库失败: ");
  auto f = dao->updateCard(cardId, ch);
  if (!folder) return logOnFailure(f, prefix);
  // The icon grid lays its items out again in the new order.
  futures::whenDone(f, [dao, cardId, prefix](QFuture<void> done) {
    try {
      futures::takeResult(done);
    } catch (...) {
      return homeConsoleLogError(prefix, std::current_exception());
    }
    logOnFailure(dao->clearItemPositions(cardId), prefix);
  });
}

// Does nothing when the card shows no grid or no database is open.
void HomeCanvas::refreshFolder(const QString& cardId) {
  FolderIconGrid* shown = folderGrid(cardId);
  if (!deps_.state->dao() || !shown) return;
  // A listing that fails prunes nothing: the folder would be taken for empty and every
  // saved position of the card dropped.
  (void)shown->refresh(true);
}

// Deletes the row only. The card and its badge go when syncCards no longer finds the id in the
// state.
void HomeCanvas::deleteCard(const QString& cardId) {
  if (auto dao = deps_.state->dao()) logOnFailure(dao->deleteCard(cardId), QStringLiteral("[HomeCanvas] 删除卡片失败: "));
}

void HomeCanvas::editCard(const QString& cardId) {
  const auto row = deps_.state->card(cardId);
  if (!row) return;
  QPointer<HomeCanvas> self(this);
  // The editor starts from a copy of the row and writes nothing; the draft is stored below, and
  // syncCards then gives the card its new shell.
  showHomeCardEditorDialog(this, *deps_.state, *row, deps_.pickFolder)
      | futures::then(this, [self, cardId](std::optional<HomeCardDraft> d) {
        // An empty draft means cancelled.
        if (!d || !self || !self->deps_.state->dao()) return;
        HomeCardChanges ch;
        ch.source = homeSourceId(d->source);
        ch.categoryId = d->categoryId;
        ch.groupId = d->groupId;
        ch.target = d->target;
        // A cleared name is stored as the source's label, so the row does not end up without a
        // title.
        ch.title = d->title.isEmpty() ? homeSourceLabel(d->source) : d->title;
        ch.limitCount = d->limitCount;
        // The filter is checked in the write: one deleted by a pull while the editor was
        // open is not written.
        ch.checkFilter = true;
        reportEditorWrite(self->deps_.state->dao()->updateCard(cardId, ch), QStringLiteral("[HomeCanvas] 编辑卡片失败: "),
                          self.data());
      });
}

// Called with the card's new geometry. Stores it, then brings the card to the front, one after the
// other, and shows the badge again at the end of every path.
void HomeCanvas::persistGeometry(const QString& cardId, QPointF position, QSizeF size) {
  auto dao = deps_.state->dao();
  QPointer<HomeCanvas> self(this);
  auto finish = [self, cardId] {
    // Another card may have been grabbed while the writes ran. moving_ then names that one, and
    // its badge must stay hidden.
    if (self && self->moving_ == cardId) {
      self->moving_.reset();
      self->updateBadges();
    }
  };
  // Nothing can be stored without a database, but the badge still has to come back.
  if (!dao) return finish();
  auto step1 = dao->updateGeometry(cardId, position.x(), position.y(), size.width(), size.height());
  futures::whenDone(step1, [dao, cardId, finish](QFuture<void> done) {
    try {
      futures::takeResult(done);
    } catch (...) {
      homeConsoleLogError(QStringLiteral("[HomeCanvas] 几何落库失败: "), std::current_exception());
      // After a failed geometry write the stacking order is left alone as well.
      return finish();
    }
    futures::whenDone(dao->bringToFront(cardId), [finish](QFuture<void> d2) {
      try {
        futures::takeResult(d2);
      } catch (...) {
        homeConsoleLogError(QStringLiteral("[HomeCanvas] 几何落库失败: "), std::current_exception());
      }
      finish();
    });
  });
}

// Opens the editor for a posted request and inserts the card it answers. Each signal queues its
// own call, so a later one may find the request already taken.
void HomeCanvas::consumeAddRequest() {
  HomeState* s = deps_.state;
  const auto request = s->addRequest();
  if (!request) return;
  s->setAddRequest(std::nullopt);  // cleared before acting on it
  QPointer<HomeCanvas> self(this);
  showHomeCardEditorDialog(this, *s, std::nullopt, deps_.pickFolder)
      | futures::then(this, [self, request](std::optional<HomeCardDraft> d) {
        if (!d || !self || !self->deps_.state->dao()) return;
        // Uses the grid as it is when the editor closes, so a resize made while it was open
        // counts. The request's position is the clicked point, or unset when it was posted as
        // HomeAddRequest{}.
        const QPointF p = newCardPosition(request->position, self->grid());
        // The editor does not ask for an order, so a new card starts with the one that belongs to
        // its source.
        const HomeSortDefaults defaults = HomeSortDefaults::of(d->source);
        NewHomeCard card;
        card.limitCount = d->limitCount;
        card.sortBy = defaults.sortBy;
        card.sortDesc = defaults.sortDesc;
        card.source = homeSourceId(d->source);
        card.target = d->target;
        card.h = kNewCardHeight;
        card.w = kNewCardWidth;
        card.x = p.x();
        card.y = p.y();
        card.title = d->title.isEmpty() ? homeSourceLabel(d->source) : d->title;
        card.categoryId = d->categoryId;
        card.groupId = d->groupId;
        // As in editCard, the filter is checked within the write, because it may have been deleted
        // while the editor was open.
        card.checkFilter = true;
        reportEditorWrite(self->deps_.state->dao()->insertCard(card), QStringLiteral("[HomeCanvas] 添加卡片失败: "),
                          self.data());
      });
}

void HomeCanvas::consumeBlankMenuRequest() {
  const auto at = deps_.state->blankMenuRequest();
  if (!at) return;
  // Cleared first, as with add requests, so one request opens one menu.
  deps_.state->setBlankMenuRequest(std::nullopt);
  openBlankMenu(*at);
}

// Opens the system's menu for the card's folder, extended with the page's card actions and icon
// sizes. Without a folder path there is no menu.
void HomeCanvas::openFolderCardNativeMenu(const db::HomeCard& card) {
  if (!deps_.shellMenu) return;
  const QString path = homeCardFolderPath(card);
  if (path.isEmpty()) return;
  const FolderIconGrid* shown = folderGrid(card.id);
  // Taken before the menu opens, so that entries added by a menu command can be told from those
  // already there.
  const QSet<QString> before = shown ? shown->listedPaths() : QSet<QString>();
  shell::ShellMenuOptions o;
  o.folderCardMode = true;
  // These ids come back unchanged as the answer and must match the comparisons in
  // applyFolderMenuAnswer.
  o.customItems = {{QStringLiteral("card:add"), QStringLiteral("添加新卡片")},
                   {QStringLiteral("card:edit"), QStringLiteral("编辑卡片")},
                   {QStringLiteral("card:delete"), QStringLiteral("删除卡片")}};
  for (HomeIconSize s : {HomeIconSize::large, HomeIconSize::medium, HomeIconSize::small})
    o.viewItems.push_back({homeIconSizeId(s), homeIconSizeLabel(s)});
  o.viewCurrentId = homeIconSizeId(homeIconSizeFromId(card.iconSize));
  QPointer<HomeCanvas> self(this);
  const QString id = card.id;
  deps_.shellMenu->show(path, o) | futures::then(this, [self, id, before](std::optional<QString> answer) {
    if (self) self->applyFolderMenuAnswer(id, answer, before);
  });
}

// Carries out what the folder menu answered: a failure to open, a new folder, one of the card
// actions or an icon size. Any other answer is taken as a command that may have added a file.
void HomeCanvas::applyFolderMenuAnswer(const QString& cardId, const std::optional<QString>& answer,
                                       const QSet<QString>& before) {
  if (!answer) return;
  // The card may have been deleted while the menu was open.
  const auto row = deps_.state->card(cardId);
  if (!row) return;
  const QString& a = *answer;
  if (a == QLatin1String(menu_wire::kAnswerOpenFailed)) {
    // 用文件管理器打开 started nothing; the host has logged why.
    QWidget* context = folderGrid(cardId);
    widgets::showCenterToast(context ? context : this, QString::fromUtf8(texts::kCannotOpen).arg(shownTitle(*row)));
  } else if (a == QLatin1String(menu_wire::kAnswerNewFolder)) {
    // The card's grid makes it, lists it and starts its rename.
    if (FolderIconGrid* shown = folderGrid(cardId)) (void)shown->createNewFolder();
  } else if (a == QLatin1String("card:add")) {
    // Carries no position, unlike the popup menus, which pass the clicked point.
    deps_.state->setAddRequest(HomeAddRequest{});
  } else if (a == QLatin1String("card:edit")) {
    editCard(cardId);
  } else if (a == QLatin1String("card:delete")) {
    deleteCard(cardId);
  } else if (a.startsWith(QLatin1String(menu_wire::kAnswerViewPrefix))) {
    if (auto dao = deps_.state->dao()) {
      const HomeIconSize oldSize = homeIconSizeFromId(row->iconSize);
      // What follows the prefix is the id that openFolderCardNativeMenu put into viewItems.
      const HomeIconSize newSize = homeIconSizeFromId(a.mid(qsizetype(std::strlen(menu_wire::kAnswerViewPrefix))));
      HomeCardChanges ch;
      ch.iconSize = homeIconSizeId(newSize);
      auto f = dao->updateCard(cardId, ch);
      const QString prefix = QStringLiteral("[HomeCanvas] 切换图标大小失败: ");
      // Picking the current size again is still written, but the icons keep their saved places.
      if (oldSize == newSize) return logOnFailure(f, prefix);
      // Positions saved on the old size's cells would sit between the new cells and
      // overlap: the grid lays the icons out again.
      futures::whenDone(f, [dao, cardId, prefix](QFuture<void> done) {
        try {
          futures::takeResult(done);
        } catch (...) {
          return homeConsoleLogError(prefix, std::current_exception());
        }
        logOnFailure(dao->clearItemPositions(cardId), prefix);
      });
    }
  } else {
    selectRenameNewlyAdded(cardId, before);
  }
}

void HomeCanvas::selectRenameNewlyAdded(const QString& cardId, QSet<QString> before) {
  // The menu's entry may have added something (a new file from a template): the grid
  // lists the folder again and renames a single new entry in place.
  if (FolderIconGrid* shown = folderGrid(cardId)) (void)shown->refreshAndRenameNewEntry(std::move(before));
}

}  // namespace app::home
