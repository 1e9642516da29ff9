#include "host/capture/capture_canvas.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "common/channels/annotate.h"

namespace host::capture {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::annotate;

int64_t pixelBufferBytes(int64_t width, int64_t height, int64_t maxSide, int64_t maxBytes) {
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return -1;
  const int64_t bytes = width * height * 4;  // both at most 2^15 or so: no overflow
  return bytes <= maxBytes ? bytes : -1;
}

namespace {

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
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
  frame.bytes.assign(size_t(total), 0);
  uint8_t* canvas = frame.bytes.data();

  for (const platform::MonitorRecord& m : monitors) {
    const int64_t w = int64_t(m.rect.right) - m.rect.left;
    const int64_t h = int64_t(m.rect.bottom) - m.rect.top;
    if (w < 1 || h < 1) continue;
    const int64_t x = int64_t(m.rect.left) - virt.left;
    const int64_t y = int64_t(m.rect.top) - virt.top;
    if (x < 0 || y < 0 || x + w > W || y + h > H) {
      log(format("[ANNOTATE] monitor out of canvas, skip %lld,%lld %lldx%lld", static_cast<long long>(x),
                 static_cast<long long>(y), static_cast<long long>(w), static_cast<long long>(h)));
      continue;
    }
    // In bands of rows: the grab buffer stays small next to the canvas.
    bool ok = true;
    for (int64_t r0 = 0; r0 < h; r0 += kGrabBandRows) {
      const int64_t n = std::min<int64_t>(kGrabBandRows, h - r0);
      const platform::GrabbedBlock block =
          grabber.grab({m.rect.left, int(m.rect.top + r0), m.rect.right, int(m.rect.top + r0 + n)});
      const bool bandOk = block.data && block.stride >= w * 4;
      ok = ok && bandOk;
      for (int64_t r = 0; r < n; ++r) {
        auto* dst = reinterpret_cast<uint32_t*>(canvas + ((y + r0 + r) * W + x) * 4);
        if (bandOk) {
          const auto* src = reinterpret_cast<const uint32_t*>(block.data + r * int64_t(block.stride));
          for (int64_t i = 0; i < w; ++i) dst[i] = src[i] | 0xFF000000u;  // B,G,R kept, alpha 255
        } else {
          std::fill(dst, dst + w, 0xFF000000u);  // opaque black
        }
      }
    }
    ++frame.tiles;
    log(format("[ANNOTATE] tile %lldx%lld @ (%d,%d) dpi=%u -> canvas (%lld,%lld)%s", static_cast<long long>(w),
               static_cast<long long>(h), m.rect.left, m.rect.top, m.dpi, static_cast<long long>(x),
               static_cast<long long>(y), ok ? "" : " grab failed"));
  }
  log(format("[ANNOTATE] captured %d tile(s) bgra bytes=%zu", frame.tiles, frame.bytes.size()));
  return frame;
}

EncodableMap buildShowCaptureArgs(CaptureFrame&& frame, const std::vector<platform::MonitorRecord>& monitors) {
  EncodableList list;
  for (const platform::MonitorRecord& m : monitors) {
    if (m.rect.right <= m.rect.left || m.rect.bottom <= m.rect.top) continue;
    list.emplace_back(EncodableMap{
        {EncodableValue(wire::kLeft), EncodableValue(int64_t(m.rect.left))},
        {EncodableValue(wire::kTop), EncodableValue(int64_t(m.rect.top))},
        {EncodableValue(wire::kRight), EncodableValue(int64_t(m.rect.right))},
        {EncodableValue(wire::kBottom), EncodableValue(int64_t(m.rect.bottom))},
        {EncodableValue(wire::kDpi), EncodableValue(int64_t(m.dpi))},
        {EncodableValue(wire::kPrimary), EncodableValue(m.primary)},
    });
  }
  EncodableMap args;
  args.emplace(EncodableValue(wire::kWidth), EncodableValue(int64_t(frame.width)));
  args.emplace(EncodableValue(wire::kHeight), EncodableValue(int64_t(frame.height)));
  args.emplace(EncodableValue(wire::kVirtLeft), EncodableValue(int64_t(frame.virtLeft)));
  args.emplace(EncodableValue(wire::kVirtTop), EncodableValue(int64_t(frame.virtTop)));
  args.emplace(EncodableValue(wire::kMonitors), EncodableValue(std::move(list)));
  args.emplace(EncodableValue(wire::kBytes), EncodableValue(std::move(frame.bytes)));
  return args;
}

}  // namespace host::capture
