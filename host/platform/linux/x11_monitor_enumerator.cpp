/*
 * Answers questions about monitors, work area, DPI and pointer by asking the X server over a
 * private connection, and reports display changes from the toolkit's event stream. The factory
 * picks the X11 enumerator, or an empty one when the toolkit is not on X11 or the connection
 * fails. Monitor rectangles come from RandR and are cut to the window manager's work area; DPI
 * comes from the resource database first and the physical screen size second. Geometry is queried
 * anew on each call, so a caller that wants to avoid round trips has to keep the results.
 */
#include "host/platform/linux/x11_monitor_enumerator.h"

#include <xcb/randr.h>

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "host/platform/linux/x11_connection.h"

namespace host::platform {

namespace {

// xcb allocates replies with malloc, so they need free rather than delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Property values of a root window are small; a resource database larger than this
// is read only this far.
constexpr uint32_t kMaxPropertyWords = 64 * 1024;

// Null means that the name is XCB_NONE or the request failed. A property that does not exist still
// gives a reply, with type None and an empty value.
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  if (name == XCB_NONE) return nullptr;
  return Reply<xcb_get_property_reply_t>(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, kMaxPropertyWords), nullptr));
}

// The 32-bit items of a CARDINAL property.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, const char* name) {
  const auto reply = property(c, w, x11::atom(c, name), XCB_ATOM_CARDINAL);
  // Data may be read as 32-bit items only when the format is 32; a missing property or one of
  // another type ends here as an empty list.
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

int clampToInt(long long v) {
  return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Off X11 (the offscreen platform of tests): no monitor, so the cache holds the
// built-in default record.
class NoMonitors : public MonitorEnumerator {
 public:
  std::vector<MonitorRecord> monitors() const override { return {}; }
  MonitorHandle monitorAt(PixelPoint) const override { return 0; }
  PixelRect primaryScreen() const override { return kDefaultMonitorRecord.rect; }
  PixelRect virtualScreen() const override { return {}; }
  unsigned screenDpi() const override { return 0; }
  std::optional<PixelPoint> cursorPosition() const override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<const MonitorEnumerator> createMonitorEnumerator() {
  // The toolkit's display, on a connection of our own.
  if (!x11::display().connection) return std::make_shared<NoMonitors>();
  // Constructing the enumerator does not report failure by itself, so connected() has to be asked
  // before it is handed out.
  auto x11 = std::make_shared<X11MonitorEnumerator>();
  if (!x11->connected()) return std::make_shared<NoMonitors>();
  return x11;
}

namespace {

// Ties the filter's registration to the watcher's lifetime: dropping the watcher ends the
// callbacks.
class X11DisplayChangeWatcher : public DisplayChangeWatcher {
 public:
  explicit X11DisplayChangeWatcher(std::function<void()> onChange) : filter_(std::move(onChange)) {
    QCoreApplication::instance()->installNativeEventFilter(&filter_);
  }
  ~X11DisplayChangeWatcher() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(&filter_);
  }

 private:
  X11ScreenChangeFilter filter_;
};

}  // namespace

std::unique_ptr<DisplayChangeWatcher> watchDisplayChanges(std::function<void()> onChange) {
  if (!QCoreApplication::instance()) return nullptr;
  return std::make_unique<X11DisplayChangeWatcher>(std::move(onChange));
}

// Scans line by line for a key at the very start of a line: "Xft.dpi:\t96" gives 96. The first
// such line decides, and 0 means no usable value.
unsigned xftDpiFromResources(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  size_t start = 0;
  while (start < resources.size()) {
    size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    // strtod needs a terminated string, which a view into the resource text is not.
    const std::string value(line.substr(kKey.size()));
    char* rest = nullptr;
    const double dpi = std::strtod(value.c_str(), &rest);
    while (rest && (*rest == ' ' || *rest == '\t' || *rest == '\r')) ++rest;
    // Refuses an empty value, trailing text as in "96dpi", infinities and NaN. The lower bound of
    // 0.5 still rounds to 1, so an accepted value cannot turn into the 0 that stands for none.
    if (rest == value.c_str() || (rest && *rest) || !std::isfinite(dpi) || dpi < 0.5 || dpi > 10000) return 0;
    return unsigned(std::lround(dpi));
  }
  return 0;
}

// There are 25.4 millimetres to an inch: 1920 pixels over 508 mm give 96. A size of zero, which
// some displays report, gives 0 instead of a division by zero.
unsigned dpiFromSize(unsigned pixels, unsigned millimetres) {
  if (pixels == 0 || millimetres == 0) return 0;
  return unsigned(std::lround(double(pixels) * 25.4 / double(millimetres)));
}

// The work area spans the whole desktop, so each monitor takes its overlap: a monitor at 1920,0 to
// 3840,1080 with a work area of 0,27 to 3840,1080 gets 1920,27 to 3840,1080.
PixelRect clipWorkArea(const PixelRect& monitor, const std::optional<PixelRect>& desktopWorkArea) {
  if (!desktopWorkArea) return monitor;
  const PixelRect clipped{std::max(monitor.left, desktopWorkArea->left), std::max(monitor.top, desktopWorkArea->top),
                          std::min(monitor.right, desktopWorkArea->right),
                          std::min(monitor.bottom, desktopWorkArea->bottom)};
  // With no overlap the full monitor is returned, so a non-empty monitor does not end up with an
  // empty work area.
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return monitor;
  return clipped;
}

X11MonitorEnumerator::X11MonitorEnumerator(const char* displayName) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(displayName, &screenNumber);
  // xcb_connect returns an object even when it fails, and that object still has to be released
  // with xcb_disconnect.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The display name also selects a screen, so the list is advanced to that one and its root is
  // used from here on.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  connection_ = c;
  root_ = it.data->root;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The monitor list request exists from RandR 1.5 on; with a server at 1.4 the flag is false
    // and monitors() returns nothing.
    randrMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
  }
}

