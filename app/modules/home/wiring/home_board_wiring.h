#pragma once
// The home board joined with the areas built beside it: the folder icon grids of the
// folder and desktop cards (over the home store's icon positions and the shell
// clients) and the top bar over the page's edit mode and its add and blank-menu
// requests. The start-up installs it on the page owner before the first page is built.

#include "app/modules/home/board/home_board_hooks.h"
#include "app/modules/home/folder/folder_services.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

namespace app::account {
class PublicConfig;
}
namespace app::platform {
class AnimationSwitch;
}

namespace app::home {
class FolderIconGrid;
}

namespace app::home {

class HomePageOwner;
class HomePositionStore;
class HomeState;

struct HomeBoardWiringServices {
  // The announcements of the top bar; null: none.
  account::PublicConfig* config = nullptr;
  // Opens an announcement's link (http, https and mailto only reach it); empty: the
  // desktop's handler.
  std::function<void(const QUrl&)> openUrl;
  // The shell's file services of the icon grids; the right-click gate is the page's.
  FolderShellServices shell;
  // The app's animations switch (long announcements are cut instead of scrolling
  // while it is off); null: always on.
  const platform::AnimationSwitch* animations = nullptr;
};

class HomeBoardWiring : public QObject {
  Q_OBJECT
 public:
  HomeBoardWiring(HomeState& state, HomeBoardWiringServices services, QObject* parent = nullptr);
  ~HomeBoardWiring() override;

  // The board's hooks over this object (they do nothing once it is gone).
  HomeBoardHooks hooks();

  // The icon grid last made for the card that still lives, or null.
  FolderIconGrid* grid(const QString& cardId) const;
  HomePositionStore& store() const { return *store_; }

 private:
  QWidget* makeGrid(const db::HomeCard& card, QWidget* parent);
  QWidget* makeTopBar(HomeState& state, QWidget* parent);
  QFuture<QSet<QString>> refreshListing(const QString& cardId);
  void takeRenameRequest();

  HomeState& state_;
  HomeBoardWiringServices services_;
  HomePositionStore* store_;
  std::vector<QPointer<FolderIconGrid>> grids_;  // oldest first
};

// The folder of a folder or desktop card (desktop: the user's desktop folder).
QString homeCardFolderPath(const db::HomeCard& card);

// Makes the wiring as a child of the owner and gives the owner its hooks.
HomeBoardWiring* installHomeBoardHooks(HomePageOwner& owner, HomeBoardWiringServices services);

}  // namespace app::home
