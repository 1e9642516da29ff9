#pragma once
// The host's handler of the main engine's cursor channel (common/channels/cursor.h):
// `setResizeCursor` with a bare text kind sets the process-wide override cursor
// (a listed kind) or clears it (anything else) and answers null.

#include <memory>
#include <optional>
#include <string_view>

#include "engine/method_channel.h"
#include "host/platform/cursor_service.h"
#include "host/host_channel.h"

namespace host {

class CursorChannel {
 public:
  // The cursor of a kind; nullopt for a kind that is not listed (the arrow, with
  // the override cleared).
  static std::optional<platform::CursorShape> ShapeForKind(std::string_view kind);

  static void HandleCall(platform::CursorService& cursors, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);
};

// "vorlenta/cursor" on the main engine, over the process's cursor service.
std::unique_ptr<HostChannel> CreateCursorChannel(const ChannelContext& context);

}  // namespace host
