#pragma once
// One screenshot at a time: the press of the screenshot hotkey composes the canvas of
// all monitors and hands it to the annotate engine as `showCapture`. A session lasts
// until the annotate window is hidden; a press while one is under way is dropped,
// unless the session is 10 s old without its window ever ending it (then it is stale
// and the press captures anew). Everything the session reaches is injected.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/encodable_value.h"
#include "host/capture/capture_canvas.h"
#include "host/platform/display_info.h"
#include "host/platform/screen_grabber.h"

namespace host::capture {

inline constexpr int64_t kStaleCaptureMs = 10000;

// The 10 s rule of capture sessions.
class CaptureGate {
 public:
  explicit CaptureGate(const vorlenta::Clock& clock) : clock_(clock) {}
  // True when a new session may start (and starts it); logs through `log`.
  bool tryBegin(const std::function<void(const std::string&)>& log);
  void end() { active_ = false; }
  bool active() const { return active_; }

 private:
  const vorlenta::Clock& clock_;
  bool active_ = false;
  int64_t startMs_ = 0;
};

struct CaptureSessionDeps {
  // The annotate window and its engine exist afterwards (created, or rebuilt after a
  // display change); false when they could not be made.
  std::function<bool()> ensureEngine;
  std::function<platform::PixelRect()> virtualScreen;
  // The monitor list, freshly enumerated.
  std::function<std::vector<platform::MonitorRecord>()> monitors;
  std::function<platform::ScreenGrabber*()> grabber;
  // Sends `showCapture` to the annotate engine; false when there is no channel.
  std::function<bool(engine::EncodableMap&& args)> sendShowCapture;
  std::function<void(const std::string&)> log;
  // Frames go to the engine in shared memory (kept from press to press) instead of as
  // byte lists; for a receiver in this process or on this machine.
  bool sharedFrames = false;
};

class CaptureSession {
 public:
  CaptureSession(const vorlenta::Clock& clock, CaptureSessionDeps deps) : gate_(clock), deps_(std::move(deps)) {}

  // A press of the screenshot hotkey. True when a frame was handed to the engine.
  bool BeginCapture();
  // The annotate window was hidden (or shut down, or rebuilt): the session is over.
  void End() { gate_.end(); }
  bool active() const { return gate_.active(); }

 private:
  void log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }

  CaptureGate gate_;
  CaptureSessionDeps deps_;
  FrameSegmentPool frames_;
};

}  // namespace host::capture
