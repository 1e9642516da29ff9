#pragma once
// AccountDataMigration: what every login screen runs after the server accepted a login
// or registration and before AuthController::finalizeLogin.
//
// onLoginSuccess stores the login, moves a database of the old single-folder layout,
// resolves the account's database key, copies the guest's data into the account's
// database when the app came from the guest scope, encrypts the account's file, switches
// the database manager to the account's scope, sets the account's media key and hands
// the guest's media to the account (the guest database becomes "vorlenta.db.migrated"
// only after all of that). No question is asked and nothing is shown.
//
// The copy (copyUserData) is one transaction on the account's database, table by table
// in a fixed order, each guest row inserted with its own key or written over the row
// with that key; columns that are NULL in the guest row are left out of the write. A
// retry therefore writes the same rows over the same keys and never duplicates one.
// System categories are not copied (every database seeds its own under the same ids);
// the preset categories only fill a gap (an account's own version is kept) and do not
// by themselves make a guest worth merging. An account file that is already encrypted is
// opened with the account's key for the copy, never set aside.
//
// Everything starts on the GUI thread; database work runs on the databases' workers.

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/api/auth_result.h"
#include "app/core/database_manager/legacy_data_migrator.h"

namespace app {
class DatabaseManager;
class DbKeyStore;
}  // namespace app
namespace app::api {
class ApiClient;
class TokenStore;
}  // namespace app::api
namespace app::media {
class MediaKeyHolder;
}
namespace app::db {
class AppDatabase;
class Executor;
}  // namespace app::db

namespace app::account {

// What a login switches: the main engine's services (client, tokens and keys are required).
struct AccountServices {
  DatabaseManager* databases = nullptr;
  api::ApiClient* client = nullptr;
  api::TokenStore* tokens = nullptr;
  DbKeyStore* keys = nullptr;                 // the keys of the account databases
  media::MediaKeyHolder* mediaKeys = nullptr;  // none: no media key is set
  MediaFileCipher mediaCipher;                 // the media file format of moved media; none: moved unchanged
};

// The rows of the copied tables, by table name.
struct UserRows;

struct LocalSummary {
  qint64 contentRows = 0;     // live tasks, documents and phrases
  qint64 ownCategories = 0;   // live categories of the three kinds that are neither system nor preset
  bool operator==(const LocalSummary&) const = default;
};

class AccountDataMigration {
 public:
  // True when guest data was copied into the account. Fails only when the account's
  // database key is unavailable ("取本地库密钥失败：…"); the stored login is then
  // cleared again and the app stays in its scope.
  static QFuture<bool> onLoginSuccess(const AccountServices& services, const api::AuthResult& result,
                                      const QString& uuid);

  static QFuture<LocalSummary> localSummary(std::shared_ptr<db::AppDatabase> db);
  // Rows not yet uploaded (sync_state 1 in the nine synchronised tables) plus the media
  // deletions still owed to the server.
  static QFuture<qint64> pendingCount(std::shared_ptr<db::AppDatabase> db);

  // Blocking forms on a database worker.
  static LocalSummary localSummaryOn(db::Executor& x);
  static qint64 pendingCountOn(db::Executor& x);
  // The copy in its two halves: every row of the copied tables read from the guest's
  // database, then written into the account's in one transaction.
  static std::shared_ptr<const UserRows> readUserData(db::Executor& source);
  static void writeUserData(const UserRows& rows, db::Executor& target);

  // The folder "accounts/<uuid>" under the data root; empty without a root or for a
  // uuid that is not a folder name.
  static QString accountFolder(const QString& uuid);

  static bool inFlight(const QString& uuid);
};

}  // namespace app::account
