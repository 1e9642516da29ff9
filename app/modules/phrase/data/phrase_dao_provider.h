#pragma once
// PhraseDaoProvider: the phrases DAO over the current database of the main engine. A
// new PhraseDao is made whenever the database manager replaces the database (login,
// logout); daoChanged() tells the followers (the shortcut hub, the page state) to
// rebind. A provider over one fixed DAO serves tests and tools.

#include "app/modules/phrase/data/phrase_dao.h"

#include <QObject>

#include <memory>

namespace app {
class DatabaseManager;
}

namespace app::phrase {

class PhraseDaoProvider : public QObject {
  Q_OBJECT

 public:
  // The manager must outlive the provider.
  PhraseDaoProvider(DatabaseManager& manager, PhraseDaoServices services, QObject* parent = nullptr);
  explicit PhraseDaoProvider(std::shared_ptr<PhraseDao> fixed, QObject* parent = nullptr);
  ~PhraseDaoProvider() override;

  // The DAO over the current database; made on first use.
  std::shared_ptr<PhraseDao> dao();

 signals:
  void daoChanged();

 private:
  DatabaseManager* manager_ = nullptr;
  PhraseDaoServices services_;
  std::shared_ptr<PhraseDao> dao_;
};

}  // namespace app::phrase
