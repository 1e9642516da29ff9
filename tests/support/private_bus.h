#pragma once
// A D-Bus daemon of the test's own, so that services can be faked without touching the
// desktop's session bus.
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testutil {

// A dbus-daemon of our own that allows everything and activates nothing.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  QString address() const { return address_; }
  // A new connection to the bus under a unique name.
  QDBusConnection connect(const QString& name);

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// Registers `object` as `service` at `path` on a new connection to `bus`.
QDBusConnection serve(PrivateBus& bus, const QString& service, const QString& path, QObject* object);

}  // namespace testutil
