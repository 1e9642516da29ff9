#pragma once
// Preferences held in memory, for tests: typed reads answer only a value stored with
// that type, every write and removal is logged ("set <key>", "remove <key>"), and
// `failWrites` makes them report failure (the value is kept all the same).
#include <QFuture>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "app/core/api/token_backends.h"

namespace testutil {

class MemoryPrefs : public app::api::PreferenceStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    const QVariant v = values.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
  }
  std::optional<qint64> getInt(const QString& key) const override {
    const QVariant v = values.value(key);
    if (v.typeId() != QMetaType::LongLong) return std::nullopt;
    return v.toLongLong();
  }
  std::optional<bool> getBool(const QString& key) const override {
    const QVariant v = values.value(key);
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
  }
  QFuture<bool> setString(const QString& key, const QString& value) override { return set(key, value); }
  QFuture<bool> setInt(const QString& key, qint64 value) override { return set(key, QVariant::fromValue(value)); }
  QFuture<bool> setBool(const QString& key, bool value) override { return set(key, value); }
  QFuture<bool> remove(const QString& key) override {
    log.append(QStringLiteral("remove ") + key);
    values.remove(key);
    return QtFuture::makeReadyFuture(!failWrites);
  }
  QFuture<bool> set(const QString& key, const QVariant& v) {
    log.append(QStringLiteral("set ") + key);
    values.insert(key, v);
    return QtFuture::makeReadyFuture(!failWrites);
  }

  QHash<QString, QVariant> values;
  QStringList log;
  bool failWrites = false;
};

}  // namespace testutil
