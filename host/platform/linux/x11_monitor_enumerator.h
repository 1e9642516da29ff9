#pragma once
// The monitors of an X11 display for the display cache: RandR 1.5 monitors (the
// monitor's name atom is its handle), the work area of the current desktop published
// by the window manager (_NET_WORKAREA) clipped to each monitor, and the display's
// one DPI (the "Xft.dpi" resource, else the screen's size in pixels and millimetres).
//
// It keeps its own connection to the X server, so any thread may ask it and it does
// not depend on the toolkit's lifetime. Without a display it lists no monitor.

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <functional>
#include <optional>
#include <string_view>

#include "host/platform/display_info.h"

namespace host::platform {

class X11MonitorEnumerator : public MonitorEnumerator {
 public:
  // Connects to `displayName` (null: $DISPLAY).
  explicit X11MonitorEnumerator(const char* displayName = nullptr);
  ~X11MonitorEnumerator() override;
  X11MonitorEnumerator(const X11MonitorEnumerator&) = delete;
  X11MonitorEnumerator& operator=(const X11MonitorEnumerator&) = delete;

  bool connected() const { return connection_ != nullptr; }

  std::vector<MonitorRecord> monitors() const override;
  MonitorHandle monitorAt(PixelPoint point) const override;
  PixelRect primaryScreen() const override;
  PixelRect virtualScreen() const override;
  unsigned screenDpi() const override;
  std::optional<PixelPoint> cursorPosition() const override;

 private:
  PixelRect rootRect() const;
  std::optional<PixelRect> desktopWorkArea() const;

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  bool randrMonitors_ = false;  // the server speaks RandR 1.5
};

// The DPI the "Xft.dpi" entry of a resource-manager text names, rounded; 0 when the
// entry is missing or not a positive number.
unsigned xftDpiFromResources(std::string_view resources);

// The DPI of `pixels` over `millimetres`, rounded; 0 when either is 0.
unsigned dpiFromSize(unsigned pixels, unsigned millimetres);

// A monitor's work area: its rectangle clipped to the desktop's work area; the whole
// rectangle when there is no desktop work area or it misses the monitor.
PixelRect clipWorkArea(const PixelRect& monitor, const std::optional<PixelRect>& desktopWorkArea);

// Calls `onChange` for every RandR notification of a changed screen, CRTC or output
// that the toolkit's X11 connection receives (the toolkit selects them on its root
// window). One change of the layout usually brings several.
// Install it with QCoreApplication::installNativeEventFilter.
class X11ScreenChangeFilter : public QAbstractNativeEventFilter {
 public:
  explicit X11ScreenChangeFilter(std::function<void()> onChange);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<void()> onChange_;
  int randrFirstEvent_ = -1;  // -1: not on X11 or no RandR
};

}  // namespace host::platform
