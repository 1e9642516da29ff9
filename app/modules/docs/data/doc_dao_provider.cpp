/*
 * Hands out one shared document DAO and replaces it when the database object changes.
 */
#include "app/modules/docs/data/doc_dao_provider.h"

#include "app/core/database_manager/database_manager.h"

namespace app::docs {

DocDaoProvider::DocDaoProvider(DatabaseManager& manager, DocumentDaoServices services, QObject* parent)
    : QObject(parent), manager_(manager), services_(std::move(services)) {
  connect(&manager_, &DatabaseManager::databaseChanged, this, [this] {
    dao_.reset();
    emit daoChanged();
  });
}

DocDaoProvider::~DocDaoProvider() = default;

std::shared_ptr<DocumentDao> DocDaoProvider::dao() {
  std::shared_ptr<db::AppDatabase> current = manager_.database();
  // Comparing the database pointers also catches a swap that is seen here before databaseChanged
  // has reset the cached DAO.
  if (!dao_ || dao_->database() != current) dao_ = std::make_shared<DocumentDao>(std::move(current), services_);
  return dao_;
}

}  // namespace app::docs
