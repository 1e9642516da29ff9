#pragma once
// "vorlenta/screenshot" on the main engine (common/channels/screenshot.h): the primary
// monitor as a full-size and a half-size PNG in a folder, PNG bytes to the clipboard,
// and PNG bytes opened as a pinned image. Everything it reaches is injected.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "host/host_channel.h"
#include "host/platform/screen_grabber.h"
#include "host/platform/work_area.h"

namespace host {

// Standard base64 that skips every character outside its alphabet ("=", line breaks,
// anything else); trailing bits that make no whole byte are dropped.
std::vector<uint8_t> Base64Decode(const std::string& text);

// "<ms>-<counter>": milliseconds since the system started and a process-wide counter
// that grows with every capture (the first is 1), so two captures in the same
// millisecond get different names.
std::string NextCaptureBaseName(int64_t uptimeMs);

class ScreenshotService {
 public:
  struct Deps {
    std::function<platform::ScreenGrabber*()> grabber;
    std::function<platform::PixelRect()> primaryMonitor;
    std::function<int64_t()> uptimeMs;
    std::function<bool(const std::vector<uint8_t>& png)> copyPng;
    // Opens a pinned image of the PNG (it opens nothing for a width or height below 1).
    std::function<void(const std::vector<uint8_t>& png, int width, int height)> createPin;
  };
  // The host's own parts: the X11 grabber, the monitor cache's primary monitor, the
  // system's monotonic clock, the clipboard, and `pins` (none: a paste opens nothing).
  static Deps DefaultDeps(pin::PinnedImageManager* pins);

  explicit ScreenshotService(Deps deps) : deps_(std::move(deps)) {}
  void HandleMethodCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  void captureScreen(const engine::EncodableMap* args, engine::MethodResult& result);

  Deps deps_;
};

// "vorlenta/screenshot" on the engine, over the host's own parts (DefaultDeps with the
// context's pinned images).
std::unique_ptr<HostChannel> CreateScreenshotChannel(const ChannelContext& context);

}  // namespace host
