#pragma once
// Power actions through logind (org.freedesktop.login1.Manager PowerOff/Reboot,
// without interactive authorisation); when logind refuses or cannot be reached,
// `systemctl poweroff|reboot` is started instead.

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "host/platform/power_control.h"

namespace host::platform {

class LogindPowerControl : public QObject, public PowerControl {
 public:
  // Reaches logind on the system bus, connected on the first request.
  explicit LogindPowerControl(QObject* parent = nullptr);
  // Reaches logind on `bus` (a test bus).
  explicit LogindPowerControl(QDBusConnection bus, QObject* parent = nullptr);

  void request(PowerAction action, std::function<void(bool started)> done) override;

 private:
  QDBusConnection bus();
  std::optional<QDBusConnection> bus_;
};

}  // namespace host::platform
