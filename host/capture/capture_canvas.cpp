/*
 * Builds the pixel canvas of a screenshot and the arguments that hand it to the app. Both compose
 * functions check the size first and turn the monitor list into tiles with canvas positions. The
 * shared path then tries one grab of the whole virtual screen and corrects alpha and gaps
 * afterwards; if that grab fails, it collects the monitors in bands of rows, as the plain path
 * does from the start. The resulting frame carries either its own bytes or a shared handle, and
 * buildShowCaptureArgs uses it up.
 */
#include "host/capture/capture_canvas.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "common/channels/annotate.h"
#include "common/row_bands.h"

namespace host::capture {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace annotate_wire = vorlenta::channels::annotate;

int64_t pixelBufferBytes(int64_t width, int64_t height, int64_t maxSide, int64_t maxBytes) {
  // The sides are checked before the multiplication, which keeps the product small: 32768 × 32768
  // × 4 is 2^32, fits 64 bits and is then refused by a limit of 2^30. A 3840 × 2160 canvas gives
  // 33,177,600.
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return -1;
  const int64_t bytes = width * height * 4;  // both at most 2^15 or so: no overflow
  return bytes <= maxBytes ? bytes : -1;
}

namespace {

// A line longer than 255 characters is cut. The arguments reach snprintf unchecked, so their types
// must match the format exactly; hence the casts to long long at the callers.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

namespace {

// A monitor of positive size and where its block goes in the canvas.
struct Tile {
  // Points into the caller's monitor list, which must outlive the tiles and not change meanwhile.
  const platform::MonitorRecord* monitor;
  int64_t x, y, w, h;
  bool inside;  // wholly inside the canvas
};

std::vector<Tile> tilesOf(platform::PixelRect virt, int64_t W, int64_t H,
                          const std::vector<platform::MonitorRecord>& monitors) {
  std::vector<Tile> tiles;
  for (const platform::MonitorRecord& m : monitors) {
    // Widened before subtracting, so extreme coordinates cannot overflow an int.
    const int64_t w = int64_t(m.rect.right) - m.rect.left;
    const int64_t h = int64_t(m.rect.bottom) - m.rect.top;
    if (w < 1 || h < 1) continue;
    // Screen to canvas position: with virt.left = -1920, a monitor at left 0 starts at x = 1920.
    const int64_t x = int64_t(m.rect.left) - virt.left;
    const int64_t y = int64_t(m.rect.top) - virt.top;
    // A tile that sticks out is kept but flagged: it still gets its log line, and the flag keeps
    // every writer from touching memory outside the canvas.
    tiles.push_back({&m, x, y, w, h, x >= 0 && y >= 0 && x + w <= W && y + h <= H});
  }
  return tiles;
}

void logTile(const Tile& t, bool ok, const std::function<void(const std::string&)>& log) {
  using ll = long long;
  if (!t.inside) {
    log(format("[ANNOTATE] monitor out of canvas, skip %lld,%lld %lldx%lld", ll(t.x), ll(t.y), ll(t.w), ll(t.h)));
    return;
  }
  log(format("[ANNOTATE] tile %lldx%lld @ (%d,%d) dpi=%u -> canvas (%lld,%lld)%s", ll(t.w), ll(t.h),
             t.monitor->rect.left, t.monitor->rect.top, t.monitor->dpi, ll(t.x), ll(t.y),
             ok ? "" : " grab failed"));
}

// Each monitor grabbed block by block into `canvas` (W pixels a row, all zero), rows
// copied with alpha 255; a failed block is opaque black. The number of tiles copied.
int composeByBlocks(uint8_t* canvas, int64_t W, const std::vector<Tile>& tiles, platform::ScreenGrabber& grabber,
                    const std::function<void(const std::string&)>& log) {
  int copied = 0;
  for (const Tile& t : tiles) {
    if (!t.inside) {
      logTile(t, false, log);
      continue;
    }
    const platform::PixelRect& r = t.monitor->rect;
    // In bands of rows: the grab buffer stays small next to the canvas.
    bool ok = true;
    // The last band takes what is left: 1080 rows make four bands of 256 and one of 56.
    for (int64_t r0 = 0; r0 < t.h; r0 += kGrabBandRows) {
      const int64_t n = std::min<int64_t>(kGrabBandRows, t.h - r0);
      const platform::GrabbedBlock block = grabber.grab({r.left, int(r.top + r0), r.right, int(r.top + r0 + n)});
      // A stride shorter than the row would make the copy read beyond the block's rows, so it
      // counts as a failed grab. One failed band marks the whole tile as failed in the log, yet
      // the other bands keep their pixels.
      const bool bandOk = block.data && block.stride >= t.w * 4;
      ok = ok && bandOk;
      for (int64_t row = 0; row < n; ++row) {
        auto* dst = reinterpret_cast<uint32_t*>(canvas + ((t.y + r0 + row) * W + t.x) * 4);
        if (bandOk) {
          const auto* src = reinterpret_cast<const uint32_t*>(block.data + row * int64_t(block.stride));
          for (int64_t i = 0; i < t.w; ++i) dst[i] = src[i] | 0xFF000000u;  // B,G,R kept, alpha 255
        } else {
          std::fill(dst, dst + t.w, 0xFF000000u);  // opaque black
        }
      }
    }
    // Counts tiles with failed bands too, since their area was filled with black.
    ++copied;
    logTile(t, ok, log);
  }
  return copied;
}

void setOpaque(uint32_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

// The whole virtual screen was grabbed as it is: monitor pixels get alpha 255, pixels
// of no monitor become (0, 0, 0, 0). In bands of rows on a few threads.
void finishWholeGrab(uint8_t* canvas, int64_t W, int64_t H, const std::vector<Tile>& tiles) {
  vorlenta::forEachRowBand(H, W * H, [&](int64_t first, int64_t end) {
    // Local to the band, so the threads share no state but the canvas, where each writes its own
    // rows.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int64_t y = first; y < end; ++y) {
      spans.clear();
      for (const Tile& t : tiles)
        if (t.inside && y >= t.y && y < t.y + t.h) spans.emplace_back(t.x, t.x + t.w);
      std::sort(spans.begin(), spans.end());
      auto* row = reinterpret_cast<uint32_t*>(canvas + y * W * 4);
      // Sweeps the row from left to right; pos is the end of what is done, which needs the spans
      // sorted by start. With W = 100 and spans 10–40 and 30–60, it clears 0–10, sets 10–40
      // opaque, then only 40–60 of the overlapping span, and clears 60–100.
      int64_t pos = 0;
      for (const auto& [a, b] : spans) {
        if (a > pos) std::fill(row + pos, row + a, 0u);
        const int64_t from = std::max(a, pos);
        if (b > from) setOpaque(row + from, b - from);
        pos = std::max(pos, b);
      }
      if (pos < W) std::fill(row + pos, row + W, 0u);
    }
  });
}

}  // namespace

CaptureFrame composeCanvas(platform::PixelRect virt, const std::vector<platform::MonitorRecord>& monitors,
                           platform::ScreenGrabber& grabber, const std::function<void(const std::string&)>& log) {
  CaptureFrame frame;
  const int64_t W = int64_t(virt.right) - virt.left;
  const int64_t H = int64_t(virt.bottom) - virt.top;
  const int64_t total = pixelBufferBytes(W, H, kMaxCanvasSide, kMaxCanvasBytes);
  if (total < 0) {
    log(format("[ANNOTATE] canvas size refused %lldx%lld", static_cast<long long>(W), static_cast<long long>(H)));
    return frame;
  }
  frame.width = int(W);
  frame.height = int(H);
  frame.virtLeft = virt.left;
  frame.virtTop = virt.top;
  // The zero fill is what leaves areas without a monitor transparent; composeByBlocks writes only
  // inside tiles.
  frame.bytes.assign(size_t(total), 0);
  frame.tiles = composeByBlocks(frame.bytes.data(), W, tilesOf(virt, W, H, monitors), grabber, log);
  log(format("[ANNOTATE] captured %d tile(s) bgra bytes=%zu", frame.tiles, frame.bytes.size()));
  return frame;
}

vorlenta::SharedFrameSegment* FrameSegmentPool::acquire(size_t bytes) {
  // The old segment is let go before a new one is made. If creation fails, the pool stays empty
  // and the next call tries again. The pool owns the returned segment, so the pointer holds only
  // until a later call replaces it.
  if (kept_ && (kept_->capacity() != bytes || kept_->inUse())) kept_.reset();
  if (!kept_) kept_ = vorlenta::SharedFrameSegment::create(bytes);
  return kept_.get();
}

CaptureFrame composeSharedCanvas(platform::PixelRect virt, const std::vector<platform::MonitorRecord>& monitors,
                                 platform::ScreenGrabber& grabber, FrameSegmentPool& pool,
                                 const std::function<void(const std::string&)>& log) {
  const int64_t W = int64_t(virt.right) - virt.left;
  const int64_t H = int64_t(virt.bottom) - virt.top;
  const int64_t total = pixelBufferBytes(W, H, kMaxCanvasSide, kMaxCanvasBytes);
  vorlenta::SharedFrameSegment* segment = total < 0 ? nullptr : pool.acquire(size_t(total));
  // A refused size also goes this way: composeCanvas repeats the check, logs the refusal and
  // returns an empty frame.
  if (!segment) return composeCanvas(virt, monitors, grabber, log);
  CaptureFrame frame;
  frame.width = int(W);
  frame.height = int(H);
  frame.virtLeft = virt.left;
  frame.virtTop = virt.top;
  const std::vector<Tile> tiles = tilesOf(virt, W, H, monitors);
  uint8_t* canvas = segment->pixels();
  if (grabber.grabInto(virt, *segment)) {
    finishWholeGrab(canvas, W, H, tiles);
    for (const Tile& t : tiles) {
      // The single grab gives no result per monitor, so each tile inside the canvas is logged as
      // good.
      logTile(t, true, log);
      if (t.inside) ++frame.tiles;
    }
  } else {
    // A reused segment can still hold the previous capture, and composeByBlocks expects zeros
    // around its tiles.
    std::memset(canvas, 0, size_t(total));
    frame.tiles = composeByBlocks(canvas, W, tiles, grabber, log);
  }
  // Published after the last pixel is written, so the handle never stands for a half-composed
  // canvas.
  frame.shared = segment->publish(frame.width, frame.height);
  log(format("[ANNOTATE] captured %d tile(s) bgra bytes=%lld", frame.tiles, static_cast<long long>(total)));
  return frame;
}

EncodableMap buildShowCaptureArgs(CaptureFrame&& frame, const std::vector<platform::MonitorRecord>& monitors) {
  EncodableList list;
  for (const platform::MonitorRecord& m : monitors) {
    // The same size test as in tilesOf, but without the test for lying inside the canvas.
    if (m.rect.right <= m.rect.left || m.rect.bottom <= m.rect.top) continue;
    list.emplace_back(EncodableMap{
        {EncodableValue(annotate_wire::kLeft), EncodableValue(int64_t(m.rect.left))},
        {EncodableValue(annotate_wire::kTop), EncodableValue(int64_t(m.rect.top))},
        {EncodableValue(annotate_wire::kRight), EncodableValue(int64_t(m.rect.right))},
        {EncodableValue(annotate_wire::kBottom), EncodableValue(int64_t(m.rect.bottom))},
        {EncodableValue(annotate_wire::kDpi), EncodableValue(int64_t(m.dpi))},
        {EncodableValue(annotate_wire::kPrimary), EncodableValue(m.primary)},
    });
  }
  EncodableMap args;
  args.emplace(EncodableValue(annotate_wire::kWidth), EncodableValue(int64_t(frame.width)));
  args.emplace(EncodableValue(annotate_wire::kHeight), EncodableValue(int64_t(frame.height)));
  args.emplace(EncodableValue(annotate_wire::kVirtLeft), EncodableValue(int64_t(frame.virtLeft)));
  args.emplace(EncodableValue(annotate_wire::kVirtTop), EncodableValue(int64_t(frame.virtTop)));
  args.emplace(EncodableValue(annotate_wire::kMonitors), EncodableValue(std::move(list)));
  if (frame.shared) {
    args.emplace(EncodableValue(annotate_wire::kShmId), EncodableValue(frame.shared->id));
    args.emplace(EncodableValue(annotate_wire::kShmToken), EncodableValue(frame.shared->token));
  } else {
    // Moved, not copied, as the canvas can be as large as kMaxCanvasBytes; the frame's bytes must
    // not be used afterwards.
    args.emplace(EncodableValue(annotate_wire::kBytes), EncodableValue(std::move(frame.bytes)));
  }
  return args;
}

}  // namespace host::capture
