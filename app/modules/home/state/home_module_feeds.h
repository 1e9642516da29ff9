#pragma once
// HomeModuleFeeds: keeps the home state's module lists following the current data:
// tasks, reminders, task categories and groups from the reminders DAO; documents with
// their categories and groups from a documents DAO over the current database (the
// documents page need not have been opened); phrases with their categories and groups
// from the phrases DAO. Follows database switches.

#include <QObject>

#include <memory>

#include "app/core/database/app_database.h"

namespace app::alarm {
class AlarmDaoProvider;
}
namespace app {
class DatabaseManager;
}
namespace app::docs {
class DocumentDao;
}
namespace app::phrase {
class PhraseDaoProvider;
}

namespace app::home {

class HomeState;

class HomeModuleFeeds : public QObject {
  Q_OBJECT
 public:
  // `databases` null: no documents.
  HomeModuleFeeds(HomeState& state, alarm::AlarmDaoProvider* alarms, DatabaseManager* databases,
                  phrase::PhraseDaoProvider* phrases, QObject* parent = nullptr);
  ~HomeModuleFeeds() override;

  void rebind();

 private:
  void rebindDocs();

  HomeState& state_;
  alarm::AlarmDaoProvider* alarms_;
  DatabaseManager* databases_;
  phrase::PhraseDaoProvider* phrases_;
  std::shared_ptr<docs::DocumentDao> docs_;
  db::WatchHandle documents_, docCategories_, docGroups_;
  db::WatchHandle tasks_, reminders_, taskCategories_, taskGroups_;
  db::WatchHandle phraseRows_, phraseCategories_, phraseGroups_;
};

}  // namespace app::home
