#include "app/core/lifecycle/autostart.h"

#include <QCoreApplication>

#include "common/channels/autostart.h"
#include "common/futures.h"

namespace app {
namespace {

namespace autostart_wire = vorlenta::channels::autostart;

}  // namespace

Autostart::Autostart(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), HostClient(messenger, autostart_wire::kChannel) {}

QFuture<std::optional<bool>> Autostart::isEnabledOrNull() {
  return callHost(channel(), autostart_wire::kGet)
      | vorlenta::futures::then([](const engine::EncodableValue& answer) {
        const bool* value = answer.getIf<bool>();
        return value ? std::optional<bool>(*value) : std::nullopt;
      })
      | vorlenta::futures::onFailed([] { return std::optional<bool>(); });
}

QFuture<bool> Autostart::setEnabled(bool enabled) {
  // The app runs inside the host's process: the running executable is the host.
  engine::EncodableMap args{
      {autostart_wire::kArgEnabled, enabled},
      {autostart_wire::kArgExePath, engine::WideToUtf8(QCoreApplication::applicationFilePath())},
  };
  return callHostFlag(&channel(), autostart_wire::kSet, std::move(args));
}

}  // namespace app
