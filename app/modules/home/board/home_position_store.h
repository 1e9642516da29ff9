#pragma once
// The saved icon positions of the folder cards, kept in the home store's item rows.
// Follows the page's access object across database switches. Each card a grid shows is
// watched while held (retain/release), so a change of its rows from anywhere (a drag
// saved, a sort or icon size that clears them, a card deleted) reaches the grid.

#include "app/modules/home/folder/folder_services.h"

#include "app/core/database/app_database.h"

#include <QHash>
#include <QObject>

namespace app::home {

class HomeState;

class HomePositionStore : public FolderPositionStore {
  Q_OBJECT
 public:
  explicit HomePositionStore(HomeState& state, QObject* parent = nullptr);
  ~HomePositionStore() override;

  QFuture<SavedPositions> itemPositions(const QString& cardId) override;
  QFuture<void> saveItemPositions(const QString& cardId, const SavedPositions& positions) override;
  QFuture<void> deleteItemPosition(const QString& cardId, const QString& itemKey) override;
  QFuture<int> pruneItemPositions(const QString& cardId, const QSet<QString>& keep) override;

  // Watches the card's rows while at least one holder has it.
  void retain(const QString& cardId);
  void release(const QString& cardId);
  bool watching(const QString& cardId) const { return watches_.contains(cardId); }

 private:
  struct Watch {
    int holders = 0;
    db::WatchHandle handle;
    std::optional<SavedPositions> last;
  };
  void startWatch(const QString& cardId, Watch& watch);
  void rewatchAll();

  HomeState& state_;
  QHash<QString, std::shared_ptr<Watch>> watches_;
};

}  // namespace app::home
