#include "host/capture/capture_session.h"

#include <cstdio>

namespace host::capture {

bool CaptureGate::tryBegin(const std::function<void(const std::string&)>& log) {
  const int64_t now = clock_.nowMs();
  if (active_) {
    const int64_t elapsed = now - startMs_;
    // A clock set back counts as stale: the session could otherwise block presses for
    // as long as the clock was moved.
    if (elapsed >= 0 && elapsed < kStaleCaptureMs) {
      log("[ANNOTATE] capture already in progress, skip");
      return false;
    }
    log("[ANNOTATE] stale capture session (>10s), retry");
  }
  active_ = true;
  startMs_ = now;
  return true;
}

bool CaptureSession::BeginCapture() {
  const auto logFn = [this](const std::string& line) { log(line); };
  if (!gate_.tryBegin(logFn)) return false;
  if (!deps_.ensureEngine || !deps_.ensureEngine()) {
    gate_.end();
    return false;
  }
  const platform::PixelRect virt = deps_.virtualScreen ? deps_.virtualScreen() : platform::PixelRect{};
  const std::vector<platform::MonitorRecord> monitors =
      deps_.monitors ? deps_.monitors() : std::vector<platform::MonitorRecord>{};
  char line[160];
  std::snprintf(line, sizeof line, "[ANNOTATE] begin capture virtual=%dx%d @ (%d,%d) monitors=%zu",
                virt.right - virt.left, virt.bottom - virt.top, virt.left, virt.top, monitors.size());
  log(line);

  platform::ScreenGrabber* grabber = deps_.grabber ? deps_.grabber() : nullptr;
  if (!grabber) {
    log("[ANNOTATE] no screen grabber, capture dropped");
    gate_.end();
    return false;
  }
  CaptureFrame frame = deps_.sharedFrames ? composeSharedCanvas(virt, monitors, *grabber, frames_, logFn)
                                          : composeCanvas(virt, monitors, *grabber, logFn);
  if (frame.bytes.empty() && !frame.shared) {
    gate_.end();
    return false;
  }
  // Without a channel nothing will ever end the session: it ends here, so the next
  // press is not swallowed for 10 s.
  if (!deps_.sendShowCapture || !deps_.sendShowCapture(buildShowCaptureArgs(std::move(frame), monitors))) {
    gate_.end();
    return false;
  }
  return true;
}

}  // namespace host::capture
