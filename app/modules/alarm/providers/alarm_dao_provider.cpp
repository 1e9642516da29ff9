/*
 * Keeps one AlarmDao per database, dropping it when the manager reports a change and making the
 * next on demand.
 */
#include "app/modules/alarm/providers/alarm_dao_provider.h"

#include "app/core/database_manager/database_manager.h"

namespace app::alarm {

AlarmDaoProvider::AlarmDaoProvider(DatabaseManager& manager, AlarmDaoServices services, QObject* parent)
    : QObject(parent), manager_(manager), services_(std::move(services)) {
  connect(&manager_, &DatabaseManager::databaseChanged, this, [this] {
    dao_.reset();
    emit daoChanged();
  });
}

AlarmDaoProvider::~AlarmDaoProvider() = default;

std::shared_ptr<AlarmDao> AlarmDaoProvider::dao() {
  std::shared_ptr<db::AppDatabase> current = manager_.database();
  // The comparison also catches a database that was replaced before databaseChanged arrived here.
  if (!dao_ || dao_->database() != current) dao_ = std::make_shared<AlarmDao>(std::move(current), services_);
  return dao_;
}

}  // namespace app::alarm
