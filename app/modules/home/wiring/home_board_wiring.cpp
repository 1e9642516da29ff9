/*
 * Connects the home board to folder icon grids and the top bar by handing the page owner a set of
 * hooks. A hook call lands in a private maker or in a lookup of the grids made so far, which are
 * kept as weak pointers because their parent widgets own them. Signals of the home state travel
 * the other way: edit mode reaches the grids and the bar, and a rename request reaches the grid
 * that shows the file's folder.
 */
#include "app/modules/home/wiring/home_board_wiring.h"

#include "app/modules/home/board/home_page_owner.h"
#include "app/modules/home/data/home_types.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/folder/folder_item.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/home/topbar/home_top_bar.h"
#include "app/modules/home/wiring/home_position_store.h"
#include "common/futures.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace app::home {

namespace futures = vorlenta::futures;

QString homeCardFolderPath(const db::HomeCard& card) {
  return resolveFolderPath(homeSourceFromId(card.source) == HomeSource::desktop, card.target);
}

HomeBoardWiring::HomeBoardWiring(HomeState& state, HomeBoardWiringServices services, QObject* parent)
    : QObject(parent), state_(state), services_(std::move(services)), store_(new HomePositionStore(state, this)) {
  QPointer<HomeState> s(&state_);
  // Replaces whatever gate the caller passed in. It is set here, before a grid can be made,
  // because makeGrid hands services_.shell to each one.
  services_.shell.rightClickTaken = [s](QPointF globalPos) {
    if (s) s->consumeRightClick(globalPos);
  };
  connect(&state_, &HomeState::folderRenameRequested, this, &HomeBoardWiring::takeRenameRequest);
}

HomeBoardWiring::~HomeBoardWiring() = default;

HomeBoardHooks HomeBoardWiring::hooks() {
  QPointer<HomeBoardWiring> self(this);
  HomeBoardHooks h;
  h.folderGrid = [self](const db::HomeCard& card, QWidget* parent) -> QWidget* {
    return self ? self->makeGrid(card, parent) : nullptr;
  };
  h.updateFolderGrid = [self](const db::HomeCard& card) {
    // False tells the board that no living grid took the new settings. Only sort and icon size are
    // applied here; the folder path is fixed when the grid is made.
    FolderIconGrid* g = self ? self->grid(card.id) : nullptr;
    if (!g) return false;
    g->setSort(card.sortBy, card.sortDesc);
    g->setIconEdge(homeIconSizePx(homeIconSizeFromId(card.iconSize)));
    return true;
  };
  h.topBar = [self](HomeState& state, QWidget* parent) -> QWidget* {
    return self ? self->makeTopBar(state, parent) : nullptr;
  };
  h.folderPath = [](const db::HomeCard& card) { return homeCardFolderPath(card); };
  h.refreshListing = [self](const QString& cardId) -> QFuture<QSet<QString>> {
    if (!self) {
      auto p = futures::makePromise<QSet<QString>>();
      futures::rejectWith(p, std::runtime_error("the home board is gone"));
      return p->future();
    }
    return self->refreshListing(cardId);
  };
  h.listingPaths = [self](const QString& cardId) {
    FolderIconGrid* g = self ? self->grid(cardId) : nullptr;
    return g ? g->listedPaths() : QSet<QString>();
  };
  return h;
}

FolderIconGrid* HomeBoardWiring::grid(const QString& cardId) const {
  // Searched from the newest end, because a card's old grid can still be alive when its
  // replacement has been made.
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it)
    if (*it && (*it)->cardId() == cardId) return it->data();
  return nullptr;
}

