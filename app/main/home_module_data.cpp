/*
 * Connects the home board to the data of the reminders, documents and phrases pages. A feeds
 * object watches the current DAOs, copies their rows into the state's lists and announces each
 * change through listsUpdated. When a provider or the database manager reports a switch, the
 * affected lists are emptied and watched anew. The links add the actions behind a card's click,
 * which write through the DAO current at that moment. A source that is null leaves its lists unfed
 * and its actions unset.
 */
#include "app/main/home_module_data.h"

#include "app/core/database_manager/database_manager.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/home/logic/home_log.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/services/phrase_clipboard.h"
#include "common/futures.h"

#include <QObject>

namespace app {

namespace {

namespace futures = vorlenta::futures;
using home::HomeModuleLists;
using home::HomeState;

// Keeps the state's module lists following the current data.
class HomeModuleFeeds : public QObject {
 public:
  // The signals are connected first and the lists are then bound once by hand, because the signals
  // only tell of later changes. Every connection and watch has this object as its context, so
  // destroying it ends the feeding; the state must outlive it.
  HomeModuleFeeds(HomeState& state, const HomeModuleSources& sources) : state_(state), sources_(sources) {
    if (sources_.alarms) connect(sources_.alarms, &alarm::AlarmDaoProvider::daoChanged, this, &HomeModuleFeeds::rebind);
    if (sources_.phrases) connect(sources_.phrases, &phrase::PhraseDaoProvider::daoChanged, this, &HomeModuleFeeds::rebind);
    if (sources_.databases)
      connect(sources_.databases, &DatabaseManager::databaseChanged, this, &HomeModuleFeeds::rebindDocs);
    // The copied mark is no list: it changes which card shows as copied, so only
    // copiedPhraseUpdated is called and nothing is watched again.
    if (sources_.copied)
      connect(sources_.copied, &phrase::CopiedPhraseNotifier::changed, this, [this] { state_.copiedPhraseUpdated(); });
    rebind();
    rebindDocs();
  }

 private:
  // Runs at construction and on every database change. Documents have no provider among the
  // sources, so a DAO is built here over the database the manager holds now.
  void rebindDocs() {
    if (!sources_.databases) return;
    HomeModuleLists& l = state_.mutableLists();
    // Emptied before the new watches start, so rows of the previous database do not stay on the
    // board until the first new rows arrive.
    l.documents.clear();
    l.docCategories.clear();
    l.docGroups.clear();
    // Kept in a member, so the DAO lives as long as its watches; the next database change replaces
    // it.
    docs_ = std::make_shared<docs::DocumentDao>(sources_.databases->database());
    // Each delivery is the full set of rows and replaces the list as a whole; nothing is merged.
    documents_ = docs_->watchDocuments(this, [this](const std::vector<db::Document>& rows) {
      state_.mutableLists().documents = rows;
      state_.listsUpdated();
    });
    docCategories_ = docs_->watchDocCategories(this, [this](const std::vector<db::DocCategory>& rows) {
      state_.mutableLists().docCategories = rows;
      state_.listsUpdated();
    });
    docGroups_ = docs_->watchDocGroups(this, [this](const std::vector<db::DocGroup>& rows) {
      state_.mutableLists().docGroups = rows;
      state_.listsUpdated();
    });
    // Announces the emptied lists, so the board lets go of the old rows even before a watch has
    // delivered.
    state_.listsUpdated();
  }

  // Serves the change signals of both the reminders and the phrases provider, so a change of
  // either one watches both again. Binding twice is harmless: the lists are cleared and each
  // handle is overwritten by the new watch's.
  void rebind() {
    HomeModuleLists& l = state_.mutableLists();
    if (sources_.alarms) {
      auto dao = sources_.alarms->dao();
      l.tasks.clear();
      l.reminders.clear();
      l.taskCategories.clear();
      l.taskGroups.clear();
      tasks_ = dao->watchTasks(this, [this](const std::vector<db::Task>& rows) {
        state_.mutableLists().tasks = rows;
        state_.listsUpdated();
      });
      reminders_ = dao->watchAllReminders(this, [this](const std::vector<db::Reminder>& rows) {
        state_.mutableLists().reminders = rows;
        state_.listsUpdated();
      });
      taskCategories_ = dao->watchCategories(this, [this](const std::vector<db::Category>& rows) {
        state_.mutableLists().taskCategories = rows;
        state_.listsUpdated();
      });
      taskGroups_ = dao->watchAllGroups(this, [this](const std::vector<db::TaskGroup>& rows) {
        state_.mutableLists().taskGroups = rows;
        state_.listsUpdated();
      });
    }
    if (sources_.phrases) {
      auto dao = sources_.phrases->dao();
      l.phrases.clear();
      l.phraseCategories.clear();
      l.phraseGroups.clear();
      phraseRows_ = dao->watchPhrases(this, [this](const std::vector<db::Phrase>& rows) {
        state_.mutableLists().phrases = rows;
        state_.listsUpdated();
      });
      phraseCategories_ = dao->watchPhraseCategories(this, [this](const std::vector<db::PhraseCategory>& rows) {
        state_.mutableLists().phraseCategories = rows;
        state_.listsUpdated();
      });
      phraseGroups_ = dao->watchPhraseGroups(this, [this](const std::vector<db::PhraseGroup>& rows) {
        state_.mutableLists().phraseGroups = rows;
        state_.listsUpdated();
      });
    }
    state_.listsUpdated();
  }

