#include "app/core/lifecycle/autostart.h"

#include <QCoreApplication>

#include "common/channels/autostart.h"

namespace app {
namespace {

namespace wire = vorlenta::channels::autostart;

}  // namespace

Autostart::Autostart(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), HostClient(messenger, wire::kChannel) {}

QFuture<std::optional<bool>> Autostart::isEnabledOrNull() {
  return callHost(channel(), wire::kGet)
      .then([](const engine::EncodableValue& answer) {
        const bool* value = answer.getIf<bool>();
        return value ? std::optional<bool>(*value) : std::nullopt;
      })
      .onFailed([] { return std::optional<bool>(); });
}

QFuture<bool> Autostart::setEnabled(bool enabled) {
  // The app runs inside the host's process: the running executable is the host.
  engine::EncodableMap args{
      {wire::kArgEnabled, enabled},
      {wire::kArgExePath, engine::WideToUtf8(QCoreApplication::applicationFilePath())},
  };
  return callHostFlag(&channel(), wire::kSet, std::move(args));
}

}  // namespace app
