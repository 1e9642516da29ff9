#pragma once
// Cuts a top-level window to rectangles given in screen pixels. The toolkit's own mask is
// in its logical pixels, which at a scale of 2 can only cut on even screen pixels; a pin
// whose image starts on an odd one needs the window system's shape in its own pixels.

#include <cstdint>
#include <vector>

#include "host/platform/work_area.h"

namespace host::platform {

// Sets the shape of the native window `window` to the rectangles (window-relative,
// screen pixels; right and bottom exclusive). False where the window system has no
// such shape (no X11 display, or its shape extension is missing): the caller then uses
// the toolkit's mask.
bool setWindowShape(uint64_t window, const std::vector<PixelRect>& rects);

}  // namespace host::platform
