// The window stack of an X11 display: with an EWMH window manager its client list in
// stacking order (_NET_CLIENT_LIST_STACKING, bottom first), else the mapped children of
// the root window (override-redirect ones left out). Window types, states, desktops and
// frame extents come from the EWMH properties; all requests of a pass are sent before
// the first answer is read.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "host/platform/linux/x11_connection.h"
#include "host/platform/window_stack.h"

namespace host::platform {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The property, type and state atoms one pass needs. A name's position in `names` is its index in
// `a`, and the accessors use fixed indices, so a name inserted in the middle shifts every accessor
// after it.
struct Atoms {
  explicit Atoms(xcb_connection_t* c) {
    const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                           "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS",
                           "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                           "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    // The 0 asks the server to create atoms it does not know yet, so XCB_NONE ends up in the table
    // only when a request fails.
    for (size_t i = 0; i < std::size(names); ++i)
      cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
    for (size_t i = 0; i < std::size(names); ++i) {
      Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr), &std::free);
      a[i] = r ? r->atom : XCB_NONE;
    }
  }
  // The size must equal the number of names above, since the constructor fills one slot per name.
  xcb_atom_t a[19]{};
  xcb_atom_t stacking() const { return a[0]; }
  xcb_atom_t type() const { return a[1]; }
  xcb_atom_t state() const { return a[2]; }
  xcb_atom_t desktop() const { return a[3]; }
  xcb_atom_t currentDesktop() const { return a[4]; }
  xcb_atom_t frameExtents() const { return a[5]; }
  xcb_atom_t gtkFrameExtents() const { return a[6]; }
  xcb_atom_t dock() const { return a[7]; }
  xcb_atom_t desktopType() const { return a[8]; }
  xcb_atom_t hidden() const { return a[9]; }
  xcb_atom_t skipTaskbar() const { return a[10]; }
  // Slots 11 to 18 hold the tool-like types, from utility to notification. The XCB_NONE test keeps
  // a failed slot from matching a type value of 0.
  bool isToolType(xcb_atom_t t) const { return std::find(a + 11, a + 19, t) != a + 19 && t != XCB_NONE; }
};

xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t p, xcb_atom_t type) {
  // The length counts 32-bit units, so at most 1024 values (4096 bytes) are read.
  return xcb_get_property(c, 0, w, p, type, 0, 1024);
}

// The 32-bit values of a property answer (empty when missing or of another format).
std::vector<uint32_t> values32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  // The reply is also null when the window has been destroyed, which then looks the same as a
  // missing property.
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr), &std::free);
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  // The value length is in bytes: 16 bytes make four values, as for a set of frame extents.
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

