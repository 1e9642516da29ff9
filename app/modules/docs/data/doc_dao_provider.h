#pragma once
// DocDaoProvider: the documents DAO over the current database of the main engine. A
// new DocumentDao is made whenever the database manager replaces the database (login,
// logout); daoChanged() tells the followers (the page state) to rebind.

#include "app/modules/docs/data/document_dao.h"

#include <QObject>

#include <memory>

namespace app {
class DatabaseManager;
}

namespace app::docs {

class DocDaoProvider : public QObject {
  Q_OBJECT

 public:
  // The manager must outlive the provider.
  DocDaoProvider(DatabaseManager& manager, DocumentDaoServices services, QObject* parent = nullptr);
  ~DocDaoProvider() override;

  // The DAO over the current database; made on first use.
  std::shared_ptr<DocumentDao> dao();

 signals:
  void daoChanged();

 private:
  DatabaseManager& manager_;
  DocumentDaoServices services_;
  std::shared_ptr<DocumentDao> dao_;
};

}  // namespace app::docs
