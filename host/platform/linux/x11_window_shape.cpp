// The bounding shape of the SHAPE extension, which also bounds where the window takes
// input.
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "host/platform/linux/x11_connection.h"
#include "host/platform/window_shape.h"

namespace host::platform {

namespace {

bool hasShapeExtension(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shape_id);
  return ext && ext->present;
}

// Rectangle origins are signed 16-bit in the protocol: 40000 becomes 32767 here instead of
// wrapping to -25536.
int16_t clamp16(int v) {
  return int16_t(std::clamp(v, int(std::numeric_limits<int16_t>::min()), int(std::numeric_limits<int16_t>::max())));
}

}  // namespace

// Replaces the bounding shape with the union of the rectangles, relative to the window's origin.
// If none is left after filtering, the shape is empty and nothing of the window shows. True means
// the request was sent, not that the server accepted it.
bool setWindowShape(uint64_t window, const std::vector<PixelRect>& rects) {
  const x11::Display d = x11::display();
  if (!d.connection || window == 0 || !hasShapeExtension(d.connection)) return false;
  std::vector<xcb_rectangle_t> out;
  out.reserve(rects.size());
  for (const PixelRect& r : rects) {
    // Must come before the casts: a width of -1 would turn into 65535.
    if (r.right <= r.left || r.bottom <= r.top) continue;
    out.push_back({clamp16(r.left), clamp16(r.top), uint16_t(std::min(r.right - r.left, 65535)),
                   uint16_t(std::min(r.bottom - r.top, 65535))});
  }
  xcb_shape_rectangles(d.connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       xcb_window_t(window), 0, 0, uint32_t(out.size()), out.data());
  xcb_flush(d.connection);
  return true;
}

}  // namespace host::platform
