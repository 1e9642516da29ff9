// Desktop-wide clicks as raw button events of the X input extension (2.1 or later),
// selected on the root window for the master devices. Raw events reach the client
// whoever owns the window under the pointer and even while another client grabs the
// pointer; they carry no position, so the pointer is asked for it.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "host/platform/global_click_watcher.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {

namespace {

class X11GlobalClickWatcher : public GlobalClickWatcher, public QAbstractNativeEventFilter {
 public:
  X11GlobalClickWatcher(x11::Display d, uint8_t opcode) : d_(d), opcode_(opcode) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11GlobalClickWatcher() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    select(0);
  }

  void setHandler(std::function<void(PixelPoint)> handler) override { handler_ = std::move(handler); }

  // Another device id than the toolkit's own selections on the root, so neither
  // replaces the other's mask.
  void select(uint32_t mask) {
    struct {
      xcb_input_event_mask_t head;
      uint32_t mask;
    } m{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_input_xi_select_events(d_.connection, d_.root, 1, &m.head);
    xcb_flush(d_.connection);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !handler_) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
    if (ge->extension != opcode_ || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return false;
    const auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
    if (raw->detail != 1 && raw->detail != 3) return false;  // left and right; not the wheel
    xcb_query_pointer_reply_t* p =
        xcb_query_pointer_reply(d_.connection, xcb_query_pointer(d_.connection, d_.root), nullptr);
    if (!p) return false;
    const PixelPoint at{p->root_x, p->root_y};
    free(p);
    handler_(at);
    return false;  // the toolkit sees the event too
  }

 private:
  x11::Display d_;
  uint8_t opcode_;
  std::function<void(PixelPoint)> handler_;
};

}  // namespace

std::unique_ptr<GlobalClickWatcher> createGlobalClickWatcher() {
  const x11::Display d = x11::display();
  if (!d.connection) return nullptr;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d.connection, &xcb_input_id);
  if (!ext || !ext->present) return nullptr;
  // The server keeps the first version a client announced and refuses a lower one, so
  // ask for the highest the toolkit may have asked for.
  xcb_input_xi_query_version_reply_t* v =
      xcb_input_xi_query_version_reply(d.connection, xcb_input_xi_query_version(d.connection, 2, 4), nullptr);
  const bool ok = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1));
  free(v);
  if (!ok) return nullptr;
  auto w = std::make_unique<X11GlobalClickWatcher>(d, ext->major_opcode);
  w->select(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
  return w;
}

}  // namespace host::platform
