#pragma once
// HomeModuleFeeds: keeps the home state's module lists following the current data:
// tasks, reminders, task categories and groups from the reminders DAO; documents with
// their categories and groups from the documents page state; phrases with their
// categories and groups from the phrases DAO. Call rebind() after a database switch.

#include <QObject>

#include "app/core/database/app_database.h"

namespace app::alarm {
class AlarmDaoProvider;
}
namespace app::docs {
class DocPageState;
}
namespace app::phrase {
class PhraseDaoProvider;
}

namespace app::home {

class HomeState;

class HomeModuleFeeds : public QObject {
  Q_OBJECT
 public:
  HomeModuleFeeds(HomeState& state, alarm::AlarmDaoProvider* alarms, docs::DocPageState* docs,
                  phrase::PhraseDaoProvider* phrases, QObject* parent = nullptr);
  ~HomeModuleFeeds() override;

  void rebind();

 private:
  void copyDocs();

  HomeState& state_;
  alarm::AlarmDaoProvider* alarms_;
  docs::DocPageState* docs_;
  phrase::PhraseDaoProvider* phrases_;
  db::WatchHandle tasks_, reminders_, taskCategories_, taskGroups_;
  db::WatchHandle phraseRows_, phraseCategories_, phraseGroups_;
};

}  // namespace app::home
