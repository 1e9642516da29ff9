/*
 * Grabs the primary monitor and saves it as two PNG files, and hands PNG bytes sent by the caller
 * to the clipboard or to a pinned image. A capture checks the size, grabs, encodes both images and
 * writes them in that order, so nothing reaches the disk until both encodings exist. The screen,
 * clock, clipboard and pins are reached through deps_, where an unset function means a default
 * value or a skipped step. Each call is answered before the handler returns.
 */
#include "host/channels/screenshot_channel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <atomic>
#include <cstring>
#include <ctime>

#include "common/channels/screenshot.h"
#include "host/capture/capture_canvas.h"
#include "host/capture/capture_save_as.h"
#include "host/native_log.h"
#include "host/pin/pinned_image_manager.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/display_info.h"

namespace host {

namespace screenshot_wire = vorlenta::channels::screenshot;
using engine::EncodableMap;
using engine::EncodableValue;

// Each character adds six bits to acc, and a byte leaves from the top once eight are there. For
// "TWE=": T (19) and W (22) give 1238 in 12 bits, so 1238 >> 4 = 77 goes out and 6 stays; E (4)
// makes 388 in 10 bits, so 388 >> 2 = 97 goes out, and "=" is skipped. The result is the two bytes
// "Ma".
std::vector<uint8_t> Base64Decode(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
      // Clears the bits just written. At most six bits stay over, so acc never holds more than 12
      // and can't overflow on long input.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

// The first call with an uptime of 5000 gives "5000-1", the next "5000-2". The atomic increment
// gives concurrent callers different numbers.
std::string NextCaptureBaseName(int64_t uptimeMs) {
  static std::atomic<uint32_t> counter{0};
  // Wraps like a signed 32-bit counter, without the overflow.
  const int32_t n = static_cast<int32_t>(counter.fetch_add(1) + 1);
  return std::to_string(uptimeMs) + "-" + std::to_string(n);
}

namespace {

// An empty array stands for failure, both for a null image and for a failed write; captureScreen
// tests for it with isEmpty().
QByteArray encodePng(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return out;
}

// Unaffected by changes to the wall clock. 12 s and 345678901 ns give 12345.
int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ScreenshotService::Deps ScreenshotService::DefaultDeps(pin::PinnedImageManager* pins) {
  // The grabber is made at the first capture and then reused. std::function needs a copyable
  // lambda, hence the shared_ptr around the unique_ptr: every copy of the Deps shares one grabber.
  // If creation gives null, the next capture tries again.
  auto grabber = std::make_shared<std::unique_ptr<platform::ScreenGrabber>>();
  Deps d;
  d.grabber = [grabber]() -> platform::ScreenGrabber* {
    if (!*grabber) *grabber = platform::createScreenGrabber();
    return grabber->get();
  };
  d.primaryMonitor = [] { return platform::DisplayInfoCache::Instance().PrimaryMonitor().rect; };
  d.uptimeMs = &monotonicMs;
  d.copyPng = &platform::CopyPngToClipboard;
  // Without pins createPin stays unset, which the paste branch checks before calling it.
  if (pins) {
    d.createPin = [pins](const std::vector<uint8_t>& png, int w, int h) {
      pins->CreateFromPng(QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())), w, h);
    };
  }
  return d;
}

void ScreenshotService::captureScreen(const EncodableMap* args, engine::MethodResult& result) {
  const platform::PixelRect r = deps_.primaryMonitor ? deps_.primaryMonitor() : platform::PixelRect{};
  // Widened to 64 bits before subtracting, so extreme coordinates can't overflow int. A monitor
  // from 1920 to 3840 is 1920 wide.
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  platform::ScreenGrabber* grabber = deps_.grabber ? deps_.grabber() : nullptr;
  const platform::GrabbedBlock block =
      grabber && capture::pixelBufferBytes(w, h, capture::kMaxCanvasSide, capture::kMaxCanvasBytes) > 0
          ? grabber->grab(r)
          : platform::GrabbedBlock{};
  // The copy below reads w * 4 bytes from each row, so a shorter stride would run past the end of
  // the block on the last row. A width of 1920 needs at least 7680 bytes.
  if (!block.data || block.stride < w * 4) {
    result.error(screenshot_wire::kCaptureFailed, screenshot_wire::kGrabFailed);
    return;
  }
  QImage image(int(w), int(h), QImage::Format_RGB32);
  // Copied row by row because the block's stride may be longer than a row of pixels and need not
  // match the QImage's.
  for (int y = 0; y < h; ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    std::memcpy(dst, block.data + int64_t(y) * block.stride, size_t(w) * 4);
    for (int x = 0; x < w; ++x) dst[x] |= 0xFF000000u;  // the fourth byte has no meaning
  }
  const QByteArray full = encodePng(image);
  // Halves round down, so 1921 becomes 960. A side of one pixel would become 0; the half then
  // stays null and its encoding empty.
  const QImage half = w / 2 > 0 && h / 2 > 0
                          ? image.scaled(int(w / 2), int(h / 2), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          : QImage();
  const QByteArray thumb = encodePng(half);
  // An empty thumb is not caught here: it clears ok below and is answered as kWriteFailed.
  if (full.isEmpty()) {
    result.error(screenshot_wire::kCaptureFailed, screenshot_wire::kEncodeFailed);
    return;
  }
  // Only an absolute folder: an empty or relative one would land wherever the
  // process happens to run.
  const QString dir = engine::Utf8ToWide(engine::GetStringArg(args, screenshot_wire::kArgDir, ""));
  const std::string base = NextCaptureBaseName(deps_.uptimeMs ? deps_.uptimeMs() : 0);
  const std::string dirUtf8 = engine::WideToUtf8(dir);
  const std::string fullPath = dirUtf8 + "/full-" + base + ".png";
  const std::string thumbPath = dirUtf8 + "/thumb-" + base + ".png";
  bool ok = !dir.isEmpty() && QDir::isAbsolutePath(dir) && !thumb.isEmpty();
  if (ok) {
    // Creates the last folder of the path but not missing parents. The result can be ignored:
    // false also means that the folder exists, and a folder that couldn't be made shows up as a
    // failed write.
    QDir().mkdir(dir);
    ok = capture::writeImageFile(engine::Utf8ToWide(fullPath), full);
    if (ok && !capture::writeImageFile(engine::Utf8ToWide(thumbPath), thumb)) {
      QFile::remove(engine::Utf8ToWide(fullPath));  // no half of a capture stays behind
      ok = false;
    }
  }
  if (!ok) {
    result.error(screenshot_wire::kCaptureFailed, screenshot_wire::kWriteFailed);
    return;
  }
  result.success(EncodableValue(EncodableMap{
      {EncodableValue(screenshot_wire::kFullPath), EncodableValue(fullPath)},
      {EncodableValue(screenshot_wire::kThumbPath), EncodableValue(thumbPath)},
      {EncodableValue(screenshot_wire::kWidth), EncodableValue(int32_t(w))},
      {EncodableValue(screenshot_wire::kHeight), EncodableValue(int32_t(h))},
  }));
}

void ScreenshotService::HandleMethodCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const std::string& m = call.method;
  const EncodableMap* args = call.argumentsMap();
  if (m == screenshot_wire::kCaptureScreen) {
    captureScreen(args, *result);
  } else if (m == screenshot_wire::kIsAccessAllowed || m == screenshot_wire::kRequestAccess) {
    result->success(EncodableValue(true));
  } else if (m == screenshot_wire::kCopyPng) {
    // Here the bytes are the whole argument, not an entry of a map as in the other two PNG calls.
    // A clipboard that refuses them is answered with false, not with an error.
    const auto* png = call.arguments.getIf<std::vector<uint8_t>>();
    if (!png) {
      result->error(screenshot_wire::kBadArgs, screenshot_wire::kPngRequired);
      return;
    }
    result->success(EncodableValue(deps_.copyPng && deps_.copyPng(*png)));
  } else if (m == screenshot_wire::kPastePng) {
    const std::vector<uint8_t> png = engine::GetBytesArg(args, screenshot_wire::kArgBytes);
    if (png.empty()) {
      result->error(screenshot_wire::kBadArgs, screenshot_wire::kPngRequired);
      return;
    }
    // The answer is true whenever bytes came in, with or without createPin, so it doesn't tell
    // whether a pin was opened.
    if (deps_.createPin) deps_.createPin(png, engine::GetIntArg(args, screenshot_wire::kArgW, 0), engine::GetIntArg(args, screenshot_wire::kArgH, 0));
    result->success(EncodableValue(true));
  } else if (m == screenshot_wire::kCopyPngToClipboard) {
    // A missing argument decodes to no bytes and so answers false.
    const std::vector<uint8_t> png = Base64Decode(engine::GetStringArg(args, screenshot_wire::kArgPngBase64, ""));
    result->success(EncodableValue(!png.empty() && deps_.copyPng && deps_.copyPng(png)));
  } else {
    result->notImplemented();
  }
}

std::unique_ptr<HostChannel> CreateScreenshotChannel(const ChannelContext& context) {
  // The handler's captured shared_ptr is what keeps the service alive after this function returns.
  auto service = std::make_shared<ScreenshotService>(ScreenshotService::DefaultDeps(context.pins));
  return handlerChannel(context.messenger, screenshot_wire::kChannel,
                        [service](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
                          service->HandleMethodCall(call, std::move(r));
                        });
}

}  // namespace host
