/*
 * Sets and reads the X input focus over the connection of x11::display(); window 0 or no
 * connection gives false or no answer.
 */
#include <xcb/xcb.h>

#include <cstdlib>

#include "host/platform/linux/x11_connection.h"
#include "host/platform/window_focus.h"

namespace host::platform {

bool focusWindowNow(uint64_t window) {
  const x11::Display d = x11::display();
  if (!d.connection || window == 0) return false;
  xcb_set_input_focus(d.connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
  xcb_flush(d.connection);
  // True means the request was sent, not that the server granted it.
  return true;
}

std::optional<bool> hasFocusNow(uint64_t window) {
  const x11::Display d = x11::display();
  if (!d.connection || window == 0) return std::nullopt;
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(d.connection, xcb_get_input_focus(d.connection), nullptr);
  if (!r) return std::nullopt;
  // Only an exact match counts; a focused child gives false.
  const bool has = r->focus == xcb_window_t(window);
  std::free(r);
  return has;
}

}  // namespace host::platform
