#pragma once
// The frame of a screenshot: every monitor's pixels copied into one canvas that spans
// the virtual screen. Canvas pixel (x, y) shows screen point (left + x, top + y); 4
// bytes a pixel in the order blue, green, red, alpha; rows top-down without padding.
// Pixels of captured monitors have alpha 255, all others stay (0, 0, 0, 0).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shared_frame.h"
#include "engine/encodable_value.h"
#include "host/platform/display_info.h"
#include "host/platform/screen_grabber.h"

namespace host::capture {

// Sane limits of a canvas: each side, and the whole buffer.
inline constexpr int64_t kMaxCanvasSide = 32768;
inline constexpr int64_t kMaxCanvasBytes = int64_t(1) << 30;

// Rows grabbed per request.
inline constexpr int64_t kGrabBandRows = 256;

struct CaptureFrame {
  std::vector<uint8_t> bytes;  // width × height × 4; empty when no canvas could be made
  // Set instead of `bytes` when the canvas was composed in a shared frame segment.
  std::optional<vorlenta::SharedFrameHandle> shared;
  int width = 0;
  int height = 0;
  int virtLeft = 0;
  int virtTop = 0;
  int tiles = 0;  // monitors copied in
};

// width × height × 4 in 64 bits when both sides are 1 to kMaxCanvasSide and the total
// is at most `maxBytes`; otherwise -1.
int64_t pixelBufferBytes(int64_t width, int64_t height, int64_t maxSide, int64_t maxBytes);

// Composes the canvas of the virtual screen `virt`: for each monitor in order, of
// positive size and lying wholly inside the canvas, its block from `grabber`, rows
// copied straight in with alpha 255 (a failed grab leaves an opaque black tile);
// monitors outside the canvas are skipped and logged. Each monitor is grabbed in bands
// of kGrabBandRows rows. `log` receives the log lines.
CaptureFrame composeCanvas(platform::PixelRect virt, const std::vector<platform::MonitorRecord>& monitors,
                           platform::ScreenGrabber& grabber, const std::function<void(const std::string&)>& log);

// The one frame segment kept from capture to capture, so that neither the segment nor
// the server's attachment is made again for each press. It is made anew when the canvas
// size changes, and when a reader still holds the last frame (that reader keeps the old
// segment alive until it lets go).
class FrameSegmentPool {
 public:
  // A segment of exactly `bytes` bytes of pixels that no reader holds; null when none
  // can be made.
  vorlenta::SharedFrameSegment* acquire(size_t bytes);
  const vorlenta::SharedFrameSegment* kept() const { return kept_.get(); }

 private:
  std::unique_ptr<vorlenta::SharedFrameSegment> kept_;
};

// The same canvas composed in a segment of `pool`: the grabber writes the whole virtual
// screen straight into it when it can, and one pass then sets the alpha of monitor
// pixels and clears what no monitor covers; otherwise monitor by monitor as above. The
// frame carries the segment's handle (published for one reader). Without a segment, the
// canvas is composed as composeCanvas does.
CaptureFrame composeSharedCanvas(platform::PixelRect virt, const std::vector<platform::MonitorRecord>& monitors,
                                 platform::ScreenGrabber& grabber, FrameSegmentPool& pool,
                                 const std::function<void(const std::string&)>& log);

// The `showCapture` argument; the canvas is moved into it (a shared frame goes as its
// segment's id and token under kShmId and kShmToken instead of kBytes). Every monitor of positive
// size is listed, also those that were skipped; all integers are 64-bit.
engine::EncodableMap buildShowCaptureArgs(CaptureFrame&& frame,
                                          const std::vector<platform::MonitorRecord>& monitors);

}  // namespace host::capture
