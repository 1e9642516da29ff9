#pragma once
// The rectangles the annotate overlay offers for picking: taskbars, then the top-level
// windows from the top of the stack down, then each monitor's work area; and the
// window under a point. Pure rules over a list of windows that the platform reads
// (host/platform/window_stack.h).

#include <optional>
#include <vector>

#include "host/platform/display_info.h"
#include "host/platform/window_stack.h"

namespace host::capture {

// Taskbars (visible docks of positive size), then every visible, not minimised window
// on the current desktop of at least 2 × 2 pixels except our own (a desktop window
// becomes the work area of the monitor nearest to it), then the work area (else the
// rectangle) of each monitor of positive size.
std::vector<platform::PixelRect> pickableRects(const std::vector<platform::StackedWindow>& topFirst,
                                               const std::vector<platform::MonitorRecord>& monitors,
                                               size_t* trays = nullptr, size_t* windows = nullptr);

// The first window from the top whose rectangle holds the point (right and bottom
// excluded), skipping our own, invisible, minimised, tool and other-desktop windows.
std::optional<platform::PixelRect> windowRectAt(const std::vector<platform::StackedWindow>& topFirst, int x, int y);

}  // namespace host::capture
