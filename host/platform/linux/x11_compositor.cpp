// A compositing manager owns the selection "_NET_WM_CM_S<screen number>".
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "host/platform/compositor.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {

// Counts through the display's screens until one has the toolkit's root; that index completes the
// selection name, so screen 0 gives _NET_WM_CM_S0.
bool compositorRunning() {
  const x11::Display d = x11::display();
  if (!d.connection) return false;
  int screen = 0;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d.connection)); it.rem;
       xcb_screen_next(&it), ++screen) {
    if (it.data->root == d.root) break;
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  const xcb_atom_t a = x11::atom(d.connection, name.c_str());
  if (a == XCB_NONE) return false;
  // A selection nobody holds comes back with owner XCB_NONE. A failed request gives a null reply,
  // which also reads as no compositor.
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(d.connection, xcb_get_selection_owner(d.connection, a), nullptr);
  const bool owned = r && r->owner != XCB_NONE;
  free(r);
  return owned;
}

}  // namespace host::platform
