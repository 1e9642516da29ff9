#pragma once
// A capture frame in shared memory (System V), handed from the host to the annotate
// engine by the segment's id and a token instead of as a byte list: the screen grab
// lands in the segment, and the engine's image reads the same pages, so the frame's
// bytes are never copied on their way.
//
// The segment starts with a header page (magic, token, size, reader count); the
// pixels follow at kSharedFramePixelOffset. The writer counts a reader when it
// publishes a frame; the reader's attachment gives that count back when it is released.
// A writer reuses its segment only while no reader holds it, so a frame on screen is
// never overwritten. Segments are marked for removal as soon as they exist: they go
// away with their last attachment, also when the process dies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vorlenta {

inline constexpr size_t kSharedFramePixelOffset = 4096;

// What the receiver needs to find a published frame.
struct SharedFrameHandle {
  int64_t id = -1;
  int64_t token = 0;
};

// The writer's segment.
class SharedFrameSegment {
 public:
  // A segment with room for `pixelBytes` bytes of pixels; null when none can be made.
  static std::unique_ptr<SharedFrameSegment> create(size_t pixelBytes);
  ~SharedFrameSegment();
  SharedFrameSegment(const SharedFrameSegment&) = delete;
  SharedFrameSegment& operator=(const SharedFrameSegment&) = delete;

  int id() const { return id_; }
  // Unique within the process for the segment's lifetime (ids of removed segments may
  // come back).
  uint64_t serial() const { return serial_; }
  uint8_t* pixels() const { return base_ + kSharedFramePixelOffset; }
  size_t capacity() const { return capacity_; }
  // A reader still holds a published frame.
  bool inUse() const;
  // Stamps the header for a frame of width × height (rows of width × 4 bytes) under a
  // new token and counts one reader; the handle to send.
  SharedFrameHandle publish(int width, int height);

 private:
  SharedFrameSegment(int id, uint8_t* base, size_t capacity);
  int id_;
  uint8_t* base_;
  size_t capacity_;
  uint64_t serial_;
};

// The reader's attachment of a published frame: width × height pixels of 4 bytes, rows
// of width × 4 bytes. Releasing it gives the reader count back and detaches.
class SharedFrameView {
 public:
  // Attaches to the frame of `handle`, which must be width × height; null (with
  // `error` set) when the segment is gone, the token or magic differ, or the frame
  // does not fit the segment.
  static std::unique_ptr<SharedFrameView> attach(const SharedFrameHandle& handle, int64_t width, int64_t height,
                                                 std::string* error);
  ~SharedFrameView();
  SharedFrameView(const SharedFrameView&) = delete;
  SharedFrameView& operator=(const SharedFrameView&) = delete;

  const uint8_t* pixels() const { return base_ + kSharedFramePixelOffset; }

 private:
  explicit SharedFrameView(uint8_t* base) : base_(base) {}
  uint8_t* base_;
};

}  // namespace vorlenta
