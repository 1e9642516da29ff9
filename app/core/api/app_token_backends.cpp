/*
 * Passes the token store's secret and preference calls on to the app's two stores. Secrets take
 * the asynchronous route for reads as well as writes, while preferences are read at once and only
 * their changes return futures. The store references are not owned, so both stores must outlive
 * these objects.
 */
#include "app/core/api/app_token_backends.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"

namespace app::api {

QFuture<std::optional<QString>> SecureStoreBackend::read(const QString& key) { return store_.read(key); }
QFuture<void> SecureStoreBackend::write(const QString& key, const QString& value) { return store_.write(key, value); }
QFuture<void> SecureStoreBackend::remove(const QString& key) { return store_.remove(key); }

std::optional<QString> SharedPreferencesBackend::getString(const QString& key) const { return prefs_.getString(key); }
// The test is for presence, not for the number: a stored 0 comes back as 0, and just a missing
// value gives nullopt.
std::optional<qint64> SharedPreferencesBackend::getInt(const QString& key) const {
  const auto v = prefs_.getInt(key);
  if (!v) return std::nullopt;
  return static_cast<qint64>(*v);
}
std::optional<bool> SharedPreferencesBackend::getBool(const QString& key) const { return prefs_.getBool(key); }
QFuture<bool> SharedPreferencesBackend::setString(const QString& key, const QString& value) {
  return prefs_.setString(key, value);
}
QFuture<bool> SharedPreferencesBackend::setInt(const QString& key, qint64 value) { return prefs_.setInt(key, value); }
QFuture<bool> SharedPreferencesBackend::setBool(const QString& key, bool value) { return prefs_.setBool(key, value); }
QFuture<bool> SharedPreferencesBackend::remove(const QString& key) { return prefs_.remove(key); }

}  // namespace app::api