  HomeState& state_;
  HomeModuleSources sources_;
  std::shared_ptr<docs::DocumentDao> docs_;
  // These hold the running watches, one per list; assigning a new one in a rebind replaces the
  // watch on the earlier DAO.
  db::WatchHandle documents_, docCategories_, docGroups_;
  db::WatchHandle tasks_, reminders_, taskCategories_, taskGroups_;
  db::WatchHandle phraseRows_, phraseCategories_, phraseGroups_;
};

// Translates the stored name of a sort key into the phrases page's own sort, so both order alike.
// For example "priority" with desc true sorts by priority, descending; a name missing from the
// table sorts by use count.
void sortPhrasesBy(std::vector<db::Phrase>& rows, const QString& sortBy, bool desc) {
  phrase::PhraseSortBy by = phrase::PhraseSortBy::useCount;
  static const std::pair<const char*, phrase::PhraseSortBy> kKeys[] = {
      {"useCount", phrase::PhraseSortBy::useCount},   {"createdAt", phrase::PhraseSortBy::createdAt},
      {"updatedAt", phrase::PhraseSortBy::updatedAt}, {"firstChar", phrase::PhraseSortBy::firstChar},
      {"priority", phrase::PhraseSortBy::priority},   {"deletedAt", phrase::PhraseSortBy::deletedAt}};
  for (const auto& [name, value] : kKeys)
    if (sortBy == QLatin1String(name)) by = value;  // "manual" stays useCount
  phrase::applyPhraseSort(rows, desc ? phrase::PhraseSortOrder::desc : phrase::PhraseSortOrder::asc, by);
}

}  // namespace

void applyHomeModuleRules(HomeModuleLists& lists) {
  lists.taskTimePrefix = [](const db::Task& task, int64_t fireAt) { return alarm::recentTimePrefix(task, fireAt); };
  lists.sortPhrases = &sortPhrasesBy;
}

// Each link captures plain pointers, or a copy of the sources, not the caller's struct, which may
// therefore be a temporary. Links without their source stay empty, so the caller has to test them
// before a call.
home::HomeModuleLinks homeModuleLinks(const HomeModuleSources& sources) {
  home::HomeModuleLinks links;
  links.follow = [sources](HomeState& state) -> std::unique_ptr<QObject> {
    applyHomeModuleRules(state.mutableLists());
    // The caller owns the returned object and keeps the lists fed by holding it.
    return std::make_unique<HomeModuleFeeds>(state, sources);
  };
  if (sources.alarms) {
    // The cards list active tasks only: the tick completes a task still active, checked in
    // the write's transaction (one completed, binned or deleted elsewhere stays as it is).
    links.markTaskDone = [alarms = sources.alarms](const QString& id) {
      // The bool result is dropped on purpose: a task that was no longer active is not a failure,
      // and only real errors reach the log.
      futures::logFailure(alarms->dao()->setTaskStatusFrom(id, alarm::task_status::active, alarm::task_status::completed)
                              | futures::then([](bool) {}),
                          alarms, [](const QString& e) {
        home::homeConsoleLog(QStringLiteral("[HomeEntries] 完成任务失败: ") + e);
      });
    };
  }
  if (sources.docs)
    links.selectDocCategory = [docs = sources.docs](const QString& categoryId) { docs->setSelectedView(categoryId); };
  if (sources.phrases && sources.copied) {
    // Both are needed, since the click flashes the mark and asks the provider for its DAO without
    // further null checks.
    const phrase::PhraseClipboard clipboard{sources.clipboard};
    links.copyPhrase = [phrases = sources.phrases, copied = sources.copied, clipboard](const db::Phrase& phrase) {
      // The mark is set before the copy has finished, so the card reacts at once, and it is set
      // even when the copy then fails.
      copied->flash(phrase.id);
      auto dao = phrases->dao();
      const QString id = phrase.id;
      // The DAO is captured, so the use is counted where the phrase was read, even if the provider
      // has moved to another database meanwhile. takeResult rethrows a failed copy, and the early
      // return then leaves the count as it was.
      futures::whenDone(phrase::copyPhraseToClipboard(phrase, dao->media().get(), clipboard), [dao, id](QFuture<void> done) {
        try {
          futures::takeResult(done);
        } catch (...) {
          return home::homeConsoleLogError(QStringLiteral("[HomeEntries] 复制常用语失败: "), std::current_exception());
        }
        // Counting is a separate write: if it fails, the phrase is still on the clipboard and only
        // the log tells of it.
        futures::whenDone(dao->incrementUseCount(id), [](QFuture<void> d) {
          try {
            futures::takeResult(d);
          } catch (...) {
            home::homeConsoleLogError(QStringLiteral("[HomeEntries] 复制常用语失败: "), std::current_exception());
          }
        });
      });
    };
    links.copiedPhraseId = [copied = sources.copied] { return copied->state(); };
  }
  return links;
}

}  // namespace app
