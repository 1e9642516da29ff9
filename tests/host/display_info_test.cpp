// The monitor cache over a fake window system: which monitor lies at a point (inside,
// edges excluded, the system's nearest monitor, the primary fallback), the primary
// record without a primary flag, DPIs that are never 0, the list built from what the
// system lists, and when the cache enumerates again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/platform/display_info.h"

using namespace host::platform;

namespace {

// Two monitors side by side, the right one taller; neither flagged primary.
const MonitorRecord kLeft{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, false};
const MonitorRecord kRight{2, {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144, false};

class FakeMonitors : public MonitorEnumerator {
 public:
  std::vector<MonitorRecord> monitors() const override {
    ++enumerations;
    return listed;
  }
  MonitorHandle monitorAt(PixelPoint point) const override { return nearestMonitor(listed, point); }
  PixelRect primaryScreen() const override { return {0, 0, 1280, 1024}; }
  PixelRect virtualScreen() const override { return virt; }
  unsigned screenDpi() const override { return dpi; }
  std::optional<PixelPoint> cursorPosition() const override { return cursor; }

  std::vector<MonitorRecord> listed{kLeft, kRight};
  unsigned dpi = 120;
  PixelRect virt{0, 0, 4480, 1440};
  std::optional<PixelPoint> cursor;
  mutable int enumerations = 0;
};

}  // namespace

TEST(DisplayInfo, MatchByHandleThenByRectangle) {
  const std::vector<MonitorRecord> list{kLeft, kRight};
  const MonitorHandle unknown = 99;
  const struct {
    const char* name;
    PixelPoint point;
    MonitorHandle system;
    MonitorHandle expected;  // 0: no match
  } cases[] = {
      {"inside the left monitor", {100, 100}, unknown, 1},
      {"last column of the left monitor", {1919, 500}, unknown, 1},
      {"right edge of the left is the right's first column", {1920, 500}, unknown, 2},
      {"bottom edge excluded", {500, 1080}, unknown, 0},
      {"below the right monitor", {2000, 1440}, unknown, 0},
      {"the system's monitor wins over the rectangle", {2000, 100}, 1, 1},
      {"the system's nearest monitor matches off every rectangle", {500, 1080}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto match = matchMonitor(list, c.system, c.point);
    EXPECT_EQ(match ? match->monitor : 0, c.expected);
  }
}

TEST(DisplayInfo, NearestMonitor) {
  const std::vector<MonitorRecord> list{kLeft, kRight};
  const struct {
    PixelPoint point;
    MonitorHandle expected;
  } cases[] = {{{-50, 10}, 1}, {{5000, 100}, 2}, {{1000, 1100}, 1}, {{1920, 1300}, 2}, {{1900, 1200}, 2},
               {{1919, 1079}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    EXPECT_EQ(nearestMonitor(list, c.point), c.expected);
  }
  EXPECT_EQ(nearestMonitor({}, {0, 0}), 0u);
}

TEST(DisplayInfo, PointLookupThroughTheCache) {
  auto fake = std::make_shared<FakeMonitors>();
  DisplayInfoCache cache(fake);
  MonitorRecord out;

  EXPECT_TRUE(cache.MonitorAtPoint({3000, 200}, &out));
  EXPECT_EQ(out.monitor, 2u);
  EXPECT_TRUE(cache.MonitorAtPoint({-4000, -4000}, &out));  // nearest: the left monitor
  EXPECT_EQ(out.monitor, 1u);
  EXPECT_TRUE(cache.MonitorAtPoint({100, 100}, nullptr));

  // The right monitor is unplugged and the cache not yet told: the system's nearest
  // monitor, the left one, is still cached and matches.
  fake->listed = {kLeft};
  EXPECT_TRUE(cache.MonitorAtPoint({3000, 200}, &out));
  EXPECT_EQ(out.monitor, 1u);

  // A monitor the cache has never seen, at a point no cached rectangle holds: the
  // primary record (none flagged: the first) and false.
  fake->listed = {{7, {-1920, 0, 0, 1080}, {-1920, 0, 0, 1080}, 96, true}};
  EXPECT_FALSE(cache.MonitorAtPoint({-100, 100}, &out));
  EXPECT_EQ(out, (MonitorRecord{1, kLeft.rect, kLeft.workArea, 96, false}));

  // Without a cursor position: the primary record and false.
  EXPECT_FALSE(cache.MonitorAtCursor(&out));
  EXPECT_EQ(out.monitor, 1u);
  fake->listed = {kLeft, kRight};
  fake->cursor = PixelPoint{2500, 700};
  EXPECT_TRUE(cache.MonitorAtCursor(&out));
  EXPECT_EQ(out.monitor, 2u);
}

TEST(DisplayInfo, PrimaryRecord) {
  MonitorRecord flagged = kRight;
  flagged.primary = true;
  EXPECT_EQ(primaryMonitorOf({kLeft, flagged}), flagged);
  EXPECT_EQ(primaryMonitorOf({kLeft, kRight}), kLeft);  // no primary flag: the first
  EXPECT_EQ(primaryMonitorOf({}), kDefaultMonitorRecord);
}

TEST(DisplayInfo, DpiIsNeverZero) {
  const struct {
    unsigned monitor, screen, expected;
  } cases[] = {{144, 96, 144}, {0, 120, 120}, {0, 0, 96}, {1, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(effectiveDpi(c.monitor, c.screen), c.expected);

  auto fake = std::make_shared<FakeMonitors>();
  fake->dpi = 0;
  MonitorRecord noDpi = kLeft;
  noDpi.dpi = 0;
  fake->listed = {noDpi};
  DisplayInfoCache cache(fake);
  EXPECT_EQ(cache.GetMonitors().front().dpi, 96u);
  EXPECT_EQ(cache.DpiForMonitor(1), 96u);
  EXPECT_EQ(cache.DpiForMonitor(42), 96u);  // not listed: the screen's, else 96

  fake->dpi = 120;
  fake->listed = {kLeft, kRight};
  cache.Invalidate();
  EXPECT_EQ(cache.DpiForMonitor(2), 144u);
  EXPECT_EQ(cache.DpiForMonitor(42), 120u);
}

TEST(DisplayInfo, VirtualScreen) {
  const struct {
    PixelRect virt;
    PixelRect expected;
  } cases[] = {
      {{0, 0, 4480, 1440}, {0, 0, 4480, 1440}},
      {{-1920, -200, 1920, 1080}, {-1920, -200, 1920, 1080}},  // monitors left of and above the primary
      {{0, 0, 0, 1080}, {0, 0, 1280, 1024}},                   // degenerate: the primary screen
      {{100, 100, 100, 100}, {0, 0, 1280, 1024}},
  };
  auto fake = std::make_shared<FakeMonitors>();
  DisplayInfoCache cache(fake);
  for (const auto& c : cases) {
    fake->virt = c.virt;
    EXPECT_EQ(cache.VirtualScreenRect(), c.expected);
  }
}

TEST(DisplayInfo, ListLeavesOutEmptyMonitorsAndFallsBackToThePrimaryScreen) {
  std::vector<std::string> lines;
  const auto log = [&](const std::string& line) { lines.push_back(line); };
  MonitorRecord flat = kRight;
  flat.rect.right = flat.rect.left;  // width 0
  MonitorRecord noDpi = kLeft;
  noDpi.dpi = 0;
  noDpi.primary = true;

  const auto list = buildMonitorList({flat, noDpi}, 1, {0, 0, 1280, 1024}, 120, log);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].monitor, 1u);
  EXPECT_EQ(list[0].dpi, 120u);
  EXPECT_EQ(lines, (std::vector<std::string>{"[DISPLAY] skip invalid monitor rect 0x1440",
                                             "[DISPLAY] monitor 1920x1080 @ (0,0) dpi=120 work=0,0,1920,1040 (primary)"}));

  lines.clear();
  const auto fallback = buildMonitorList({flat}, 2, {0, 0, 1280, 1024}, 0, log);
  EXPECT_EQ(fallback, (std::vector<MonitorRecord>{{2, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 144, true}}));
  EXPECT_EQ(lines.back(), "[DISPLAY] EnumDisplayMonitors returned 0 -> fallback primary");
}

TEST(DisplayInfo, CacheEnumeratesOnlyWhenInvalidOrForced) {
  auto fake = std::make_shared<FakeMonitors>();
  DisplayInfoCache cache(fake);
  cache.GetMonitors();
  cache.GetMonitors();
  cache.PrimaryMonitor();
  EXPECT_EQ(fake->enumerations, 1);

  fake->listed = {kRight};
  EXPECT_EQ(cache.GetMonitors().size(), 2u);  // still the cached list
  cache.Invalidate();
  EXPECT_EQ(cache.GetMonitors().size(), 1u);
  EXPECT_EQ(fake->enumerations, 2);

  fake->listed = {kLeft, kRight};
  EXPECT_EQ(cache.GetMonitors(true).size(), 2u);
  EXPECT_EQ(cache.GetMonitors().size(), 2u);  // a forced refresh leaves the cache valid
  EXPECT_EQ(fake->enumerations, 3);
}
