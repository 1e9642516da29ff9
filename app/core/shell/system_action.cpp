/*
 * Wraps each system action in one host call and lets the shared call helpers turn the answer into
 * a flag or a text. Nothing is cached, so every call that passes its path check goes to the host
 * again.
 */
#include "app/core/shell/system_action.h"

#include "common/channels/system.h"

namespace app::shell {
namespace {

namespace system_wire = vorlenta::channels::system;
using engine::EncodableMap;

}  // namespace

SystemAction::SystemAction(engine::BinaryMessenger& messenger) : HostClient(messenger, system_wire::kChannel) {}

// Both actions use the same host method and differ only in the argument. The text is not checked
// here, so any other value reaches the host as well.
QFuture<bool> SystemAction::execute(const QString& action) {
  return callHostFlag(&channel(), system_wire::kExecuteShutdown, EncodableMap{{system_wire::kArgAction, action.toStdString()}});
}

// Run mode and arguments are sent even when empty; only the path is required. `args` travels as
// one string and is not split here.
QFuture<bool> SystemAction::executeExec(const QString& path, const QString& runMode, const QString& args) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(false);
  return callHostFlag(&channel(), system_wire::kExecuteExec,
                      EncodableMap{{system_wire::kArgPath, path.toStdString()},
                                   {system_wire::kArgRunMode, runMode.toStdString()},
                                   {system_wire::kArgArgs, args.toStdString()}});
}

QFuture<std::optional<QString>> SystemAction::resolveExecDisplayName(const QString& path) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHostText(&channel(), system_wire::kResolveDisplayName, EncodableMap{{system_wire::kArgPath, path.toStdString()}});
}

QFuture<bool> SystemAction::launchDefaultBrowser() { return callHostFlag(&channel(), system_wire::kLaunchDefaultBrowser); }

}  // namespace app::shell
