// The screenshot canvas over a fake screen: every monitor's block lands where its
// screen position says (also left of the origin), in B,G,R order with alpha 255,
// uncovered areas stay transparent, monitors outside the canvas are skipped, a failed
// grab leaves an opaque black tile; the buffer size checks; the `showCapture` map; the
// canvas in shared memory (the same pixels and log lines as the copied one, the kept
// segment and when it is made anew); and the 10 s session gate over a manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/shared_frame.h"
#include "host/capture/capture_canvas.h"
#include "host/capture/capture_session.h"

using namespace host::capture;
using host::platform::GrabbedBlock;
using host::platform::MonitorRecord;
using host::platform::PixelRect;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Screen pixel (x, y) is B = x, G = y, R = 7 (low bytes), the unused byte 0x11; rows
// are padded by 8 bytes so that the stride is honoured.
class FakeGrabber : public host::platform::ScreenGrabber {
 public:
  GrabbedBlock grab(PixelRect r) override {
    // Recorded before the failure check, so a failed grab counts as an attempt too.
    grabs.push_back(r);
    if (fail) return {};
    const int w = r.right - r.left, h = r.bottom - r.top, stride = w * 4 + 8;
    // The 0xEE filler stays in the row padding; a canvas that ignored the stride would copy it
    // into its pixels. The buffer is reused, so a returned block holds only until the next grab.
    buffer.assign(size_t(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &buffer[size_t(y) * stride + size_t(x) * 4];
        // The cast keeps the low byte, so a column left of the origin wraps: -50 is stored as 206.
        // The checks below cast the same way.
        p[0] = uint8_t(r.left + x);
        p[1] = uint8_t(r.top + y);
        p[2] = 7;
        p[3] = 0x11;
      }
    return {buffer.data(), stride};
  }
  // With `whole`: the rectangle in one piece, also where no monitor is, the unused
  // byte 0x11 as above.
  bool grabInto(PixelRect r, vorlenta::SharedFrameSegment& target) override {
    // Refusing here leaves no record in grabs, so a test counts only the block grabs that the
    // canvas falls back to.
    if (!whole) return false;
    grabs.push_back(r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // A segment too small for the rectangle is refused before a pixel is written.
    if (size_t(w) * h * 4 > target.capacity()) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Rows in the segment follow each other without padding, unlike those from grab().
        uint8_t* p = target.pixels() + (size_t(y) * w + x) * 4;
        p[0] = uint8_t(r.left + x);
        p[1] = uint8_t(r.top + y);
        p[2] = 7;
        p[3] = 0x11;
      }
    return true;
  }
  std::vector<uint8_t> buffer;
  std::vector<PixelRect> grabs;
  bool fail = false;
  bool whole = false;
};

// Uses the same rectangle for both of the record's areas, with a dpi of 96.
MonitorRecord monitor(PixelRect r, bool primary = false) { return {1, r, r, 96, primary}; }

// Finds a pixel in a copied canvas, whose rows are width * 4 bytes. A shared frame keeps its bytes
// empty and is read through a view instead.
const uint8_t* px(const CaptureFrame& f, int x, int y) { return &f.bytes[(size_t(y) * f.width + x) * 4]; }

// Turns the canvas position back into a screen position and compares it with the fake screen's
// pattern: with virtLeft -50, column 49 is screen column -1, stored as 255. The assertions are
// fatal to this helper only; the calling test goes on.
void expectScreenPixel(const CaptureFrame& f, int x, int y) {
  const uint8_t* p = px(f, x, y);
  const int sx = f.virtLeft + x, sy = f.virtTop + y;
  ASSERT_EQ(p[0], uint8_t(sx)) << x << "," << y;
  ASSERT_EQ(p[1], uint8_t(sy)) << x << "," << y;
  ASSERT_EQ(p[2], 7) << x << "," << y;
  ASSERT_EQ(p[3], 255) << x << "," << y;
}

// All four bytes must be zero, which tells an uncovered pixel from the opaque black of a failed
// grab.
void expectTransparent(const CaptureFrame& f, int x, int y) {
  const uint8_t* p = px(f, x, y);
  ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << x << "," << y;
}

// Shared by the tests that pass record, so a test that reads it has to clear it first.
std::vector<std::string> logs;
void record(const std::string& line) { logs.push_back(line); }

}  // namespace

