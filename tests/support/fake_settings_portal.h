#pragma once
// The desktop's settings portal (org.freedesktop.portal.Settings), faked on a private
// bus (support/private_bus.h): the values the test sets, read with ReadOne, or with
// Read only as older portals have it; SettingChanged sent when the test changes one.
// List this header among a test program's sources (it has Qt objects).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <map>
#include <utility>

namespace testutil {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The values by namespace and key; a key without a value is unknown to the portal.
struct PortalValues {
  std::map<std::pair<QString, QString>, QVariant> values;

  const QVariant* find(const QString& nameSpace, const QString& key) const {
    const auto it = values.find({nameSpace, key});
    return it == values.end() ? nullptr : &it->second;
  }
  // Sets a value and sends SettingChanged for it over `connection` (the portal's own).
  void change(QDBusConnection& connection, const QString& nameSpace, const QString& key, const QVariant& value) {
    values[{nameSpace, key}] = value;
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    EXPECT_TRUE(connection.send(signal));
  }
};

class FakeSettingsPortal : public QObject, public PortalValues, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public slots:
  QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
    if (const QVariant* v = find(nameSpace, key)) return QDBusVariant(*v);
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return {};
  }
};

// A portal older than ReadOne: Read only, its value wrapped twice.
class FakeOlderSettingsPortal : public QObject, public PortalValues, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    if (const QVariant* v = find(nameSpace, key)) return QDBusVariant(QVariant::fromValue(QDBusVariant(*v)));
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return {};
  }
};

}  // namespace testutil
