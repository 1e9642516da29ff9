#include "app/core/shell/system_action.h"

#include "common/channels/system.h"

namespace app::shell {
namespace {

namespace wire = vorlenta::channels::system;
using engine::EncodableMap;

}  // namespace

SystemAction::SystemAction(engine::BinaryMessenger& messenger) : HostClient(messenger, wire::kChannel) {}

QFuture<bool> SystemAction::execute(const QString& action) {
  return callHostFlag(&channel(), wire::kExecuteShutdown, EncodableMap{{wire::kArgAction, action.toStdString()}});
}

QFuture<bool> SystemAction::executeExec(const QString& path, const QString& runMode, const QString& args) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(false);
  return callHostFlag(&channel(), wire::kExecuteExec,
                      EncodableMap{{wire::kArgPath, path.toStdString()},
                                   {wire::kArgRunMode, runMode.toStdString()},
                                   {wire::kArgArgs, args.toStdString()}});
}

QFuture<std::optional<QString>> SystemAction::resolveExecDisplayName(const QString& path) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHostText(&channel(), wire::kResolveDisplayName, EncodableMap{{wire::kArgPath, path.toStdString()}});
}

QFuture<bool> SystemAction::launchDefaultBrowser() { return callHostFlag(&channel(), wire::kLaunchDefaultBrowser); }

}  // namespace app::shell
