#pragma once
// System actions done by the host (common/channels/system.h), for the main engine:
// shutdown or restart, starting a program or document, a program's display name,
// the default browser. Any error gives false (boolean calls) or null (text calls);
// a null answer of a boolean call is false.

#include <QFuture>
#include <QString>
#include <optional>

#include "app/core/foundation/host_call.h"

namespace app::shell {

class SystemAction : public HostClient<SystemAction> {
 public:
  // A client over the main engine's messenger.
  explicit SystemAction(engine::BinaryMessenger& messenger);

  // `action`: "shutdown" or "restart".
  QFuture<bool> execute(const QString& action);
  // An empty path gives false without asking.
  QFuture<bool> executeExec(const QString& path, const QString& runMode = QStringLiteral("normal"),
                            const QString& args = {});
  // An empty path gives null without asking.
  QFuture<std::optional<QString>> resolveExecDisplayName(const QString& path);
  QFuture<bool> launchDefaultBrowser();
};

}  // namespace app::shell
