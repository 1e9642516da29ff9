/*
 * Runs a private dbus-daemon for a test and hands out connections to it. The constructor writes
 * the daemon's configuration, starts it and reads back its address, which every later connection
 * uses. Failed steps are reported as non-fatal test failures, so execution goes on after them.
 */
#include "support/private_bus.h"

#include <gtest/gtest.h>

#include <QDBusError>
#include <QFile>

#include "support/qt_test_util.h"

namespace testutil {

PrivateBus::PrivateBus() {
  const QString config = dir_.path() + "/bus.conf";
  QFile f(config);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n")
              .arg(dir_.path())
              .toUtf8());
  // Closing flushes the buffered text, so the daemon finds a complete file.
  f.close();
  // The configuration names only a folder for the socket, so the actual address has to come from
  // the daemon's standard output (descriptor 1). Without forking it stays our direct child, which
  // terminate() can reach.
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  EXPECT_TRUE(daemon_.waitForStarted(30000)) << "dbus-daemon did not start";
  // The address may arrive in pieces; the newline marks it as complete.
  EXPECT_TRUE(waitUntil([&] {
    daemon_.waitForReadyRead(50);
    address_ += QString::fromUtf8(daemon_.readAllStandardOutput());
    return address_.contains('\n');
  }));
  address_ = address_.trimmed();
}

PrivateBus::~PrivateBus() {
  // Qt holds named connections process-wide, so they would otherwise outlast this object.
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  daemon_.waitForFinished(3000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
  // Shared by all buses, because connectToBus returns the existing connection for a name already
  // in use: "service" becomes "service1", then "service2".
  static int counter = 0;
  const QString unique = name + QString::number(++counter);
  connections_ << unique;
  return QDBusConnection::connectToBus(address_, unique);
}

QDBusConnection serve(PrivateBus& bus, const QString& service, const QString& path, QObject* object) {
  QDBusConnection connection = bus.connect(QStringLiteral("service"));
  EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
  EXPECT_TRUE(connection.registerService(service));
  // Exports slots only, not signals or properties; the caller keeps ownership of the object.
  EXPECT_TRUE(connection.registerObject(path, object, QDBusConnection::ExportAllSlots));
  return connection;
}

}  // namespace testutil
