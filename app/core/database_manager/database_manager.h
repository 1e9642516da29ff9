#pragma once
// DatabaseManager: owner of the one open database of the current account scope for
// the main engine.
//
// Its state is the open AppDatabase; whoever reads the database through database()
// and listens to databaseChanged() follows a replaced database. It starts with the
// database start-up opened (or opens the scope's database at the first read),
// reopens on an account switch (login), falls back to an empty in-memory database on
// logout and closes the database at exit. GUI thread only.
//
// A switch closes the old database before the new one is opened. The key of a
// scope database is chosen by the file: a file that is still plain opens plain
// (DbEncryptMigrator converts it at a later start), anything else opens with the
// given key.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/database/app_database.h"

namespace app {

class DatabaseManager : public QObject {
  Q_OBJECT

 public:
  // Opens the current scope's database with a key text (none or empty: plain).
  using Opener = std::function<std::shared_ptr<db::AppDatabase>(const std::optional<QString>& dekText)>;

  // `initial`: the database start-up opened, used by the first read; none opens the
  // scope's database then. `opener` defaults to openScopeDatabase.
  explicit DatabaseManager(std::shared_ptr<db::AppDatabase> initial = nullptr, Opener opener = {},
                           QObject* parent = nullptr);
  ~DatabaseManager() override;

  // The current database; the first read builds it. Never null.
  std::shared_ptr<db::AppDatabase> database();
  // The account scope of the current database (none: guest), as of its build.
  std::optional<QString> currentScope() const { return scope_; }

  // Login: when `uuid` differs from the current scope, sets the account scope, closes
  // the current database and opens the new scope's database with `dek` at once.
  void switchAccount(const std::optional<QString>& uuid, const std::optional<QString>& dek = std::nullopt);
  // Logout: guest scope, current database closed, an empty in-memory database in its place.
  void closeForLogout();
  // Exit: closes the current database once; the state is not replaced.
  void shutdown();
  bool isShutDown() const { return shutDown_; }

  // shutdown() of the live manager (the one whose build ran last), when there is one.
  static void shutdownCurrent();
  static DatabaseManager* live();

  // "vorlenta.db" of AppPaths::dataDirSync(), keyed as the file requires. Opened
  // without a key, a file that fails its first open as not a database or corrupt is
  // moved aside and a new database made (an account's file only when it has the
  // plain SQLite header, since without it it may be encrypted).
  static std::shared_ptr<db::AppDatabase> openScopeDatabase(const std::optional<QString>& dekText);

 signals:
  // The current database was replaced (switch, logout).
  void databaseChanged();

 private:
  void build();
  void closeCurrent();

  std::shared_ptr<db::AppDatabase> initial_;
  std::shared_ptr<db::AppDatabase> current_;
  Opener opener_;
  std::optional<QString> scope_;
  std::optional<QString> pendingKey_;
  bool built_ = false;
  bool shutDown_ = false;
};

}  // namespace app
