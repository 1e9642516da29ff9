#pragma once
// The toolkit's own X11 connection (so that grabs, events and the clipboard owner
// share one client) and small helpers over it.

#include <xcb/xcb.h>

#include <string>

namespace host::platform::x11 {

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
};

// The toolkit's connection and the root window of its default screen; a null
// connection when the program does not run on X11.
Display display();
xcb_atom_t atom(xcb_connection_t* c, const char* name);
// The text of a property (any type), empty when missing.
std::string propertyText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);

}  // namespace host::platform::x11