X11MonitorEnumerator::~X11MonitorEnumerator() {
  if (connection_) xcb_disconnect(connection_);
}

PixelRect X11MonitorEnumerator::rootRect() const {
  if (!connection_) return {};
  // The root's current size: the connection's setup keeps the size at connect time.
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
  if (!geometry) return {};
  return {0, 0, geometry->width, geometry->height};
}

std::optional<PixelRect> X11MonitorEnumerator::desktopWorkArea() const {
  // Holds four numbers per virtual desktop, so with eight items and desktop 1 current, items 4 to
  // 7 apply.
  const std::vector<uint32_t> areas = cardinals(connection_, root_, "_NET_WORKAREA");
  const std::vector<uint32_t> current = cardinals(connection_, root_, "_NET_CURRENT_DESKTOP");
  size_t desktop = current.empty() ? 0 : current.front();
  if (areas.size() < 4) return std::nullopt;
  // A desktop number beyond the list falls back to the first area; some window managers publish
  // just one.
  if (desktop >= areas.size() / 4) desktop = 0;
  // x, y, width, height; the coordinates are signed on the wire.
  const long long x = int32_t(areas[desktop * 4]), y = int32_t(areas[desktop * 4 + 1]);
  // Sums are made in 64 bits, so that a huge width cannot overflow before clampToInt brings it
  // into range.
  const long long w = areas[desktop * 4 + 2], h = areas[desktop * 4 + 3];
  if (w < 1 || h < 1) return std::nullopt;
  return PixelRect{clampToInt(x), clampToInt(y), clampToInt(x + w), clampToInt(y + h)};
}

std::vector<MonitorRecord> X11MonitorEnumerator::monitors() const {
  std::vector<MonitorRecord> out;
  if (!connection_ || !randrMonitors_) return out;
  // The last argument, 1, asks for active monitors only.
  Reply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
  if (!reply) return out;
  // Read once before the loop, since the same desktop area is clipped against each monitor.
  const std::optional<PixelRect> work = desktopWorkArea();
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    // Right and bottom are exclusive: x 1920 and width 2560 give a right edge of 4480.
    const PixelRect rect{m.x, m.y, m.x + int(m.width), m.y + int(m.height)};
    // dpi 0: X11 has one DPI for the whole display (screenDpi).
    out.push_back({m.name, rect, clipWorkArea(rect, work), 0, m.primary != 0});
  }
  return out;
}

MonitorHandle X11MonitorEnumerator::monitorAt(PixelPoint point) const {
  std::vector<MonitorRecord> listed = monitors();
  // Monitors without an area are dropped first, so that a point cannot be matched to one of them.
  std::erase_if(listed, [](const MonitorRecord& m) { return m.rect.right <= m.rect.left || m.rect.bottom <= m.rect.top; });
  return nearestMonitor(listed, point);
}

PixelRect X11MonitorEnumerator::primaryScreen() const { return rootRect(); }

PixelRect X11MonitorEnumerator::virtualScreen() const { return rootRect(); }

unsigned X11MonitorEnumerator::screenDpi() const {
  if (!connection_) return 0;
  // The user's Xft.dpi setting takes precedence; when it is absent or unusable, the DPI follows
  // from the screen's size.
  if (const auto resources = property(connection_, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING)) {
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(resources.get())),
                                size_t(xcb_get_property_value_length(resources.get())));
    if (const unsigned dpi = xftDpiFromResources(text)) return dpi;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (; it.rem; xcb_screen_next(&it)) {
    // Pixels and millimetres both come from the connection's setup, so they describe the same
    // moment, that of connecting.
    if (it.data->root == root_) return dpiFromSize(it.data->width_in_pixels, it.data->width_in_millimeters);
  }
  return 0;
}

std::optional<PixelPoint> X11MonitorEnumerator::cursorPosition() const {
  if (!connection_) return std::nullopt;
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // When the pointer is on another screen of the display, its coordinates belong to that screen's
  // root and not to root_.
  if (!pointer || !pointer->same_screen) return std::nullopt;
  return PixelPoint{pointer->root_x, pointer->root_y};
}

// Extension events have no fixed numbers, so the server's base for RandR is stored. The filter
// ignores events while that base is negative. No events are selected here; it sees what reaches
// the toolkit's connection.
X11ScreenChangeFilter::X11ScreenChangeFilter(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  const x11::Display d = x11::display();
  if (!d.connection) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d.connection, &xcb_randr_id);
  if (ext && ext->present) randrFirstEvent_ = ext->first_event;
}

bool X11ScreenChangeFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (randrFirstEvent_ < 0 || eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const int type = event->response_type & 0x7f;
  bool change = type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
  if (type == randrFirstEvent_ + XCB_RANDR_NOTIFY) {
    const uint8_t sub = reinterpret_cast<const xcb_randr_notify_event_t*>(event)->subCode;
    // Other notifications, such as a changed output property, do not count as a display change.
    change = sub == XCB_RANDR_NOTIFY_CRTC_CHANGE || sub == XCB_RANDR_NOTIFY_OUTPUT_CHANGE;
  }
  // Runs inside event dispatch and once per matching event, so a single reconfiguration can call
  // it several times.
  if (change && onChange_) onChange_();
  return false;  // the toolkit handles the event as well
}

}  // namespace host::platform
