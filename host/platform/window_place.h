#pragma once
// Where a top-level window is on the screen, as the window system has it: the toolkit's
// record of a managed window's place can lag behind the window manager's moves, or
// read a window's place inside its frame as its place on the screen.

#include <cstdint>
#include <optional>

#include "host/platform/display_info.h"

namespace host::platform {

// The screen position (screen pixels) of the native window's top-left corner; none
// where the window system cannot tell (no X11 display, a window that is gone).
std::optional<PixelPoint> windowScreenPosition(uint64_t window);

}  // namespace host::platform
