#pragma once
// Gives the keyboard focus to a window the window manager does not manage (an
// override-redirect window), at once: the toolkit asks with the time of the last event
// it saw, which the X server ignores once the window manager has moved the focus later
// than that.

#include <cstdint>

namespace host::platform {

// The focus to the native window `window` now; false where the window system has no
// such call (no X11 display).
bool focusWindowNow(uint64_t window);

}  // namespace host::platform
