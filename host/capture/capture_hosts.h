#pragma once
// The host's screenshot side in one object: the annotate window, the pinned images
// and the pin toolbar, made together and joined to each other:
// - a paste in the annotate window makes a pinned image;
// - a pin's edit request parks the pin and opens the annotate window over it in pin
//   mode, and the pin's moves follow it there;
// - the pin toolbar's actions go to the annotate window.
// Destroying it closes them in that order: the annotate window first, then the pinned
// images (saved to "pins.json", their windows destroyed), then the pin toolbar.

#include "engine/engine.h"
#include "host/capture/annotate_window_host.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pinned_image_manager.h"

namespace host {

class CaptureHosts {
 public:
  // The annotate and pin toolbar engines start from `library` with `project`'s assets
  // (without entry-point arguments); the pinned images live in `pinEnv`.
  CaptureHosts(engine::AppLibrary* library, const engine::EngineProject& project, pin::PinEnv pinEnv);
  ~CaptureHosts();
  CaptureHosts(const CaptureHosts&) = delete;
  CaptureHosts& operator=(const CaptureHosts&) = delete;

  AnnotateWindowHost& annotate() { return annotate_; }
  pin::PinToolbarHost& toolbar() { return toolbar_; }
  pin::PinnedImageManager& pins() { return pins_; }

 private:
  pin::PinToolbarHost toolbar_;
  pin::PinnedImageManager pins_;
  AnnotateWindowHost annotate_;
};

}  // namespace host
