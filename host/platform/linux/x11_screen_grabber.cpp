/*
 * Copies rectangles of the root window into memory as 32-bit pixels, each row width * 4 bytes
 * long. The constructor settles whether the server's pixel format is readable and whether MIT-SHM
 * answers; grab then tries shared memory and falls back to a plain GetImage over the socket. Two
 * server attachments are tracked apart: the grabber's own segment, which grows on demand, and the
 * caller's frame segment, recognised by its serial. A block returned by grab points into the
 * grabber's own buffers, so the next grab may overwrite or free it.
 */
#include "host/platform/linux/x11_screen_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/shared_frame.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_screen_t* screenOfRoot(xcb_connection_t* c, xcb_window_t root) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
    if (it.data->root == root) return it.data;
  return nullptr;
}

// A rectangle a GetImage request can name.
bool requestable(PixelRect rect) {
  // The request carries x and y as signed and the size as unsigned 16-bit numbers. The casts
  // further down rely on this check: a width of 70000 would otherwise turn into 4464.
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  return w >= 1 && h >= 1 && w <= 65535 && h <= 65535 && rect.left >= -32768 && rect.left <= 32767 &&
         rect.top >= -32768 && rect.top <= 32767;
}

}  // namespace

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, xcb_window_t root, bool allowSharedMemory)
    : c_(connection), root_(root) {
  // With no usable connection both flags stay false, so every grab fails before it touches c_.
  if (!c_ || xcb_connection_has_error(c_)) return;
  formatOk_ = formatSupported();
  if (!allowSharedMemory) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
  if (ext && ext->present) {
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr),
                                           &std::free);
    // A version reply only shows that the extension answers. Attaching a segment can still fail,
    // for example with a server on another machine, and is checked where it happens.
    shmAvailable_ = v != nullptr;
  }
}

X11ScreenGrabber::~X11ScreenGrabber() {
  releaseSegment();
  releaseFrame();
  std::free(plainReply_);
}

bool X11ScreenGrabber::formatSupported() const {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  const xcb_screen_t* screen = screenOfRoot(c_, root_);
  if (!screen || (screen->root_depth != 24 && screen->root_depth != 32)) return false;
  // Depth 24 says nothing about storage: pixels may take 24 or 32 bits. Only 32 fits the width * 4
  // row length used for every size check and stride here.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == screen->root_depth) return it.data->bits_per_pixel == 32;
  return false;
}

bool X11ScreenGrabber::ensureSegment(size_t bytes) {
  // The segment is reused while it is large enough and never shrinks: after an 800x600 grab
  // (1920000 bytes) a smaller one keeps it.
  if (shmData_ && shmSize_ >= bytes) return true;
  releaseSegment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(c_);
  // The checked request waits for the server's answer, so the server has attached or refused
  // before the id is marked for removal.
  xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, id, 0));
  // Marked for removal at once: the segment goes away with its last user, also when
  // this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmdt(data);
    return false;
  }
  seg_ = seg;
  shmId_ = id;
  shmData_ = static_cast<uint8_t*>(data);
  shmSize_ = bytes;
  return true;
}

void X11ScreenGrabber::detachFromServer(xcb_shm_seg_t seg) {
  if (c_ && !xcb_connection_has_error(c_)) {
    xcb_shm_detach(c_, seg);
    // No reply is awaited here, so without the flush the detach could sit in the output buffer.
    xcb_flush(c_);
  }
}

void X11ScreenGrabber::releaseSegment() {
  if (!shmData_) return;
  detachFromServer(seg_);
  shmdt(shmData_);
  shmData_ = nullptr;
  shmSize_ = 0;
  shmId_ = -1;
}

bool X11ScreenGrabber::attachFrame(const vorlenta::SharedFrameSegment& target) {
  if (frameSerial_ == target.serial()) return true;
  releaseFrame();
  const xcb_shm_seg_t seg = xcb_generate_id(c_);
  xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, uint32_t(target.id()), 0));
  if (error) {
    std::free(error);
    return false;
  }
  frameSeg_ = seg;
  frameSerial_ = target.serial();
  return true;
}

void X11ScreenGrabber::releaseFrame() {
  // Serial 0 stands for no attached frame.
  if (!frameSerial_) return;
  detachFromServer(frameSeg_);
  frameSerial_ = 0;
}

bool X11ScreenGrabber::grabInto(PixelRect rect, vorlenta::SharedFrameSegment& target) {
  if (!formatOk_ || !shmAvailable_ || !requestable(rect)) return false;
  // Computed in 64 bits because the largest allowed rectangle needs 17179344900 bytes. A 1920x1080
  // frame needs 8294400.
  const uint64_t bytes = uint64_t(rect.right - rect.left) * uint64_t(rect.bottom - rect.top) * 4;
  if (bytes > target.capacity() || !attachFrame(target)) return false;
  return shmGetImage(rect, frameSeg_, uint32_t(vorlenta::kSharedFramePixelOffset));
}

bool X11ScreenGrabber::shmGetImage(PixelRect rect, xcb_shm_seg_t seg, uint32_t offset) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  xcb_generic_error_t* error = nullptr;
  // The server writes the pixels before it replies, so the segment holds the whole image once the
  // reply is read.
  Reply<xcb_shm_get_image_reply_t> reply(
      xcb_shm_get_image_reply(c_,
                              xcb_shm_get_image(c_, root_, int16_t(rect.left), int16_t(rect.top), uint16_t(w),
                                                uint16_t(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, offset),
                              &error),
      &std::free);
  const bool ok = !error && reply && uint64_t(reply->size) >= uint64_t(w) * uint64_t(h) * 4;
  std::free(error);
  return ok;
}

GrabbedBlock X11ScreenGrabber::grab(PixelRect rect) {
  if (!formatOk_ || !requestable(rect)) return {};
  if (shmAvailable_) {
    GrabbedBlock block = grabShared(rect);
    // A failed shared grab is not remembered; the next call tries shared memory again.
    if (block.data) return block;
  }
  return grabPlain(rect);
}

GrabbedBlock X11ScreenGrabber::grabShared(PixelRect rect) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (!ensureSegment(size_t(w) * size_t(h) * 4) || !shmGetImage(rect, seg_, 0)) return {};
  return {shmData_, w * 4};
}

GrabbedBlock X11ScreenGrabber::grabPlain(PixelRect rect) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  // Ends the life of the block the previous plain grab returned. The new reply is kept in the
  // member because the returned pointer lies inside it.
  std::free(plainReply_);
  plainReply_ = nullptr;
  xcb_generic_error_t* error = nullptr;
  plainReply_ = xcb_get_image_reply(c_,
                                    xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(rect.left),
                                                  int16_t(rect.top), uint16_t(w), uint16_t(h), ~0u),
                                    &error);
  std::free(error);
  if (!plainReply_ || size_t(xcb_get_image_data_length(plainReply_)) < size_t(w) * size_t(h) * 4) return {};
  return {xcb_get_image_data(plainReply_), w * 4};
}

std::unique_ptr<ScreenGrabber> createScreenGrabber() {
  const x11::Display d = x11::display();
  if (!d.connection) return nullptr;
  return std::make_unique<X11ScreenGrabber>(d.connection, d.root);
}

}  // namespace host::platform
