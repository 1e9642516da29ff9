#pragma once
// The cursors of the annotate window, chosen by the annotate engine on its
// "vorlenta/cursor" channel (common/channels/cursor.h): system shapes by kind, and a
// rotate cursor made from the app's RGBA pixels. The chosen cursor stays the window's
// until the next choice or the window's hide.

#include <QCursor>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/method_channel.h"

namespace host::capture {

struct CursorChoice {
  Qt::CursorShape shape = Qt::ArrowCursor;
  bool rotate = false;  // the bitmap cursor (when one is installed)
  bool keep = true;     // false: the window falls back to its default cursor
};
// The table of kinds: "tl"/"br", "tr"/"bl", "lr", "ud", "pointer", "move", "text",
// "rotate"; "default" and "" show the arrow and keep nothing; any other kind keeps
// the arrow.
CursorChoice cursorForKind(const std::string& kind);

// The RGBA pixels as an image, or a null image when a side is below 1 or above
// the channel's largest bitmap side or the bytes are fewer than width × height × 4
// (64-bit arithmetic).
QImage cursorImageFromRgba(const std::vector<uint8_t>& rgba, int64_t width, int64_t height);
// Whether the hot spot is a pixel of a bitmap of that size.
bool hotspotInside(int64_t width, int64_t height, int64_t x, int64_t y);

class AnnotateCursors {
 public:
  // `apply` shows a cursor on the annotate window (nullopt: its default).
  explicit AnnotateCursors(std::function<void(const std::optional<QCursor>&)> apply) : apply_(std::move(apply)) {}

  void HandleCursorCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
  // The window was hidden: the next session starts with the default cursor.
  void ClearCurrent();

  const std::optional<QCursor>& current() const { return current_; }
  bool hasRotateCursor() const { return rotate_.has_value(); }

 private:
  std::function<void(const std::optional<QCursor>&)> apply_;
  std::optional<QCursor> current_;
  bool currentIsRotate_ = false;
  std::optional<QCursor> rotate_;
};

}  // namespace host::capture
