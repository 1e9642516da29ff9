#pragma once
// Start at log-on, kept by the host (common/channels/autostart.h): the main engine's
// client of the host's autostart channel.

#include <QFuture>
#include <optional>

#include "app/core/foundation/host_call.h"

namespace app {

class Autostart : public HostClient<Autostart> {
 public:
  // A client over the main engine's messenger. While it lives, this client is the
  // process-wide one the operations below use.
  explicit Autostart(engine::BinaryMessenger& messenger);

  // "get": the host's boolean; none for any error, an answer that is not a boolean,
  // or without a client.
  static QFuture<std::optional<bool>> isEnabledOrNull();
  // "set" {enabled, exePath: the running executable}: the host's boolean; false for
  // a null answer, any error, or without a client.
  static QFuture<bool> setEnabled(bool enabled);
};

}  // namespace app
