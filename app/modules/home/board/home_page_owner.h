#pragma once
// HomePageOwner: the home page's services for the main engine's whole life: the home
// access object over the current database (made anew on a database switch), the
// page's shared state, the lists of the reminders, documents and phrases the cards
// show, and what a card's click does (open a task or document on its page, copy a
// phrase, mark a task done, run a tool). The page registered for the side navigation
// is built by it. What it takes from the other pages comes through HomeModuleLinks,
// which the start-up joins. The pages' folder and desktop cards share one store of
// their saved icon positions.

#include "app/modules/home/board/card_content.h"
#include "app/modules/home/folder/folder_services.h"
#include "app/modules/home/topbar/home_top_bar.h"

#include "app/core/database/tables.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {
class DatabaseManager;
class SharedPreferences;
namespace gate {
class PendingNavSelection;
}
namespace frame {
class HomeNavIndex;
}
namespace shell {
class FileIcons;
class ShellMenu;
class SystemAction;
}  // namespace shell
namespace widgets {
class FreeCardCursor;
}
}  // namespace app

namespace app::home {

class HomePositionStore;
class HomeState;

// What the board takes from and does in the other pages; each part may be missing (then
// its lists stay empty or its click does nothing there).
struct HomeModuleLinks {
  // Keeps the state's module lists (and the copied mark) following the other pages'
  // data for as long as the object answered lives; called once by the owner.
  std::function<std::unique_ptr<QObject>(HomeState& state)> follow;
  std::function<void(const QString& taskId)> markTaskDone;
  // Puts a phrase on the clipboard, marks it as copied and counts its use.
  std::function<void(const db::Phrase& phrase)> copyPhrase;
  // The phrase marked as copied (the mark the phrases page shows too), if any.
  std::function<std::optional<QString>()> copiedPhraseId;
  // Selects a category on the documents page.
  std::function<void(const QString& categoryId)> selectDocCategory;
};

struct HomePageDeps {
  DatabaseManager* databases = nullptr;  // must outlive the owner
  SharedPreferences* preferences = nullptr;
  std::function<gate::PendingNavSelection*()> pending;  // may answer null
  std::function<frame::HomeNavIndex*()> navIndex;       // may answer null
  HomeModuleLinks links;
  // Selects a category on the reminders page (may be empty).
  std::function<void(const QString& categoryId)> selectTaskCategory;
  // The host's clients the board works through; each must outlive the owner, and
  // each may be null (then the tools show their emoji and start nothing, the folder
  // cards' menu stays shut, the cursor is left alone).
  shell::FileIcons* fileIcons = nullptr;
  shell::ShellMenu* shellMenu = nullptr;
  shell::SystemAction* system = nullptr;
  widgets::FreeCardCursor* cursor = nullptr;
  // The shell's file services of the folder and desktop cards' icon grids; none: those
  // cards show an empty body.
  std::optional<FolderShellServices> folderShell;
  // The top bar's announcements, links and motion; none: the bar's place stays empty.
  std::optional<TopBarServices> topBar;
};

class HomePageOwner : public QObject {
  Q_OBJECT
 public:
  explicit HomePageOwner(HomePageDeps deps, QObject* parent = nullptr);
  ~HomePageOwner() override;

  // A fresh home page over the owner's state.
  QWidget* createPage();
  HomeState& state() { return *state_; }
  const HomeCardActions& actions() const { return actions_; }
  // The saved icon positions of the pages' folder grids (null without folder services).
  HomePositionStore* positions() const { return positions_.get(); }

 private:
  void rebindDatabase();
  void makeActions();

  HomePageDeps deps_;
  std::unique_ptr<HomeState> state_;
  std::unique_ptr<QObject> feeds_;
  std::unique_ptr<HomePositionStore> positions_;  // gone before the state it follows
  HomeCardActions actions_;
};

}  // namespace app::home
