#pragma once
// Screen grabs of an X11 root window: MIT-SHM GetImage into one shared segment that
// grows as needed, else plain GetImage over the socket. A whole frame can be grabbed
// straight into a frame segment; the server keeps that segment attached until another
// one is grabbed into or the grabber goes. Only 32-bit ZPixmap formats of
// a little-endian server (24- or 32-bit TrueColor) are read; others fail the grab.

#include <xcb/xcb.h>
#include <xcb/shm.h>

#include <cstddef>

#include "host/platform/screen_grabber.h"

namespace host::platform {

class X11ScreenGrabber : public ScreenGrabber {
 public:
  // The connection stays the caller's and must outlive the grabber. Without
  // `allowSharedMemory` every grab goes over the socket.
  X11ScreenGrabber(xcb_connection_t* connection, xcb_window_t root, bool allowSharedMemory = true);
  ~X11ScreenGrabber() override;
  X11ScreenGrabber(const X11ScreenGrabber&) = delete;
  X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

  GrabbedBlock grab(PixelRect rect) override;
  bool grabInto(PixelRect rect, vorlenta::SharedFrameSegment& target) override;
  bool usesSharedMemory() const { return shmAvailable_; }

 private:
  bool formatSupported() const;
  bool ensureSegment(size_t bytes);
  void releaseSegment();
  void detachFromServer(xcb_shm_seg_t seg);
  bool attachFrame(const vorlenta::SharedFrameSegment& target);
  void releaseFrame();
  GrabbedBlock grabShared(PixelRect rect);
  // MIT-SHM GetImage of `rect` into segment `seg` at `offset`.
  bool shmGetImage(PixelRect rect, xcb_shm_seg_t seg, uint32_t offset);
  GrabbedBlock grabPlain(PixelRect rect);

  xcb_connection_t* c_;
  xcb_window_t root_;
  bool formatOk_ = false;
  bool shmAvailable_ = false;
  xcb_shm_seg_t seg_ = 0;
  int shmId_ = -1;
  uint8_t* shmData_ = nullptr;
  size_t shmSize_ = 0;
  xcb_get_image_reply_t* plainReply_ = nullptr;
  // The frame segment the server has attached (by the segment's serial).
  uint64_t frameSerial_ = 0;
  xcb_shm_seg_t frameSeg_ = 0;
};

}  // namespace host::platform
