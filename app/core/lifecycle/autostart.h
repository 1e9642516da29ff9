#pragma once
// Start at log-on, kept by the host (common/channels/autostart.h): the main engine's
// client of the host's autostart channel, handed to the settings that switch it.

#include <QFuture>
#include <QObject>
#include <optional>

#include "app/core/foundation/host_call.h"

namespace app {

class Autostart : public QObject, public HostClient<Autostart> {
  Q_OBJECT

 public:
  // A client over the main engine's messenger.
  explicit Autostart(engine::BinaryMessenger& messenger, QObject* parent = nullptr);

  // "get": the host's boolean; none for any error or an answer that is not a boolean.
  QFuture<std::optional<bool>> isEnabledOrNull();
  // "set" {enabled, exePath: the running executable}: the host's boolean; false for
  // a null answer or any error.
  QFuture<bool> setEnabled(bool enabled);
};

}  // namespace app
