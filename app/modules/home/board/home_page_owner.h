#pragma once
// HomePageOwner: the home page's services for the main engine's whole life: the home
// access object over the current database (made anew on a database switch), the
// page's shared state, the lists of the reminders, documents and phrases the cards
// show, and what a card's click does (open a task or document on its page, copy a
// phrase, mark a task done, run a tool). The page registered for the side navigation
// is built by it.

#include "app/modules/home/board/home_board_hooks.h"
#include "app/modules/home/board/card_content.h"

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
namespace alarm {
class AlarmDaoProvider;
}
namespace docs {
class DocPageState;
}
namespace phrase {
class PhraseDaoProvider;
class CopiedPhraseNotifier;
}  // namespace phrase
}  // namespace app

namespace app::home {

class HomeState;
class HomeModuleFeeds;

struct HomePageDeps {
  DatabaseManager* databases = nullptr;  // must outlive the owner
  SharedPreferences* preferences = nullptr;
  std::function<gate::PendingNavSelection*()> pending;  // may answer null
  std::function<frame::HomeNavIndex*()> navIndex;       // may answer null
  alarm::AlarmDaoProvider* alarms = nullptr;            // null: no schedule entries
  docs::DocPageState* docs = nullptr;                   // the documents page's selection (may be null)
  phrase::PhraseDaoProvider* phrases = nullptr;         // null: no phrase entries
  phrase::CopiedPhraseNotifier* copied = nullptr;       // null: the owner keeps its own mark
  // Selects a category on the reminders page (may be empty).
  std::function<void(const QString& categoryId)> selectTaskCategory;
  HomeBoardHooks hooks;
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
  // The hooks of the areas built beside the board; applies to pages made later.
  void setHooks(HomeBoardHooks hooks) { deps_.hooks = std::move(hooks); }

 private:
  void rebindDatabase();
  void makeActions();

  HomePageDeps deps_;
  std::unique_ptr<HomeState> state_;
  std::unique_ptr<HomeModuleFeeds> feeds_;
  phrase::CopiedPhraseNotifier* copied_ = nullptr;
  HomeCardActions actions_;
};

}  // namespace app::home
