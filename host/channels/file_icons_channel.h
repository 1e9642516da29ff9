#pragma once
// The host's handler of the main engine's file-icon channel
// (common/channels/file_icons.h) over the platform's shell items: icons as base64
// PNG, display names and hidden flags, one answer per path in order. Only `getIcon`
// with an empty path answers an error.

#include <QObject>
#include <memory>

#include "engine/method_channel.h"
#include "host/platform/shell_items.h"

namespace host {

class FileIconService : public QObject {
 public:
  // `items` is not owned and outlives the channel.
  FileIconService(engine::BinaryMessenger& messenger, platform::ShellItems& items, QObject* parent = nullptr);

  static void HandleCall(platform::ShellItems& items, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
};

}  // namespace host