TEST(CaptureCanvas, TwoMonitorsOfDifferentHeightsLeaveTheAreaBelowTheShorterTransparent) {
  FakeGrabber g;
  const std::vector<MonitorRecord> ms{monitor({0, 0, 100, 80}, true), monitor({100, 0, 160, 50})};
  const CaptureFrame f = composeCanvas({0, 0, 160, 80}, ms, g, record);
  ASSERT_EQ(f.width, 160);
  ASSERT_EQ(f.height, 80);
  ASSERT_EQ(f.bytes.size(), 160u * 80 * 4);
  EXPECT_EQ(f.tiles, 2);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 160; ++x) {
      // The second monitor covers columns 100 to 159 but only rows 0 to 49, which leaves this
      // corner without a monitor.
      if (x >= 100 && y >= 50)
        expectTransparent(f, x, y);
      else
        expectScreenPixel(f, x, y);
    }
}

TEST(CaptureCanvas, AMonitorLeftOfThePrimaryStartsAtCanvasColumnZero) {
  FakeGrabber g;
  const std::vector<MonitorRecord> ms{monitor({0, 0, 80, 60}, true), monitor({-50, 10, 0, 60})};
  // A canvas column is the screen column minus the canvas's left edge, so -50 lands at 0 and the
  // primary's 0 at 50.
  const CaptureFrame f = composeCanvas({-50, 0, 80, 60}, ms, g, record);
  EXPECT_EQ(f.virtLeft, -50);
  EXPECT_EQ(f.tiles, 2);
  expectScreenPixel(f, 0, 10);   // screen (-50, 10): the left monitor's left edge
  expectScreenPixel(f, 49, 59);
  expectScreenPixel(f, 50, 0);   // screen (0, 0)
  expectTransparent(f, 0, 0);    // above the left monitor
  expectTransparent(f, 49, 9);
}

TEST(CaptureCanvas, MonitorsOutsideTheCanvasAreSkippedAndEmptyOnesIgnored) {
  FakeGrabber g;
  logs.clear();
  // The second monitor runs past the right edge at 160 and the last one starts 5 rows above the
  // top. Both overlap the canvas in part and are still left out whole rather than clipped. The
  // third has no width and is dropped without a log line.
  const std::vector<MonitorRecord> ms{monitor({0, 0, 100, 80}, true), monitor({150, 0, 200, 50}),
                                      monitor({100, 0, 100, 50}), monitor({100, -5, 160, 40})};
  const CaptureFrame f = composeCanvas({0, 0, 160, 80}, ms, g, record);
  EXPECT_EQ(f.tiles, 1);
  ASSERT_EQ(g.grabs.size(), 1u);  // only the monitor inside is grabbed
  // Lies in the part of the second monitor that overlaps the canvas, and is transparent because
  // that monitor was skipped.
  expectTransparent(f, 155, 10);
  expectTransparent(f, 120, 0);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[ANNOTATE] monitor out of canvas, skip 150,0 50x50"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[ANNOTATE] monitor out of canvas, skip 100,-5 60x45"), logs.end());
}

TEST(CaptureCanvas, AFailedGrabLeavesAnOpaqueBlackTile) {
  FakeGrabber g;
  g.fail = true;
  const CaptureFrame f = composeCanvas({0, 0, 20, 10}, {monitor({0, 0, 10, 10})}, g, record);
  // The last pixel of the 10 by 10 tile; the check after it takes the first column beyond the
  // tile.
  const uint8_t* p = px(f, 9, 9);
  EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255);
  expectTransparent(f, 10, 0);
}

