#pragma once
// Gives the keyboard focus to a window the window manager does not manage (an
// override-redirect window), at once: the toolkit asks with the time of the last event
// it saw, which the X server ignores once the window manager has moved the focus later
// than that.

#include <cstdint>
#include <optional>

namespace host::platform {

// The focus to the native window `window` now; false where the window system has no
// such call (no X11 display).
bool focusWindowNow(uint64_t window);
// Whether the native window `window` has the keyboard focus now, as the window system
// says (the toolkit learns of a focus that another program took only later); none where
// it cannot tell.
std::optional<bool> hasFocusNow(uint64_t window);

}  // namespace host::platform
