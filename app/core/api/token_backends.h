#pragma once
// What the token store needs of the app's storage, as two small interfaces. Adapters
// over the secure store and the preferences store implement them; tests use in-memory
// fakes.

#include <QFuture>
#include <QString>
#include <optional>

namespace app::api {

// Text secrets by key, kept protected at rest. Like the secure store, none of these
// fails: an unreadable secret reads as nullopt, a failed write or delete is handled
// (and logged) by the store itself.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
  virtual QFuture<void> write(const QString& key, const QString& value) = 0;
  virtual QFuture<void> remove(const QString& key) = 0;
};

// The preferences store: typed readers answer from memory and give nullopt for a value
// of another kind; writers change memory at once and answer true when the value reached
// the disk.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<qint64> getInt(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual QFuture<bool> setString(const QString& key, const QString& value) = 0;
  virtual QFuture<bool> setInt(const QString& key, qint64 value) = 0;
  virtual QFuture<bool> setBool(const QString& key, bool value) = 0;
  virtual QFuture<bool> remove(const QString& key) = 0;
};

}  // namespace app::api