QWidget* HomeBoardWiring::makeGrid(const db::HomeCard& card, QWidget* parent) {
  const QString cardId = card.id;
  auto* grid = new FolderIconGrid(homeCardFolderPath(card), cardId, store_, services_.shell, parent);
  grid->setSort(card.sortBy, card.sortDesc);
  grid->setIconEdge(homeIconSizePx(homeIconSizeFromId(card.iconSize)));
  // Edit mode: nothing in the grid reacts and it does not scroll.
  grid->setInteractive(!state_.editing());
  // The grid is the connection's context, so the connection ends with it and the raw pointer in
  // the lambda is not used after that.
  connect(&state_, &HomeState::editingChanged, grid, [grid](bool on) { grid->setInteractive(!on); });
  // Paired with the release in the destroyed handler, once per grid: two grids of one card hold
  // two retains, and the first to go leaves one.
  store_->retain(cardId);
  grids_.push_back(grid);
  connect(grid, &QObject::destroyed, this, [this, cardId] {
    store_->release(cardId);
    // QPointers are already null when destroyed is emitted, so this drops the dying grid's entry.
    // The card id is captured by value, as the grid can no longer be asked for it.
    std::erase_if(grids_, [](const QPointer<FolderIconGrid>& g) { return g.isNull(); });
  });
  return grid;
}

QWidget* HomeBoardWiring::makeTopBar(HomeState& state, QWidget* parent) {
  TopBarServices s;
  s.config = services_.config;
  s.openUrl = services_.openUrl;
  s.clock = &state.clock();
  s.animations = services_.animations;
  auto* bar = new HomeTopBar(std::move(s), parent);
  bar->setEditing(state.editing());
  QPointer<HomeState> st(&state);
  // The state stays the one source of edit mode: the bar only asks for a change and shows it when
  // the state signals back.
  connect(&state, &HomeState::editingChanged, bar, &HomeTopBar::setEditing);
  connect(bar, &HomeTopBar::editingToggleRequested, &state, &HomeState::setEditing);
  connect(bar, &HomeTopBar::addCardRequested, &state, [st] {
    if (st) st->setAddRequest(HomeAddRequest{});
  });
  connect(bar, &HomeTopBar::blankMenuRequested, &state, [st](QPointF globalPos) {
    if (st) st->setBlankMenuRequest(globalPos);
  });
  return bar;
}

QFuture<QSet<QString>> HomeBoardWiring::refreshListing(const QString& cardId) {
  auto p = futures::makePromise<QSet<QString>>();
  QPointer<FolderIconGrid> g(grid(cardId));
  if (!g) {
    futures::rejectWith(p, std::runtime_error("the card shows no folder"));
    return p->future();
  }
  // The grid can be deleted while the refresh runs, so it is held weakly and checked again when
  // the refresh is done.
  futures::whenDone(g->refresh(false), [p, g](QFuture<void>) {
    // A listing that failed answers no paths: the caller would take the folder for
    // empty and drop every saved position of the card.
    if (!g || !g->listing()) return futures::rejectWith(p, std::runtime_error("the folder was not listed"));
    const FolderListing& listing = *g->listing();
    if (listing.error) return futures::rejectWith(p, std::runtime_error(listing.error->toStdString()));
    QSet<QString> paths;
    for (const FolderItem& item : listing.items) paths.insert(item.path);
    futures::resolve(p, std::move(paths));
  });
  return p->future();
}

void HomeBoardWiring::takeRenameRequest() {
  const std::optional<QString> path = state_.folderRenameRequest();
  if (!path || path->isEmpty()) return;
  // Cleared before a grid is looked for, so a request is taken once and is dropped when no grid
  // shows the folder.
  state_.setFolderRenameRequest(std::nullopt);  // taken
  // Both sides are cleaned before comparing: D:/work/a.txt gives D:/work, which also matches a
  // grid opened on D:/work/.
  const QString folder = QDir::cleanPath(QFileInfo(*path).absolutePath());
  // The newest grid of that folder renames it (two cards may show one folder).
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) {
    if (*it && QDir::cleanPath((*it)->folderPath()) == folder) {
      (*it)->requestRename(*path);
      return;
    }
  }
}

HomeBoardWiring* installHomeBoardHooks(HomePageOwner& owner, HomeBoardWiringServices services) {
  auto* wiring = new HomeBoardWiring(owner.state(), std::move(services), &owner);
  owner.setHooks(wiring->hooks());
  return wiring;
}

}  // namespace app::home
