/*
 * Finds the toolkit's X11 connection and wraps two blocking requests, atom lookup and property
 * reading, whose failures come back as XCB_NONE or an empty string.
 */
#include "host/platform/linux/x11_connection.h"

#include <QGuiApplication>
#include <cstdlib>
#include <qguiapplication_platform.h>

namespace host::platform::x11 {

Display display() {
  Display d;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return d;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return d;
  d.connection = x11->connection();
  d.root = xcb_setup_roots_iterator(xcb_get_setup(d.connection)).data->root;
  return d;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // With only_if_exists at 0 the server creates an unknown name, so XCB_NONE means a failed
  // request, not an atom that nobody has used yet.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  if (!reply) return XCB_NONE;
  const xcb_atom_t a = reply->atom;
  free(reply);
  return a;
}

std::string propertyText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  if (!w || property == XCB_NONE) return {};
  // The length is counted in 32-bit units: 1024 of them read at most 4096 bytes, and longer text
  // is cut there.
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (!reply) return {};
  std::string out(static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
  free(reply);
  return out;
}

}  // namespace host::platform::x11
