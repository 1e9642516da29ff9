/*
 * Feeds rows from the database watches into the lists held by HomeState. The constructor listens
 * to the two DAO providers and the database manager, then binds once itself, so the lists follow
 * the current data from the start. A later change signal runs the same binding again: the lists
 * are emptied, new watches take the place of the old handles, and the state announces the change.
 * After that each watch callback replaces its own list whole and announces it, so readers see
 * complete query results and not partial edits.
 */
#include "app/modules/home/state/home_module_feeds.h"

#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/core/database_manager/database_manager.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"

namespace app::home {

HomeModuleFeeds::HomeModuleFeeds(HomeState& state, alarm::AlarmDaoProvider* alarms, DatabaseManager* databases,
                                 phrase::PhraseDaoProvider* phrases, QObject* parent)
    : QObject(parent), state_(state), alarms_(alarms), databases_(databases), phrases_(phrases) {
  // A null source is allowed: it gets no connection here and its lists are left alone by the
  // rebinding methods.
  if (alarms_) connect(alarms_, &alarm::AlarmDaoProvider::daoChanged, this, &HomeModuleFeeds::rebind);
  if (phrases_) connect(phrases_, &phrase::PhraseDaoProvider::daoChanged, this, &HomeModuleFeeds::rebind);
  if (databases_) connect(databases_, &DatabaseManager::databaseChanged, this, &HomeModuleFeeds::rebindDocs);
  rebind();
  rebindDocs();
}

HomeModuleFeeds::~HomeModuleFeeds() = default;

void HomeModuleFeeds::rebindDocs() {
  if (!databases_) return;
  HomeModuleLists& l = state_.mutableLists();
  // The rows of the previous database go first, so none of them stay in the lists while the new
  // watches have yet to deliver.
  l.documents.clear();
  l.docCategories.clear();
  l.docGroups.clear();
  // This DAO is made here rather than taken from a provider, so the member holds it while its
  // watches are in use.
  docs_ = std::make_shared<docs::DocumentDao>(databases_->database());
  documents_ = docs_->watchDocuments(this, [this](const std::vector<db::Document>& rows) {
    // The callback runs after this method has returned, so it asks the state for the lists again
    // instead of using the local `l`.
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
  state_.listsUpdated();
}

// A signal from either provider renews both the alarm and the phrase watches; documents are
// handled by rebindDocs alone.
void HomeModuleFeeds::rebind() {
  HomeModuleLists& l = state_.mutableLists();
  if (alarms_) {
    auto dao = alarms_->dao();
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
  if (phrases_) {
    auto dao = phrases_->dao();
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
  // Announced without waiting for a watch, so that views drop the cleared rows.
  state_.listsUpdated();
}

}  // namespace app::home
