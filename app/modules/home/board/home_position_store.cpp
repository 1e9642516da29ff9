/*
 * Reads and writes icon positions through whichever access object the home state holds at the
 * moment of the call. Beside these single calls it keeps one counted watch per card, from the
 * first retain to the last release. A watch compares each answer with the one before and emits
 * itemPositionsChanged on a difference; the signal carries the card id alone, so a listener
 * fetches the positions through itemPositions.
 */
#include "app/modules/home/board/home_position_store.h"

#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/state/home_state.h"
#include "common/futures.h"

#include <stdexcept>

namespace app::home {

namespace futures = vorlenta::futures;

namespace {

template <class T>
QFuture<T> noDatabase() {
  // The future is already rejected when returned, so callers meet a missing database on the same
  // path as a failed query.
  auto p = futures::makePromise<T>();
  futures::rejectWith(p, std::runtime_error("no home database"));
  return p->future();
}

// Only key and point survive, so a change in another column of a row does not count as a change
// when startWatch compares.
SavedPositions positionsOf(const std::vector<db::HomeCardItem>& rows) {
  SavedPositions out;
  for (const db::HomeCardItem& row : rows) out.insert(row.itemKey, QPointF(row.x, row.y));
  return out;
}

}  // namespace

HomePositionStore::HomePositionStore(HomeState& state, QObject* parent)
    : FolderPositionStore(parent), state_(state) {
  connect(&state_, &HomeState::daoChanged, this, &HomePositionStore::rewatchAll);
}

HomePositionStore::~HomePositionStore() = default;

QFuture<SavedPositions> HomePositionStore::itemPositions(const QString& cardId) {
  const auto dao = state_.dao();
  if (!dao) return noDatabase<SavedPositions>();
  auto p = futures::makePromise<SavedPositions>();
  futures::whenDone(dao->getItems(cardId), [p](QFuture<std::vector<db::HomeCardItem>> done) {
    try {
      futures::resolve(p, positionsOf(futures::takeResult(done)));
    } catch (...) {
      // Passes the query's failure on; without it the caller's future would never finish.
      futures::reject(p, std::current_exception());
    }
  });
  return p->future();
}

QFuture<void> HomePositionStore::saveItemPositions(const QString& cardId, const SavedPositions& positions) {
  const auto dao = state_.dao();
  if (!dao) return noDatabase<void>();
  return dao->saveItemPositions(cardId, positions);
}

QFuture<void> HomePositionStore::deleteItemPosition(const QString& cardId, const QString& itemKey) {
  const auto dao = state_.dao();
  if (!dao) return noDatabase<void>();
  return dao->deleteItem(cardId, itemKey);
}

QFuture<int> HomePositionStore::pruneItemPositions(const QString& cardId, const QSet<QString>& keep) {
  const auto dao = state_.dao();
  if (!dao) return noDatabase<int>();
  auto p = futures::makePromise<int>();
  futures::whenDone(dao->pruneItems(cardId, keep), [p](QFuture<int64_t> done) {
    try {
      futures::resolve(p, int(futures::takeResult(done)));
    } catch (...) {
      futures::reject(p, std::current_exception());
    }
  });
  return p->future();
}

void HomePositionStore::retain(const QString& cardId) {
  auto& watch = watches_[cardId];
  if (!watch) {
    // `watch` refers to the map's own slot, so the object is already in watches_ when startWatch
    // looks it up there for its weak pointer.
    watch = std::make_shared<Watch>();
    startWatch(cardId, *watch);
  }
  ++watch->holders;
}

void HomePositionStore::release(const QString& cardId) {
  auto it = watches_.find(cardId);
  if (it == watches_.end()) return;
  // With two holders the first release leaves 1 and the watch runs on; the second reaches 0 and
  // ends it.
  if (--(*it)->holders > 0) return;
  (*it)->handle.cancel();
  watches_.erase(it);
}

void HomePositionStore::startWatch(const QString& cardId, Watch& watch) {
  // Forgetting the last answer makes the next one count as a change, even if its rows are equal.
  watch.last.reset();
  const auto dao = state_.dao();
  if (!dao) {
    // The entry stays in the map without a running query, so rewatchAll can start it once a
    // database is bound.
    watch.handle = {};
    return;
  }
  // The table's every change runs the query again; only a change of this card's rows
  // is announced (the first answer too: a write may have landed after the grid's read).
  std::weak_ptr<Watch> weak = watches_.value(cardId);
  // The weak pointer keeps this callback from prolonging a released watch: an answer that comes
  // after the release finds nothing and stops.
  watch.handle = dao->watchItems(cardId, this, [this, cardId, weak](const std::vector<db::HomeCardItem>& rows) {
    auto w = weak.lock();
    if (!w) return;
    SavedPositions now = positionsOf(rows);
    if (w->last && *w->last == now) return;
    // Stored before the signal, so an answer arriving while a slot runs is compared with the rows
    // just announced.
    w->last = std::move(now);
    emit itemPositionsChanged(cardId);
  });
}

void HomePositionStore::rewatchAll() {
  // Each new watch announces its first answer: the rows of the new database.
  for (auto it = watches_.begin(); it != watches_.end(); ++it) startWatch(it.key(), **it);
}

}  // namespace app::home
