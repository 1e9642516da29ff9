#pragma once
// AlarmDaoProvider: the reminders DAO over the current database of the main engine. A
// new AlarmDao is made whenever the database manager replaces the database (login,
// logout); daoChanged() tells the followers (page state, scheduler) to rebind.

#include "app/modules/alarm/data/alarm_dao.h"

#include <QObject>

#include <memory>

namespace app {
class DatabaseManager;
}

namespace app::alarm {

class AlarmDaoProvider : public QObject {
  Q_OBJECT

 public:
  // The manager must outlive the provider.
  AlarmDaoProvider(DatabaseManager& manager, AlarmDaoServices services, QObject* parent = nullptr);
  ~AlarmDaoProvider() override;

  // The DAO over the current database; made on first use.
  std::shared_ptr<AlarmDao> dao();

 signals:
  // The database was replaced: dao() now answers a new DAO.
  void daoChanged();

 private:
  DatabaseManager& manager_;
  AlarmDaoServices services_;
  std::shared_ptr<AlarmDao> dao_;
};

}  // namespace app::alarm
