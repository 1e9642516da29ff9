/*
 * Hands out the phrases DAO over the manager's current database, building it lazily in dao() and
 * dropping the cached one when the database changes. A provider built over a fixed DAO has no
 * manager and returns that DAO unchanged.
 */
#include "app/modules/phrase/data/phrase_dao_provider.h"

#include "app/core/database_manager/database_manager.h"

namespace app::phrase {

PhraseDaoProvider::PhraseDaoProvider(DatabaseManager& manager, PhraseDaoServices services, QObject* parent)
    : QObject(parent), manager_(&manager), services_(std::move(services)) {
  connect(manager_, &DatabaseManager::databaseChanged, this, [this] {
    // Dropped before the signal, so a follower that calls dao() from its slot gets one over the
    // new database.
    dao_.reset();
    emit daoChanged();
  });
}

PhraseDaoProvider::PhraseDaoProvider(std::shared_ptr<PhraseDao> fixed, QObject* parent)
    : QObject(parent), dao_(std::move(fixed)) {}

PhraseDaoProvider::~PhraseDaoProvider() = default;

std::shared_ptr<PhraseDao> PhraseDaoProvider::dao() {
  if (!manager_) return dao_;
  std::shared_ptr<db::AppDatabase> current = manager_->database();
  if (!dao_ || dao_->database() != current) dao_ = std::make_shared<PhraseDao>(std::move(current), services_);
  return dao_;
}

}  // namespace app::phrase
