#pragma once
// Where a secondary window goes and how big it is, in physical pixels of the primary
// work area:
// - a reminder window is 600 x 600 logical pixels, centred in the work area and moved
//   by the host's cascade offset (right and up), kept 20 pixels inside the work
//   area's left and top; each reminder window advances the offset by 28 modulo 120;
// - an update window is 380 logical pixels wide and "height" high (600 when the open
//   map has no number there), in the bottom-right corner, 16 logical pixels in; it
//   leaves the cascade offset alone;
// - either is then capped at the work area and moved inside it (a scaled screen's work
//   area can be smaller than the window), the way the main window is capped.

#include "engine/encodable_value.h"
#include "host/platform/screen_mapping.h"
#include "host/platform/work_area.h"

namespace host {

enum class SecondaryWindowKind { Reminder, Update };

inline constexpr int kReminderWindowSize = 600;
inline constexpr int kUpdateWindowWidth = 380;
inline constexpr double kUpdateWindowDefaultHeight = 600;
inline constexpr int kUpdateWindowMargin = 16;
inline constexpr int kCascadeStep = 28;
inline constexpr int kCascadeModulus = 120;
inline constexpr int kCascadeEdge = 20;

struct SecondaryWindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double cascadeOffset = 0;  // the host's offset after this window
  friend bool operator==(const SecondaryWindowPlacement&, const SecondaryWindowPlacement&) = default;
};

// The kind named by the open map's "kind": exactly "update" makes an update window.
SecondaryWindowKind SecondaryWindowKindOf(const engine::EncodableMap& data);

// An update window's logical height: "height" as a double, int64 or int32, else 600.
double UpdateWindowLogicalHeight(const engine::EncodableMap& data);

// `logicalHeight` counts for update windows only.
SecondaryWindowPlacement PlaceSecondaryWindow(SecondaryWindowKind kind, double logicalHeight,
                                              const platform::PixelRect& workArea, double scale,
                                              double cascadeOffset);

// A physical rectangle of `area`'s screen in the toolkit's logical coordinates.
using platform::LogicalRect;
LogicalRect ToLogical(const platform::WorkArea& area, const SecondaryWindowPlacement& p);

}  // namespace host
