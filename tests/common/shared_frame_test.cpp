// Frames in shared memory: a reader sees exactly the writer's pixels in the same pages
// (a later write shows through), the reader count keeps the segment busy until the
// reader lets go, and handles that are stale, of another size or of no segment are
// refused without touching the count of the frame on show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/shared_frame.h"

using vorlenta::SharedFrameHandle;
using vorlenta::SharedFrameSegment;
using vorlenta::SharedFrameView;

TEST(SharedFrame, TheReaderSeesTheWritersPagesAndHoldsTheSegmentUntilReleased) {
  auto segment = SharedFrameSegment::create(4 * 3 * 4);
  ASSERT_TRUE(segment);
  for (int i = 0; i < 48; ++i) segment->pixels()[i] = uint8_t(i * 5);
  EXPECT_FALSE(segment->inUse());
  const SharedFrameHandle handle = segment->publish(4, 3);
  EXPECT_TRUE(segment->inUse());
  std::string error;
  auto view = SharedFrameView::attach(handle, 4, 3, &error);
  ASSERT_TRUE(view) << error;
  EXPECT_EQ(std::memcmp(view->pixels(), segment->pixels(), 48), 0);
  segment->pixels()[7] = 0xAB;  // the same pages, not a copy
  EXPECT_EQ(view->pixels()[7], 0xAB);
  EXPECT_TRUE(segment->inUse());
  view.reset();
  EXPECT_FALSE(segment->inUse());
}

TEST(SharedFrame, BadHandlesAreRefused) {
  auto segment = SharedFrameSegment::create(2 * 2 * 4);
  ASSERT_TRUE(segment);
  const SharedFrameHandle first = segment->publish(2, 2);
  const SharedFrameHandle second = segment->publish(2, 2);  // a newer frame in the same segment
  struct Case {
    const char* what;
    SharedFrameHandle handle;
    int64_t w, h;
  } cases[] = {
      {"stale token", first, 2, 2},
      {"no such segment", {first.id + 1000003, first.token}, 2, 2},
      {"negative id", {-1, first.token}, 2, 2},
      {"larger than the segment", second, 3, 3},
      {"zero size", second, 0, 2},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(SharedFrameView::attach(c.handle, c.w, c.h, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The current frame still attaches; one published for another size is refused and
  // its count goes back.
  std::string error;
  EXPECT_TRUE(SharedFrameView::attach(second, 2, 2, &error)) << error;
  EXPECT_TRUE(segment->inUse());  // `first` was never taken
  auto small = SharedFrameSegment::create(16 * 4);
  ASSERT_TRUE(small);
  const SharedFrameHandle h = small->publish(4, 4);
  EXPECT_FALSE(SharedFrameView::attach(h, 2, 8, &error));
  EXPECT_FALSE(small->inUse());
}
