#include "app/core/database_manager/database_manager.h"

#include <QDir>

#include "app/core/database/open_database.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/foundation/app_paths.h"

namespace app {
namespace {

DatabaseManager* g_live = nullptr;

std::optional<QString> normalized(const std::optional<QString>& uuid) {
  if (!uuid || uuid->isEmpty()) return std::nullopt;
  return uuid;
}

}  // namespace

DatabaseManager::DatabaseManager(std::shared_ptr<db::AppDatabase> initial, Opener opener, QObject* parent)
    : QObject(parent), initial_(std::move(initial)), opener_(opener ? std::move(opener) : Opener(&openScopeDatabase)) {}

DatabaseManager::~DatabaseManager() {
  if (g_live == this) g_live = nullptr;
}

DatabaseManager* DatabaseManager::live() { return g_live; }

std::shared_ptr<db::AppDatabase> DatabaseManager::openScopeDatabase(const std::optional<QString>& dekText) {
  const QString scope = AppPaths::dataDirSync().value_or(QString());
  const auto key = scope.isEmpty()
                       ? std::nullopt
                       : DbEncryptMigrator::openKeyFor(QDir(scope).filePath(QLatin1String(db::kDatabaseFileName)), dekText);
  // A broken file opened without a key is moved aside and rebuilt at the first open,
  // as the guest-data merge does. The guest's file is never encrypted; an account's
  // may be, and then it only fails for want of its key: it is moved only when it is
  // plainly a plain file.
  db::OpenOptions options;
  if (!key)
    options.recoverBrokenFile =
        AppPaths::accountScope() ? db::BrokenFileRecovery::WhenPlain : db::BrokenFileRecovery::Always;
  return db::openAppDatabaseSync(scope, key, options);
}

void DatabaseManager::build() {
  g_live = this;
  built_ = true;
  if (initial_) {
    current_ = std::move(initial_);
    initial_.reset();
  } else {
    const auto key = std::move(pendingKey_);
    pendingKey_.reset();
    current_ = opener_(key);
  }
  scope_ = normalized(AppPaths::accountScope());
}

std::shared_ptr<db::AppDatabase> DatabaseManager::database() {
  if (!built_ || !current_) build();
  return current_;
}

void DatabaseManager::closeCurrent() {
  if (!current_) return;
  try {
    (void)current_->close();
  } catch (...) {
  }
}

void DatabaseManager::switchAccount(const std::optional<QString>& uuidArg, const std::optional<QString>& dek) {
  const auto uuid = normalized(uuidArg);
  if (built_ && uuid == scope_) return;
  AppPaths::setAccountScope(uuid);
  scope_ = uuid;
  closeCurrent();
  current_.reset();
  if (initial_) {  // a start-up database never read belongs to the old scope
    (void)initial_->close();
    initial_.reset();
  }
  pendingKey_ = dek;
  build();
  emit databaseChanged();
}

void DatabaseManager::closeForLogout() {
  AppPaths::setAccountScope(std::nullopt);
  scope_.reset();
  closeCurrent();
  current_ = db::openInMemoryDatabase();
  built_ = true;
  emit databaseChanged();
}

void DatabaseManager::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  scope_.reset();
  closeCurrent();
}

void DatabaseManager::shutdownCurrent() {
  if (g_live) g_live->shutdown();
}

}  // namespace app
