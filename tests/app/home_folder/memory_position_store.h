/*
 * Answers icon position calls from a map keyed by card id. Each call goes through answer(), which
 * tests `failing` before running the body, so a failed call leaves the rows and counters as they
 * were and emits nothing. Otherwise the body changes `rows` and emits itemPositionsChanged before
 * the future is returned, so directly connected listeners run inside the call.
 */
#pragma once
// Saved icon positions kept in memory, for the folder card tests: answers at once,
// counts the writes, and fails every operation while `failing` is set.
#include <QHash>
#include <stdexcept>

#include "app/modules/home/folder/folder_services.h"
#include "common/futures.h"

namespace testhome {

class MemoryPositionStore : public app::home::FolderPositionStore {
 public:
  QHash<QString, app::home::SavedPositions> rows;
  int saves = 0;
  int deletes = 0;
  bool failing = false;

  QFuture<app::home::SavedPositions> itemPositions(const QString& cardId) override {
    return answer<app::home::SavedPositions>([&] { return rows.value(cardId); });
  }
  QFuture<void> saveItemPositions(const QString& cardId, const app::home::SavedPositions& positions) override {
    return answer<void>([&] {
      // An empty save is neither counted nor signalled; any other merges into the card's row, so
      // saved keys it does not name stay.
      if (positions.isEmpty()) return;
      ++saves;
      for (auto it = positions.begin(); it != positions.end(); ++it) rows[cardId].insert(it.key(), it.value());
      emit itemPositionsChanged(cardId);
    });
  }
  QFuture<void> deleteItemPosition(const QString& cardId, const QString& key) override {
    return answer<void>([&] {
      // Counted and signalled even when the key was not saved.
      ++deletes;
      rows[cardId].remove(key);
      emit itemPositionsChanged(cardId);
    });
  }
  QFuture<int> pruneItemPositions(const QString& cardId, const QSet<QString>& keep) override {
    return answer<int>([&] {
      int n = 0;
      auto& r = rows[cardId];
      for (auto it = r.begin(); it != r.end();) {
        if (keep.contains(it.key())) {
          ++it;
        } else {
          it = r.erase(it);
          ++n;
        }
      }
      // With a and b saved and only a in `keep`, b goes, n is 1 and one signal is sent; `deletes`
      // stays unchanged.
      if (n) emit itemPositionsChanged(cardId);
      return n;
    });
  }

 private:
  template <class T, class Fn>
  QFuture<T> answer(Fn&& fn) {
    return vorlenta::futures::settledFuture<T>([&]() -> T {
      if (failing) throw std::runtime_error("database is locked");
      return fn();
    });
  }
};

}  // namespace testhome
