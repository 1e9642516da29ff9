/*
 * Two stateless scans over one window list, which has to come sorted from the top of the stack
 * down, because list order alone decides both the order of the offered windows and which window
 * wins at a point. The first fills a single vector in three passes, the second stops at its first
 * hit.
 */
#include "host/capture/window_list.h"

namespace host::capture {

using platform::PixelRect;
using platform::StackedWindow;
using platform::WindowRole;

namespace {

int width(const PixelRect& r) { return r.right - r.left; }
int height(const PixelRect& r) { return r.bottom - r.top; }

}  // namespace

std::vector<PixelRect> pickableRects(const std::vector<StackedWindow>& topFirst,
                                     const std::vector<platform::MonitorRecord>& monitors, size_t* trays,
                                     size_t* windows) {
  std::vector<PixelRect> out;
  for (const StackedWindow& w : topFirst)
    if (w.role == WindowRole::Dock && w.visible && !w.own && w.rectKnown && width(w.rect) > 0 && height(w.rect) > 0)
      out.push_back(w.rect);
  if (trays) *trays = out.size();
  const size_t before = out.size();
  for (const StackedWindow& w : topFirst) {
    // Roles are not filtered here, so a dock that passes these tests is listed again and counted
    // in both groups.
    if (w.own || !w.visible || w.minimized || w.otherDesktop || !w.rectKnown) continue;
    if (width(w.rect) < 2 || height(w.rect) < 2) continue;
    PixelRect r = w.rect;
    if (w.role == WindowRole::Desktop && !monitors.empty()) {
      // A desktop window of (0,0)-(3840,1080) is looked up by its centre (1920,540); it keeps its
      // own rectangle when the monitor found has an empty work area.
      const platform::PixelPoint centre{r.left + width(r) / 2, r.top + height(r) / 2};
      const platform::MonitorHandle near = platform::nearestMonitor(monitors, centre);
      for (const platform::MonitorRecord& m : monitors)
        if (m.monitor == near && width(m.workArea) > 0 && height(m.workArea) > 0) {
          r = m.workArea;
          break;
        }
    }
    out.push_back(r);
  }
  if (windows) *windows = out.size() - before;
  for (const platform::MonitorRecord& m : monitors) {
    if (width(m.rect) <= 0 || height(m.rect) <= 0) continue;
    out.push_back(width(m.workArea) > 0 && height(m.workArea) > 0 ? m.workArea : m.rect);
  }
  return out;
}

std::optional<PixelRect> windowRectAt(const std::vector<StackedWindow>& topFirst, int x, int y) {
  for (const StackedWindow& w : topFirst) {
    if (w.own || !w.visible || w.minimized || w.otherDesktop || w.role == WindowRole::Tool || !w.rectKnown) continue;
    // With left 0 and right 100, x = 99 hits and x = 100 misses, so windows that merely touch do
    // not both claim a point.
    if (w.rect.left <= x && x < w.rect.right && w.rect.top <= y && y < w.rect.bottom) return w.rect;
  }
  return std::nullopt;
}

}  // namespace host::capture