TEST(CaptureCanvas, BufferSizesAreCheckedIn64BitsWithCaps) {
  // The byte count is width * height * 4, or -1 when a side is not positive or a cap is exceeded.
  // 65536 by 65536 needs 2^34 bytes, which would come out as 0 in 32 bits and pass for a small
  // buffer.
  struct Case {
    int64_t w, h, expected;
  } cases[] = {
      {7680, 2160, 66355200},          // two 4K monitors side by side
      {1, 1, 4},
      {0, 10, -1},
      {10, -1, -1},
      {kMaxCanvasSide + 1, 1, -1},
      {kMaxCanvasSide, kMaxCanvasSide, -1},  // 4 GiB: above the byte cap, would wrap in 32 bits
      {65536, 65536, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixelBufferBytes(c.w, c.h, kMaxCanvasSide, kMaxCanvasBytes), c.expected) << c.w << "x" << c.h;

  FakeGrabber g;
  // A canvas without area gives an empty frame before the grabber is asked for anything.
  const CaptureFrame f = composeCanvas({0, 0, 0, 100}, {monitor({0, 0, 10, 10})}, g, record);
  EXPECT_TRUE(f.bytes.empty());
  EXPECT_TRUE(g.grabs.empty());
}

TEST(CaptureCanvas, ShowCaptureMovesTheCanvasAndListsEveryMonitorOfPositiveSize) {
  FakeGrabber g;
  const std::vector<MonitorRecord> ms{{1, {0, 0, 100, 80}, {0, 0, 100, 70}, 144, true},
                                      monitor({150, 0, 200, 50}), monitor({0, 0, 0, 10})};
  CaptureFrame f = composeCanvas({0, 0, 160, 80}, ms, g, record);
  // Taken before the frame is moved, to compare with the buffer that ends up in the map.
  const uint8_t* data = f.bytes.data();
  const EncodableMap args = buildShowCaptureArgs(std::move(f), ms);
  const auto* bytes = args.at(EncodableValue("bytes")).getIf<std::vector<uint8_t>>();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->data(), data);  // the same buffer: no copy
  EXPECT_EQ(args.at(EncodableValue("width")), EncodableValue(int64_t(160)));
  EXPECT_EQ(args.at(EncodableValue("height")), EncodableValue(int64_t(80)));
  EXPECT_EQ(args.at(EncodableValue("virtLeft")), EncodableValue(int64_t(0)));
  const auto* list = args.at(EncodableValue("monitors")).getIf<EncodableList>();
  ASSERT_TRUE(list);
  // The list is built from the monitor records and not from the tiles, so it can hold monitors
  // that have no pixels in the canvas.
  ASSERT_EQ(list->size(), 2u);  // the skipped one too, the empty one not
  const EncodableMap& first = *(*list)[0].getIf<EncodableMap>();
  EXPECT_EQ(first.at(EncodableValue("right")), EncodableValue(int64_t(100)));
  EXPECT_EQ(first.at(EncodableValue("dpi")), EncodableValue(int64_t(144)));
  EXPECT_EQ(first.at(EncodableValue("primary")), EncodableValue(true));
  EXPECT_EQ((*list)[1].getIf<EncodableMap>()->at(EncodableValue("left")), EncodableValue(int64_t(150)));
}

