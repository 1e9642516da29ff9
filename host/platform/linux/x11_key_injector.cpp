// The paste's window-system side on X11: the active window from the window
// manager's _NET_ACTIVE_WINDOW (the input focus without one), re-activation by the
// same client message a pager sends, Ctrl+V through XTest, and the conversion
// requests other clients send to our clipboard.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "host/platform/key_injector.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {

namespace {

// Everything runs over the toolkit's connection. Its queries wait for the server's reply, while
// activation and key presses are only sent, so the caller has to check their effect separately,
// for example with activeWindow.
class X11KeyInjector : public KeyInjector, public QAbstractNativeEventFilter {
 public:
  explicit X11KeyInjector(x11::Display d) : d_(d), symbols_(xcb_key_symbols_alloc(d.connection)) {
    xcb_connection_t* c = d_.connection;
    netActiveWindow_ = x11::atom(c, "_NET_ACTIVE_WINDOW");
    netWmName_ = x11::atom(c, "_NET_WM_NAME");
    clipboard_ = x11::atom(c, "CLIPBOARD");
    targets_ = x11::atom(c, "TARGETS");
    timestamp_ = x11::atom(c, "TIMESTAMP");
    multiple_ = x11::atom(c, "MULTIPLE");
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11KeyInjector() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_key_symbols_free(symbols_);
  }

  // Returns 0 when neither the window manager nor the input focus names a window.
  WindowId activeWindow() override {
    xcb_connection_t* c = d_.connection;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, d_.root, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1), nullptr);
    WindowId w = 0;
    // A missing property comes back as a reply of type None and no length, so type and size are
    // checked before four bytes are read as a window id.
    if (r && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) >= 4) {
      w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    }
    free(r);
    if (w) return w;
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // Focus values 0 (None) and 1 (PointerRoot) are markers, not windows, and focus on the root
    // means no particular window.
    if (f && f->focus != d_.root && f->focus > XCB_INPUT_FOCUS_POINTER_ROOT) w = f->focus;
    free(f);
    return w;
  }

  bool isWindow(WindowId window) override {
    if (!window) return false;
    // The server answers a request about a destroyed window with an error and no reply, and that
    // is the whole test. An id reused by a newer window counts as existing.
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(
        d_.connection, xcb_get_window_attributes(d_.connection, xcb_window_t(window)), nullptr);
    free(r);
    return r != nullptr;
  }

  void requestActivate(WindowId window) override {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(window);
    ev.type = netActiveWindow_;
    ev.data.data32[0] = 2;  // from a pager: honoured whatever the focus rules
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Window managers listen on the root for substructure redirect, so the message goes there with
    // the target window named inside it. It is a request the manager may decline.
    xcb_send_event(d_.connection, 0, d_.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(d_.connection);
  }

  std::string windowClass(WindowId window) override {
    const std::string v = x11::propertyText(d_.connection, xcb_window_t(window), XCB_ATOM_WM_CLASS);
    // WM_CLASS holds two zero-terminated strings: "xterm\0XTerm\0" has its first zero at 5, and
    // reading from 6 up to the next zero gives "XTerm".
    const size_t zero = v.find('\0');  // instance, then class
    return zero == std::string::npos ? v : std::string(v.c_str() + zero + 1);
  }

  std::string windowTitle(WindowId window) override {
    std::string t = x11::propertyText(d_.connection, xcb_window_t(window), netWmName_);
    // Older clients set only WM_NAME, whose bytes are returned without any conversion of their
    // encoding.
    if (t.empty()) t = x11::propertyText(d_.connection, xcb_window_t(window), XCB_ATOM_WM_NAME);
    return t;
  }

  bool anyKeyDown() override {
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(d_.connection, xcb_query_keymap(d_.connection), nullptr);
    bool down = false;
    // The reply is a bitmap of 256 keycodes in 32 bytes, modifiers included. Without a reply the
    // answer is false.
    for (int i = 0; r && i < 32; ++i) down = down || r->keys[i] != 0;
    free(r);
    return down;
  }

  // True means that the events went out to the server, not that a window pasted. They go to
  // whatever has the focus at that moment, so the target must be active before the call.
  bool sendCtrlV() override {
    const xcb_keycode_t ctrl = keycode(0xffe3 /* Control_L */);
    const xcb_keycode_t v = keycode('v');
    if (!ctrl || !v) return false;
    xcb_connection_t* c = d_.connection;
    // Control goes down first and up last, so that V is both pressed and released while it is
    // held.
    xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return xcb_flush(c) > 0;
  }

  void setClipboardReadHandler(std::function<void()> handler) override { readHandler_ = std::move(handler); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !readHandler_) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & ~0x80) != XCB_SELECTION_REQUEST) return false;
    auto* req = reinterpret_cast<xcb_selection_request_event_t*>(ev);
    // Requests for TARGETS and TIMESTAMP ask about the clipboard rather than for its content, and
    // MULTIPLE is a wrapper around other targets; none of them is reported as a read.
    if (req->selection != clipboard_ || req->target == targets_ || req->target == timestamp_ ||
        req->target == multiple_) {
      return false;
    }
    // After the toolkit has answered the request.
    auto handler = readHandler_;
    // The filter runs before the toolkit handles the event, so the call is queued for a later turn
    // of the event loop. The lambda owns a copy of the handler and stays valid if the handler is
    // replaced meanwhile.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handler] { handler(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  xcb_keycode_t keycode(uint32_t sym) {
    // Takes the first keycode that carries the symbol, or 0 when the keyboard layout has none.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    const xcb_keycode_t kc = codes ? codes[0] : 0;
    free(codes);
    return kc == XCB_NO_SYMBOL ? 0 : kc;
  }

  x11::Display d_;
  xcb_key_symbols_t* symbols_;
  xcb_atom_t netActiveWindow_, netWmName_, clipboard_, targets_, timestamp_, multiple_;
  std::function<void()> readHandler_;
};

}  // namespace

std::unique_ptr<KeyInjector> createKeyInjector() {
  const x11::Display d = x11::display();
  if (!d.connection) return nullptr;
  return std::make_unique<X11KeyInjector>(d);
}

}  // namespace host::platform
