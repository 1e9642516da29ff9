#pragma once
// What sync needs of the modules' data in one database, beyond the rows it reads and
// writes itself (SyncStore): the removal of a phrase for good once the server has its
// deletion, and the reminders' fire times after every cycle. The start-up fills it over
// the modules' DAOs (SyncProviderDeps::dataAccess); sync itself makes no DAO.

#include <QFuture>
#include <QString>

namespace app::sync {

class SyncDataAccess {
 public:
  virtual ~SyncDataAccess() = default;
  // Removes a phrase carrying the removal marker for good, releasing what it held.
  virtual QFuture<void> purgePhrase(const QString& id) = 0;
  // Recomputes the next fire time of every reminder.
  virtual QFuture<void> recomputeAllNextFire() = 0;
};

}  // namespace app::sync