// Each layout is composed twice, once copied and once shared, and the two results must agree byte
// for byte. This is repeated for both ways of filling the segment: the whole rectangle at once, or
// one block per monitor when grabInto() refuses.
TEST(CaptureCanvas, ASharedCanvasHoldsTheSamePixelsAndLogLinesAsTheCopiedOne) {
  struct Layout {
    const char* what;
    PixelRect virt;
    std::vector<MonitorRecord> monitors;
  } layouts[] = {
      {"different heights", {0, 0, 160, 80}, {monitor({0, 0, 100, 80}, true), monitor({100, 0, 160, 50})}},
      {"left of the primary", {-50, 0, 80, 60}, {monitor({0, 0, 80, 60}, true), monitor({-50, 10, 0, 60})}},
      {"outside and empty",
       {0, 0, 160, 80},
       {monitor({0, 0, 100, 80}, true), monitor({150, 0, 200, 50}), monitor({100, 0, 100, 50}),
        monitor({100, -5, 160, 40})}},
      {"overlapping", {0, 0, 100, 60}, {monitor({0, 0, 100, 60}, true), monitor({20, 10, 70, 40})}},
  };
  for (const Layout& l : layouts)
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(l.what) + (whole ? ", one grab" : ", block by block"));
      // Two grabbers, so that the number of grabs on each side can be compared afterwards.
      FakeGrabber copyGrabber, sharedGrabber;
      sharedGrabber.whole = whole;
      std::vector<std::string> copiedLog, sharedLog;
      const CaptureFrame copied =
          composeCanvas(l.virt, l.monitors, copyGrabber, [&](const std::string& s) { copiedLog.push_back(s); });
      // A new pool for every run, so that no run starts with pixels left by the one before.
      FrameSegmentPool pool;
      const CaptureFrame shared = composeSharedCanvas(l.virt, l.monitors, sharedGrabber, pool,
                                                      [&](const std::string& s) { sharedLog.push_back(s); });
      ASSERT_TRUE(shared.shared);
      EXPECT_TRUE(shared.bytes.empty());
      EXPECT_EQ(shared.tiles, copied.tiles);
      // The lines about skipped monitors must appear with a single grab as well, although no
      // monitor is grabbed by itself then.
      EXPECT_EQ(sharedLog, copiedLog);
      EXPECT_EQ(sharedGrabber.grabs.size(), whole ? 1u : copyGrabber.grabs.size());
      std::string error;
      // Attached with the size of the copied canvas, so that the comparison below covers the same
      // number of bytes.
      auto view = vorlenta::SharedFrameView::attach(*shared.shared, copied.width, copied.height, &error);
      ASSERT_TRUE(view) << error;
      // A whole grab also fills areas without a monitor and leaves 0x11 in the fourth byte.
      // Equality therefore shows that the shared path clears those areas and sets alpha to 255
      // afterwards.
      EXPECT_EQ(std::memcmp(view->pixels(), copied.bytes.data(), copied.bytes.size()), 0);
    }
}

TEST(CaptureCanvas, TheFrameSegmentIsKeptUntilTheSizeChangesOrAReaderHoldsIt) {
  FrameSegmentPool pool;
  // 400 bytes are a canvas of 10 by 10 pixels at 4 bytes each.
  vorlenta::SharedFrameSegment* first = pool.acquire(400);
  ASSERT_TRUE(first);
  const uint64_t firstSerial = first->serial();
  // No reader is attached yet, so the same segment comes back, recognised by its serial.
  EXPECT_EQ(pool.acquire(400)->serial(), firstSerial);
  // A frame still on show: the next capture gets a segment of its own, and the reader
  // keeps the old one readable.
  first->pixels()[0] = 42;
  std::string error;
  // Attaching the view is what makes the segment count as held by a reader.
  auto view = vorlenta::SharedFrameView::attach(first->publish(10, 10), 10, 10, &error);
  ASSERT_TRUE(view) << error;
  // From here on the test reaches the old segment only through the view and the saved serial, and
  // not through the pointer to it.
  vorlenta::SharedFrameSegment* second = pool.acquire(400);
  ASSERT_TRUE(second);
  EXPECT_NE(second->serial(), firstSerial);
  second->pixels()[0] = 7;
  // Still 42 after 7 was written to the same offset of the new segment, so the two do not share
  // memory.
  EXPECT_EQ(view->pixels()[0], 42);
  view.reset();
  // The pool now keeps the second segment, which has no reader, and hands it out again; it does
  // not go back to the first.
  EXPECT_EQ(pool.acquire(400)->serial(), second->serial());
  // Another canvas size: made anew, of exactly that size.
  vorlenta::SharedFrameSegment* resized = pool.acquire(800);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->capacity(), 800u);
  EXPECT_NE(resized->serial(), firstSerial);
}

