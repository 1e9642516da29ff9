/*
 * Carries out a power action by asking logind over the system bus, without blocking, and falls
 * back to starting systemctl when the bus is not connected or the call ends in an error. Either
 * way the outcome reaches the caller's callback later, from the event loop.
 */
#include "host/platform/linux/logind_power_control.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include "host/native_log.h"
#include "host/platform/linux/process_start.h"

namespace host::platform {
namespace {

// In milliseconds. A call unanswered for this long finishes as an error, so it too leads to
// systemctl.
constexpr int kLogindCallTimeoutMs = 5000;

bool startSystemctl(PowerAction action) {
  QStringList args;
  for (const std::string& a : systemctlArguments(action)) args << QString::fromStdString(a);
  const bool started = linux_desktop::startProgram(QStringLiteral("systemctl"), args);
  if (!started) NativeLog("[SYS] power action failed: systemctl %s", args.join(' ').toUtf8().constData());
  return started;
}

}  // namespace

LogindPowerControl::LogindPowerControl(QObject* parent) : QObject(parent) {}

LogindPowerControl::LogindPowerControl(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

QDBusConnection LogindPowerControl::bus() {
  // Connects on first use, unless the constructor was given a bus.
  if (!bus_) bus_ = QDBusConnection::systemBus();
  return *bus_;
}

void LogindPowerControl::request(PowerAction action, std::function<void(bool started)> done) {
  QDBusConnection connection = bus();
  if (!connection.isConnected()) {
    // The zero timer keeps `done` from running inside request() itself. With `this` as context, it
    // is dropped if this object goes first.
    QTimer::singleShot(0, this, [action, done] { done(startSystemctl(action)); });
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(logindMethod(action)));
  call << false;  // not interactive: no authorisation prompt
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kLogindCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [action, done, watcher] {
    // The watcher is still emitting its signal here, so it is deleted later; its error can still
    // be read below.
    watcher->deleteLater();
    if (!watcher->isError()) {
      done(true);
      return;
    }
    NativeLog("[SYS] logind %s refused: %s", logindMethod(action), watcher->error().name().toUtf8().constData());
    done(startSystemctl(action));
  });
}

std::unique_ptr<PowerControl> createPowerControl() {
  return std::make_unique<LogindPowerControl>();
}

}  // namespace host::platform
