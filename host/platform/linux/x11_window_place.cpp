/*
 * Finds a window's place on the root window by having the server translate its point (0, 0).
 */
#include <xcb/xcb.h>

#include <cstdlib>

#include "host/platform/linux/x11_connection.h"
#include "host/platform/window_place.h"

namespace host::platform {

std::optional<PixelPoint> windowScreenPosition(uint64_t window) {
  const x11::Display d = x11::display();
  if (!d.connection || window == 0) return std::nullopt;
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
      d.connection, xcb_translate_coordinates(d.connection, xcb_window_t(window), d.root, 0, 0), nullptr);
  // A failed request, as for a destroyed window, gives no position.
  if (!r) return std::nullopt;
  const PixelPoint p{r->dst_x, r->dst_y};
  std::free(r);
  return p;
}

}  // namespace host::platform
