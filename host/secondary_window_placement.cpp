#include "host/secondary_window_placement.h"

#include <cmath>

#include "common/channels/secondary_window.h"
#include "engine/method_channel.h"

namespace host {
namespace {

namespace secondary_window_wire = vorlenta::channels::secondary_window;

// Logical size times scale, truncated toward zero. Kept within what a window can be
// (one pixel up to the X protocol's 16-bit limit), so that an absurd "height" from
// the app can neither overflow the conversion nor ask for an empty window.
int physicalLength(double logical, double scale) {
  const double v = logical * scale;
  if (!(v >= 1)) return 1;  // also NaN
  if (v > 32767) return 32767;
  return static_cast<int>(v);
}

// `p` capped at the work area and moved inside it, as every window of the program is.
SecondaryWindowPlacement fitted(SecondaryWindowPlacement p, const platform::PixelRect& wa) {
  const platform::PixelRect r = platform::FitIntoWorkArea({p.x, p.y, p.x + p.width, p.y + p.height}, wa);
  p.x = r.left;
  p.y = r.top;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  return p;
}

}  // namespace

SecondaryWindowKind SecondaryWindowKindOf(const engine::EncodableMap& data) {
  return engine::GetStringArg(&data, secondary_window_wire::kArgKind, {}) == secondary_window_wire::kKindUpdate ? SecondaryWindowKind::Update
                                                                              : SecondaryWindowKind::Reminder;
}

double UpdateWindowLogicalHeight(const engine::EncodableMap& data) {
  return engine::GetNumberArg(&data, secondary_window_wire::kArgHeight, kUpdateWindowDefaultHeight);
}

SecondaryWindowPlacement PlaceSecondaryWindow(SecondaryWindowKind kind, double logicalHeight,
                                              const platform::PixelRect& wa, double scale, double cascadeOffset) {
  SecondaryWindowPlacement p;
  p.cascadeOffset = cascadeOffset;
  if (kind == SecondaryWindowKind::Update) {
    p.width = physicalLength(kUpdateWindowWidth, scale);
    p.height = physicalLength(logicalHeight, scale);
    const int margin = static_cast<int>(kUpdateWindowMargin * scale);
    p.x = wa.right - margin - p.width;
    p.y = wa.bottom - margin - p.height;
    return fitted(p, wa);
  }
  p.width = physicalLength(kReminderWindowSize, scale);
  p.height = p.width;
  const int o = static_cast<int>(cascadeOffset);
  // Integer halves truncate toward zero, also for a work area smaller than the window.
  p.x = wa.left + (wa.right - wa.left - p.width) / 2 + o;
  p.y = wa.top + (wa.bottom - wa.top - p.height) / 2 - o;
  if (p.x + p.width > wa.right - kCascadeEdge) p.x = wa.left + kCascadeEdge;
  if (p.y < wa.top + kCascadeEdge) p.y = wa.top + kCascadeEdge;
  p.cascadeOffset = (o + kCascadeStep) % kCascadeModulus;
  return fitted(p, wa);
}

LogicalRect ToLogical(const platform::WorkArea& area, const SecondaryWindowPlacement& p) {
  const platform::ScreenMapping screen{{area.originX, area.originY, area.originX, area.originY}, area.scale};
  return platform::toLogical({p.x, p.y, p.x + p.width, p.y + p.height}, screen);
}

}  // namespace host
