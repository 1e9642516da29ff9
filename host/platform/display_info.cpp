/*
 * Turns an enumerator's raw monitor records into a cleaned list and answers point, cursor, DPI and
 * primary-monitor queries from it. The free functions hold the selection rules and keep no state;
 * DisplayInfoCache feeds them the enumerator's answers and guards the built list and its valid
 * flag with one mutex. A point query first asks the enumerator for a monitor handle, then looks
 * that handle up in the list. The list is rebuilt while the flag is off or when a refresh is
 * forced, so a display change shows up only after one of these.
 */
#include "host/platform/display_info.h"

#include <cstdio>
#include <limits>

#include "host/native_log.h"

namespace host::platform {

namespace {

// Pixels from `value` to the half-open range, 0 inside it. For 0 to 1920, the value 1919 gives 0,
// 1920 gives 1 and -5 gives 5. Widening before the subtraction keeps far-apart ints from
// overflowing.
std::int64_t distanceOnAxis(int value, int low, int highExclusive) {
  if (value < low) return std::int64_t{low} - value;
  if (value >= highExclusive) return std::int64_t{value} - highExclusive + 1;
  return 0;
}

bool holds(const PixelRect& rect, PixelPoint point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

// Compares squared distances, which order the same as real ones without a root. On a tie the
// earlier record wins; an empty list gives 0.
MonitorHandle nearestMonitor(const std::vector<MonitorRecord>& monitors, PixelPoint point) {
  MonitorHandle best = 0;
  auto bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const MonitorRecord& m : monitors) {
    const std::int64_t dx = distanceOnAxis(point.x, m.rect.left, m.rect.right);
    const std::int64_t dy = distanceOnAxis(point.y, m.rect.top, m.rect.bottom);
    const std::int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = m.monitor;
    }
  }
  return best;
}

// A DPI of 0 means unknown and passes the choice on, so the result is at least 1.
unsigned effectiveDpi(unsigned monitorDpi, unsigned screenDpi) {
  if (monitorDpi >= 1) return monitorDpi;
  if (screenDpi >= 1) return screenDpi;
  return 96;
}

// The result always has at least one record, each with a DPI of at least 1; `log` is called
// unchecked and must be set.
std::vector<MonitorRecord> buildMonitorList(const std::vector<MonitorRecord>& listed, MonitorHandle atOrigin,
                                            PixelRect primaryScreen, unsigned screenDpi,
                                            const std::function<void(const std::string&)>& log) {
  char line[256];
  std::vector<MonitorRecord> result;
  for (const MonitorRecord& m : listed) {
    const long long width = static_cast<long long>(m.rect.right) - m.rect.left;
    const long long height = static_cast<long long>(m.rect.bottom) - m.rect.top;
    if (width < 1 || height < 1) {
      std::snprintf(line, sizeof line, "[DISPLAY] skip invalid monitor rect %lldx%lld", width, height);
      log(line);
      continue;
    }
    MonitorRecord record = m;
    record.dpi = effectiveDpi(m.dpi, screenDpi);
    std::snprintf(line, sizeof line, "[DISPLAY] monitor %lldx%lld @ (%d,%d) dpi=%u work=%d,%d,%d,%d %s", width,
                  height, m.rect.left, m.rect.top, record.dpi, m.workArea.left, m.workArea.top, m.workArea.right,
                  m.workArea.bottom, m.primary ? "(primary)" : "");
    log(line);
    result.push_back(record);
  }
  if (result.empty()) {
    log("[DISPLAY] EnumDisplayMonitors returned 0 -> fallback primary");
    // An entry dropped above for its empty rectangle can still supply the DPI of the fallback.
    unsigned ownDpi = 0;
    for (const MonitorRecord& m : listed) {
      if (m.monitor == atOrigin) {
        ownDpi = m.dpi;
        break;
      }
    }
    // Moved to the origin with its size kept: left 100, right 2020 becomes 0 to 1920. It also
    // serves as the work area.
    const PixelRect screen{0, 0, primaryScreen.right - primaryScreen.left, primaryScreen.bottom - primaryScreen.top};
    result.push_back({atOrigin, screen, screen, effectiveDpi(ownDpi, screenDpi), true});
  }
  return result;
}

// The handle takes precedence over the point, which decides only when the list has no such handle.
std::optional<MonitorRecord> matchMonitor(const std::vector<MonitorRecord>& monitors, MonitorHandle systemMonitor,
                                          PixelPoint point) {
  for (const MonitorRecord& m : monitors) {
    if (m.monitor == systemMonitor) return m;
  }
  for (const MonitorRecord& m : monitors) {
    if (holds(m.rect, point)) return m;
  }
  return std::nullopt;
}

MonitorRecord primaryMonitorOf(const std::vector<MonitorRecord>& monitors) {
  for (const MonitorRecord& m : monitors) {
    if (m.primary) return m;
  }
  if (!monitors.empty()) return monitors.front();
  return kDefaultMonitorRecord;
}

// An empty or inverted virtual screen is replaced by the primary screen's size placed at the
// origin.
PixelRect virtualScreenOf(PixelRect virtualScreen, PixelRect primaryScreen) {
  if (virtualScreen.right - static_cast<long long>(virtualScreen.left) >= 1 &&
      virtualScreen.bottom - static_cast<long long>(virtualScreen.top) >= 1)
    return virtualScreen;
  return {0, 0, primaryScreen.right - primaryScreen.left, primaryScreen.bottom - primaryScreen.top};
}

DisplayInfoCache::DisplayInfoCache(std::shared_ptr<const MonitorEnumerator> enumerator)
    : enumerator_(std::move(enumerator)) {}

std::vector<MonitorRecord> DisplayInfoCache::GetMonitors(bool forceRefresh) {
  {
    std::lock_guard lock(mutex_);
    if (!forceRefresh && valid_) return list_;
  }
  // Enumerated without the lock: two callers that miss at once both enumerate, and the
  // later list wins.
  std::vector<MonitorRecord> fresh =
      buildMonitorList(enumerator_->monitors(), enumerator_->monitorAt({0, 0}), enumerator_->primaryScreen(),
                       enumerator_->screenDpi(), [](const std::string& line) { NativeLog("%s", line.c_str()); });
  std::lock_guard lock(mutex_);
  list_ = fresh;
  valid_ = true;
  return fresh;
}

// Only the flag changes; the old list stays until the next GetMonitors replaces it.
void DisplayInfoCache::Invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
  NativeLog("[DISPLAY] cache invalidated (display change)");
}