// Holds no state between calls: each call interns the atoms again and takes a new snapshot of the
// stack.
class X11WindowStack : public WindowStack {
 public:
  std::vector<StackedWindow> windows(const std::vector<uint64_t>& own) const override {
    const x11::Display d = x11::display();
    xcb_connection_t* c = d.connection;
    if (!c) return {};
    const Atoms atoms(c);
    std::vector<uint32_t> ids = values32(c, getProperty(c, d.root, atoms.stacking(), XCB_ATOM_WINDOW));
    // An empty list counts as having no window manager. The flag also decides below whether
    // override-redirect windows are dropped, which is only done for the root's children.
    bool managed = !ids.empty();
    if (!managed) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, d.root), nullptr), &std::free);
      if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
      }
    }
    // Both sources list the bottom window first, so one reversal serves either.
    std::reverse(ids.begin(), ids.end());  // top first
    const std::vector<uint32_t> current = values32(c, getProperty(c, d.root, atoms.currentDesktop(), XCB_ATOM_CARDINAL));

    // The unanswered requests for one window. Entry i of `pending` belongs to ids[i], so neither
    // list may be reordered or filtered before the replies are read.
    struct Pending {
      xcb_get_window_attributes_cookie_t attrs;
      xcb_get_geometry_cookie_t geometry;
      xcb_translate_coordinates_cookie_t origin;
      xcb_get_property_cookie_t type, state, desktop, frame, gtkFrame;
    };
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    for (const uint32_t w : ids)
      pending.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                         xcb_translate_coordinates(c, w, d.root, 0, 0),
                         getProperty(c, w, atoms.type(), XCB_ATOM_ATOM), getProperty(c, w, atoms.state(), XCB_ATOM_ATOM),
                         getProperty(c, w, atoms.desktop(), XCB_ATOM_CARDINAL),
                         getProperty(c, w, atoms.frameExtents(), XCB_ATOM_CARDINAL),
                         getProperty(c, w, atoms.gtkFrameExtents(), XCB_ATOM_CARDINAL)});

    std::vector<StackedWindow> out;
    out.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      const Pending& p = pending[i];
      // Every reply of the window is fetched before the first `continue`, so a skipped window
      // leaves no unread answers queued on the connection.
      Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, p.attrs, nullptr), &std::free);
      Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, p.geometry, nullptr), &std::free);
      Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr),
                                                      &std::free);
      const std::vector<uint32_t> types = values32(c, p.type);
      const std::vector<uint32_t> states = values32(c, p.state);
      const std::vector<uint32_t> desktop = values32(c, p.desktop);
      const std::vector<uint32_t> frame = values32(c, p.frame);
      const std::vector<uint32_t> gtkFrame = values32(c, p.gtkFrame);
      if (!attrs) continue;  // gone meanwhile
      if (!managed && attrs->override_redirect) continue;

      StackedWindow w;
      w.id = ids[i];
      w.own = std::find(own.begin(), own.end(), uint64_t(ids[i])) != own.end();
      w.visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
      if (geo && origin) {
        // The geometry's own x and y are relative to the parent, which may be a window manager's
        // frame, so the position comes from the translated origin. An 800x600 client at (100, 130)
        // with frame extents 5, 5, 30, 5 ends up as left 95, top 100, right 905, bottom 735.
        w.rect = {origin->dst_x, origin->dst_y, origin->dst_x + geo->width, origin->dst_y + geo->height};
        if (frame.size() == 4) {  // left, right, top, bottom
          w.rect.left -= int(frame[0]);
          w.rect.right += int(frame[1]);
          w.rect.top -= int(frame[2]);
          w.rect.bottom += int(frame[3]);
        }
        if (gtkFrame.size() == 4) {  // client-side shadows are not part of the window
          w.rect.left += int(gtkFrame[0]);
          w.rect.right -= int(gtkFrame[1]);
          w.rect.top += int(gtkFrame[2]);
          w.rect.bottom -= int(gtkFrame[3]);
        }
        // Set only when both size and origin arrived; otherwise the window is still listed, but
        // without a rectangle.
        w.rectKnown = true;
      }
      // A window may name several types in order of preference. Unknown ones are passed over, so
      // an unknown type followed by the dock type gives Dock; with no known type the role keeps
      // its default.
      for (const uint32_t t : types) {
        if (t == atoms.dock()) w.role = WindowRole::Dock;
        else if (t == atoms.desktopType()) w.role = WindowRole::Desktop;
        else if (atoms.isToolType(t)) w.role = WindowRole::Tool;
        else continue;
        break;  // the first type the window names that is known
      }
      for (const uint32_t s : states) {
        if (s == atoms.hidden()) w.minimized = true;
        // Runs after the types so that it demotes normal windows only; a dock that skips the
        // taskbar stays a dock.
        if (s == atoms.skipTaskbar() && w.role == WindowRole::Normal) w.role = WindowRole::Tool;
      }
      // 0xFFFFFFFF marks a window shown on all desktops. If either number is missing the window
      // counts as being on the current desktop; a window on desktop 2 while 0 is current gives
      // true.
      w.otherDesktop = desktop.size() == 1 && current.size() == 1 && desktop[0] != 0xFFFFFFFFu &&
                       desktop[0] != current[0];
      out.push_back(w);
    }
    return out;
  }
};

}  // namespace

// The connection is tested here to report a missing display early; windows() fetches it again on
// each call.
std::unique_ptr<WindowStack> createWindowStack() {
  if (!x11::display().connection) return nullptr;
  return std::make_unique<X11WindowStack>();
}

}  // namespace host::platform
