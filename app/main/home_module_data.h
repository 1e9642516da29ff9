#pragma once
// What the home board takes from the other pages (HomeModuleLinks): the state's module
// lists kept following the current data (tasks, reminders, task categories and groups
// from the reminders DAO; documents with their categories and groups from a documents
// DAO over the current database, whether or not the documents page has been opened;
// phrases with their categories and groups from the phrases DAO; database switches
// followed), the rules the card entries borrow from those pages, and what a card's click
// does there (mark a task done, copy a phrase, select a document category).

#include "app/modules/home/board/home_page_owner.h"

namespace app {
class DatabaseManager;
}
namespace app::alarm {
class AlarmDaoProvider;
}
namespace app::clipboard {
class ClipboardClient;
}
namespace app::docs {
class DocPageState;
}
namespace app::home {
struct HomeModuleLists;
}
namespace app::phrase {
class CopiedPhraseNotifier;
class PhraseDaoProvider;
}  // namespace app::phrase

namespace app {

struct HomeModuleSources {
  alarm::AlarmDaoProvider* alarms = nullptr;     // null: no schedule entries
  DatabaseManager* databases = nullptr;          // null: no documents
  docs::DocPageState* docs = nullptr;            // the documents page's selection (may be null)
  phrase::PhraseDaoProvider* phrases = nullptr;  // null: no phrase entries
  // The copied mark shared with the phrases page; required when `phrases` is given.
  phrase::CopiedPhraseNotifier* copied = nullptr;
  // The host's clipboard for phrases with a picture; null: their plain text only.
  clipboard::ClipboardClient* clipboard = nullptr;
};

// Everything given must outlive the links.
home::HomeModuleLinks homeModuleLinks(const HomeModuleSources& sources);
// Gives the lists the rules their entries borrow (`follow` does this too).
void applyHomeModuleRules(home::HomeModuleLists& lists);

}  // namespace app