TEST(CaptureCanvas, ASharedFrameGoesByItsHandleInsteadOfBytes) {
  FakeGrabber g;
  g.whole = true;
  FrameSegmentPool pool;
  const std::vector<MonitorRecord> ms{monitor({0, 0, 20, 10}, true)};
  CaptureFrame f = composeSharedCanvas({0, 0, 20, 10}, ms, g, pool, record);
  ASSERT_TRUE(f.shared);
  // Copied out before the frame is moved into the map.
  const vorlenta::SharedFrameHandle handle = *f.shared;
  const EncodableMap args = buildShowCaptureArgs(std::move(f), ms);
  // The key is absent, not present with an empty list.
  EXPECT_EQ(args.count(EncodableValue("bytes")), 0u);
  EXPECT_EQ(args.at(EncodableValue("shmId")), EncodableValue(handle.id));
  EXPECT_EQ(args.at(EncodableValue("shmToken")), EncodableValue(handle.token));
  EXPECT_EQ(args.at(EncodableValue("width")), EncodableValue(int64_t(20)));
}

namespace {

// A capture session with all its surroundings replaced. The switches and counters may be changed
// between presses, because the callbacks read them through the fixture at each call.
struct SessionFixture {
  vorlenta::ManualClock clock{1'000'000};
  FakeGrabber grabber;
  bool engineOk = true;
  bool channel = true;
  int sent = 0;
  std::vector<std::string> lines;
  // Declared last, so that the clock, grabber and switches it refers to are constructed before it
  // and destroyed after it.
  CaptureSession session{clock, CaptureSessionDeps{
                                    [this] { return engineOk; },
                                    [] { return PixelRect{0, 0, 20, 10}; },
                                    [] { return std::vector<MonitorRecord>{monitor({0, 0, 20, 10}, true)}; },
                                    [this] { return &grabber; },
                                    [this](EncodableMap&&) {
                                      // Counts only frames that were delivered; the returned value
                                      // tells the session whether there was a channel to take the
                                      // frame.
                                      if (channel) ++sent;
                                      return channel;
                                    },
                                    [this](const std::string& l) { lines.push_back(l); },
                                }};
};

}  // namespace

TEST(CaptureSession, ASecondPressWithin10SecondsIsDroppedAndALaterOneCapturesAgain) {
  SessionFixture s;
  EXPECT_TRUE(s.session.BeginCapture());
  // One millisecond short of the limit. The refused press grabs nothing, so the count stays at 1.
  s.clock.advanceMs(9999);
  EXPECT_FALSE(s.session.BeginCapture());
  EXPECT_EQ(s.lines.back(), "[ANNOTATE] capture already in progress, skip");
  EXPECT_EQ(s.grabber.grabs.size(), 1u);
  // Exactly 10000 ms after the first press, which is already enough for a retry. It also shows
  // that the refused press did not restart the interval, since only 1 ms has passed since then.
  s.clock.advanceMs(1);
  EXPECT_TRUE(s.session.BeginCapture());
  EXPECT_EQ(s.sent, 2);
  EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), "[ANNOTATE] stale capture session (>10s), retry"),
            s.lines.end());
  // Ended by the window's hide: the next press captures at once.
  s.session.End();
  EXPECT_TRUE(s.session.BeginCapture());
  // A clock set back does not block presses.
  s.clock.advanceMs(-60000);
  // The session from the press before is still active, and 60 s back makes its age negative. Such
  // an age must count as expired, or presses would be refused until the clock had caught up.
  EXPECT_TRUE(s.session.BeginCapture());
}

// Covers both ways for a capture to come to nothing: without the engine it stops before the grab,
// and without a channel the frame is grabbed but cannot be sent. In either case the session must
// not stay active, or the next press would be refused for 10 s.
TEST(CaptureSession, NothingToShowItEndsTheSessionAtOnce) {
  for (const bool engineOk : {false, true}) {
    SessionFixture s;
    s.engineOk = engineOk;
    s.channel = false;
    EXPECT_FALSE(s.session.BeginCapture());
    EXPECT_FALSE(s.session.active()) << engineOk;
    EXPECT_EQ(s.grabber.grabs.size(), engineOk ? 1u : 0u);
  }
}
