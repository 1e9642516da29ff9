#pragma once
// The token store's storage interfaces over the app's real stores: the secure store
// (secrets) and the shared preferences. Their futures may complete on worker threads;
// the token store receives every outcome on the main thread.

#include "app/core/api/token_backends.h"

namespace app {
class SecureStore;
class SharedPreferences;
}  // namespace app

namespace app::api {

class SecureStoreBackend : public SecretStore {
 public:
  explicit SecureStoreBackend(app::SecureStore& store) : store_(store) {}
  QFuture<std::optional<QString>> read(const QString& key) override;
  QFuture<void> write(const QString& key, const QString& value) override;
  QFuture<void> remove(const QString& key) override;

 private:
  app::SecureStore& store_;
};

class SharedPreferencesBackend : public PreferenceStore {
 public:
  explicit SharedPreferencesBackend(app::SharedPreferences& prefs) : prefs_(prefs) {}
  std::optional<QString> getString(const QString& key) const override;
  std::optional<qint64> getInt(const QString& key) const override;
  std::optional<bool> getBool(const QString& key) const override;
  QFuture<bool> setString(const QString& key, const QString& value) override;
  QFuture<bool> setInt(const QString& key, qint64 value) override;
  QFuture<bool> setBool(const QString& key, bool value) override;
  QFuture<bool> remove(const QString& key) override;

 private:
  app::SharedPreferences& prefs_;
};

}  // namespace app::api
