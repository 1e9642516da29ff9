#pragma once
// The host's cache of the monitors: for each its rectangle, work area, DPI and whether
// it is the primary one, enumerated once and kept until the display configuration
// changes. Rectangles are physical pixels in virtual-screen coordinates; right and
// bottom are exclusive. The window system is reached through a MonitorEnumerator, so
// the cache and its lookup rules run over any monitor list.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/work_area.h"

namespace host::platform {

using MonitorHandle = std::uint64_t;  // 0 only in the built-in default record

struct PixelPoint {
  int x = 0;
  int y = 0;
};

struct MonitorRecord {
  MonitorHandle monitor = 0;
  PixelRect rect;
  PixelRect workArea;
  unsigned dpi = 96;
  bool primary = false;
  friend bool operator==(const MonitorRecord&, const MonitorRecord&) = default;
};

// Used only when the system lists no monitor at all.
inline constexpr MonitorRecord kDefaultMonitorRecord{0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true};

class MonitorEnumerator {
 public:
  virtual ~MonitorEnumerator() = default;
  // Every monitor in the system's order, as the system describes it (a dpi of 0 when
  // the monitor has none of its own; sizes are not checked).
  virtual std::vector<MonitorRecord> monitors() const = 0;
  // The monitor at the point, or the nearest one; 0 when there is none.
  virtual MonitorHandle monitorAt(PixelPoint point) const = 0;
  // The primary screen at the origin, for when no monitor is listed.
  virtual PixelRect primaryScreen() const = 0;
  // The rectangle around all monitors (empty when unknown).
  virtual PixelRect virtualScreen() const = 0;
  // The screen's logical DPI; 0 when unknown.
  virtual unsigned screenDpi() const = 0;
  virtual std::optional<PixelPoint> cursorPosition() const = 0;
};

// The monitor whose rectangle holds the point, else the one nearest to it (the first
// on a tie); 0 for an empty list.
MonitorHandle nearestMonitor(const std::vector<MonitorRecord>& monitors, PixelPoint point);

// A monitor's own DPI, else the screen's, else 96: never 0.
unsigned effectiveDpi(unsigned monitorDpi, unsigned screenDpi);

// The cached list from the system's: monitors of no width or height are left out,
// DPIs made effective; an empty result becomes one primary record of the primary
// screen. `log` receives the log lines.
std::vector<MonitorRecord> buildMonitorList(const std::vector<MonitorRecord>& listed, MonitorHandle atOrigin,
                                            PixelRect primaryScreen, unsigned screenDpi,
                                            const std::function<void(const std::string&)>& log);

// The record of the system's monitor at a point (by handle), else the first whose
// rectangle holds the point (right and bottom edges excluded).
std::optional<MonitorRecord> matchMonitor(const std::vector<MonitorRecord>& monitors, MonitorHandle systemMonitor,
                                          PixelPoint point);

// The first record flagged primary, else the first record, else the default record.
MonitorRecord primaryMonitorOf(const std::vector<MonitorRecord>& monitors);

// The virtual screen when it has a width and a height, else the primary screen at the
// origin.
PixelRect virtualScreenOf(PixelRect virtualScreen, PixelRect primaryScreen);

// This platform's enumerator (Linux: the X11 display the toolkit runs on; no monitor
// off X11).
std::shared_ptr<const MonitorEnumerator> createMonitorEnumerator();

// Calls its callback on the GUI thread when the layout of the monitors changes
// (Linux: RandR notifications on the toolkit's X11 connection), until it is destroyed.
class DisplayChangeWatcher {
 public:
  virtual ~DisplayChangeWatcher() = default;
};
std::unique_ptr<DisplayChangeWatcher> watchDisplayChanges(std::function<void()> onChange);

// Any thread may call it; callers get copies and never hold the lock.
class DisplayInfoCache {
 public:
  explicit DisplayInfoCache(std::shared_ptr<const MonitorEnumerator> enumerator);

  // Never empty.
  std::vector<MonitorRecord> GetMonitors(bool forceRefresh = false);
  void Invalidate();
  // True when a monitor matched; out (when given) is filled in every case.
  bool MonitorAtPoint(PixelPoint point, MonitorRecord* out);
  bool MonitorAtCursor(MonitorRecord* out);
  // The pointer's position in screen pixels; none when it cannot be read.
  std::optional<PixelPoint> CursorPosition() const { return enumerator_->cursorPosition(); }
  MonitorRecord PrimaryMonitor();
  // The DPI of a listed monitor, else the screen's; never below 1.
  unsigned DpiForMonitor(MonitorHandle monitor);
  PixelRect VirtualScreenRect();

  // The process-wide cache over this platform's enumerator, created on first use and
  // released at exit.
  static DisplayInfoCache& Instance();

 private:
  std::shared_ptr<const MonitorEnumerator> enumerator_;
  std::mutex mutex_;
  std::vector<MonitorRecord> list_;
  bool valid_ = false;
};

}  // namespace host::platform
