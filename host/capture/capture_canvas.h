#pragma once
// The frame of a screenshot: every monitor's pixels copied into one canvas that spans
// the virtual screen. Canvas pixel (x, y) shows screen point (left + x, top + y); 4
// bytes a pixel in the order blue, green, red, alpha; rows top-down without padding.
// Pixels of captured monitors have alpha 255, all others stay (0, 0, 0, 0).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The `showCapture` argument; the canvas is moved into it. Every monitor of positive
// size is listed, also those that were skipped; all integers are 64-bit.
engine::EncodableMap buildShowCaptureArgs(CaptureFrame&& frame,
                                          const std::vector<platform::MonitorRecord>& monitors);

}  // namespace host::capture
