/*
 * Turns a cursor kind sent by the engine into a platform shape and applies it to the cursor
 * service. HandleCall passes the result of ShapeForKind straight to setOverride, so the same
 * method sets and clears the override. Creating the channel also tells that service which window
 * the override is for.
 */
#include "host/channels/cursor_channel.h"

#include <QPointer>
#include <QWidget>

#include "common/channels/cursor.h"

namespace host {

namespace cursor_wire = vorlenta::channels::cursor;
using platform::CursorShape;

std::optional<CursorShape> CursorChannel::ShapeForKind(std::string_view kind) {
  if (kind == cursor_wire::kTopLeft || kind == cursor_wire::kBottomRight) return CursorShape::DiagonalTopLeft;
  if (kind == cursor_wire::kTopRight || kind == cursor_wire::kBottomLeft) return CursorShape::DiagonalTopRight;
  if (kind == cursor_wire::kLeftRight) return CursorShape::Horizontal;
  if (kind == cursor_wire::kUpDown) return CursorShape::Vertical;
  if (kind == cursor_wire::kMove) return CursorShape::Move;
  if (kind == cursor_wire::kPointer) return CursorShape::PointingHand;
  if (kind == cursor_wire::kText) return CursorShape::TextBeam;
  return std::nullopt;
}

void CursorChannel::HandleCall(platform::CursorService& cursors, const engine::MethodCall& call,
                               std::unique_ptr<engine::MethodResult> result) {
  if (call.method != cursor_wire::kSetResizeCursor) {
    result->notImplemented();
    return;
  }
  const std::string* kind = call.arguments.getIf<std::string>();
  // An argument that is not text is looked up as an empty kind, so it takes the same path as a
  // kind that is not listed and is not an error.
  cursors.setOverride(ShapeForKind(kind ? *kind : std::string_view()));
  result->success();
}

std::unique_ptr<HostChannel> CreateCursorChannel(const ChannelContext& context) {
  // The override belongs to the main window alone.
  std::function<std::uint64_t()> scope;
  if (context.window)
    scope = [window = QPointer<QWidget>(context.window)]() -> std::uint64_t {
      // The window may be gone when this runs, hence the QPointer and the 0. internalWinId() also
      // gives 0 while there is no native window, where winId() would create one.
      return window ? std::uint64_t(window->internalWinId()) : 0;
    };
  platform::cursorService().setScopeWindow(std::move(scope));
  return handlerChannel(context.messenger, cursor_wire::kChannel,
                        [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                          CursorChannel::HandleCall(platform::cursorService(), call, std::move(result));
                        });
}

}  // namespace host
