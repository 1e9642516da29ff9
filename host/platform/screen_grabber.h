#pragma once
// Reads blocks of the screen's pixels: 32 bits a pixel in the order blue, green, red,
// unused (the fourth byte has no meaning), rows top-down.

#include <cstdint>
#include <memory>

#include "host/platform/work_area.h"

namespace vorlenta {
class SharedFrameSegment;
}

namespace host::platform {

struct GrabbedBlock {
  const uint8_t* data = nullptr;  // null when the grab failed
  int stride = 0;                 // bytes from one row to the next (at least width × 4)
};

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // The pixels of `rect` (screen pixels, right and bottom exclusive). The block stays
  // valid until the next grab or the grabber's destruction.
  virtual GrabbedBlock grab(PixelRect rect) = 0;
  // The pixels of `rect` in one piece, written straight into the pixels of `target`
  // (rows of width × 4 bytes, the fourth byte of each pixel undefined). False when the
  // grabber cannot: the caller then grabs block by block.
  virtual bool grabInto(PixelRect rect, vorlenta::SharedFrameSegment& target) {
    (void)rect;
    (void)target;
    return false;
  }
};

// This platform's grabber (Linux: the root window of the toolkit's X11 display, through
// shared memory when the server offers it); null off X11.
std::unique_ptr<ScreenGrabber> createScreenGrabber();

}  // namespace host::platform