// `out` may be null and is filled on both paths; false tells the caller that it got the primary
// monitor instead of a match.
bool DisplayInfoCache::MonitorAtPoint(PixelPoint point, MonitorRecord* out) {
  const MonitorHandle systemMonitor = enumerator_->monitorAt(point);
  if (const auto match = matchMonitor(GetMonitors(), systemMonitor, point)) {
    if (out) *out = *match;
    return true;
  }
  const MonitorRecord primary = PrimaryMonitor();
  if (out) *out = primary;
  NativeLog("[DISPLAY] MonitorAtPoint fallback -> primary");
  return false;
}

// False covers both an unreadable cursor position and a position that matched no monitor; `out`
// then holds the primary one.
bool DisplayInfoCache::MonitorAtCursor(MonitorRecord* out) {
  const std::optional<PixelPoint> cursor = enumerator_->cursorPosition();
  if (!cursor) {
    NativeLog("[DISPLAY] GetCursorPos failed -> primary");
    if (out) *out = PrimaryMonitor();
    return false;
  }
  NativeLog("[DISPLAY] cursor at (%d,%d)", cursor->x, cursor->y);
  return MonitorAtPoint(*cursor, out);
}

MonitorRecord DisplayInfoCache::PrimaryMonitor() { return primaryMonitorOf(GetMonitors()); }

// An unknown handle gets the screen's DPI, or 96 when that is 0 too.
unsigned DisplayInfoCache::DpiForMonitor(MonitorHandle monitor) {
  for (const MonitorRecord& m : GetMonitors()) {
    if (m.monitor == monitor) return effectiveDpi(m.dpi, enumerator_->screenDpi());
  }
  return effectiveDpi(0, enumerator_->screenDpi());
}

PixelRect DisplayInfoCache::VirtualScreenRect() {
  return virtualScreenOf(enumerator_->virtualScreen(), enumerator_->primaryScreen());
}

DisplayInfoCache& DisplayInfoCache::Instance() {
  static DisplayInfoCache cache(createMonitorEnumerator());
  return cache;
}

}  // namespace host::platform
