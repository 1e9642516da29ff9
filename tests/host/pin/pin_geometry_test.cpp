/*
 * Checks the arithmetic that places, sizes, zooms and names pinned images, and the blur that draws
 * their shadow. Most cases are tables of inputs and hand-computed results. An image size and a
 * scale give a window size with a margin on each side, that window is clamped into a work area,
 * and its screen pixels are then mapped to toolkit pixels and back. The shadow has no table: a
 * slow, plain blur computes the expected picture, and the renderer must agree with it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QSet>

#include "host/pin/pin_geometry.h"
#include "host/pin/pin_shadow.h"

using namespace host::pin;
using host::platform::PixelPoint;
using host::platform::PixelRect;

TEST(PinGeometry, MarginFollowsTheMonitorDpi) {
  // The margin is 14 at 96 dpi and grows in proportion: 14 * 120 / 96 = 17.5 gives 18. At 336 dpi
  // the same sum gives 49, so the cap of 48 applies. When the dpi is not known, the value passed
  // with it is ignored: 192 without it gives 14, not 28.
  const struct { unsigned dpi; bool have; int margin; } cases[] = {
      {96, true, 14}, {120, true, 18}, {144, true, 21}, {192, true, 28}, {336, true, 48}, {480, true, 48},
      {72, true, 14},  // never below 1x
      {0, true, 14},   {192, false, 14},
  };
  for (const auto& c : cases) EXPECT_EQ(marginForDpi(c.dpi, c.have), c.margin) << c.dpi << " " << c.have;
}

// The tighter side decides and a small image is not enlarged. For 3840 x 1080 on a 1920 x 1080
// monitor the width allows 1728 / 3840 = 0.45 and the height 972 / 1080 = 0.9, so 0.45 wins.
TEST(PinGeometry, InitialScaleFitsNinetyPercentOfTheMonitor) {
  EXPECT_DOUBLE_EQ(initialScale(800, 600, 1920, 1080), 1.0);
  EXPECT_DOUBLE_EQ(initialScale(1728, 972, 1920, 1080), 1.0);  // exactly 90 %
  EXPECT_DOUBLE_EQ(initialScale(3840, 1080, 1920, 1080), 1728.0 / 3840);
  EXPECT_DOUBLE_EQ(initialScale(1000, 2160, 1920, 1080), 972.0 / 2160);
}

// A pin's window kept within the work area: the zoom lowered until the image and its
// margins fit, never below the smallest zoom.
TEST(PinGeometry, ScaleToFitKeepsTheWindowWithinTheWorkArea) {
  // Both margins come off the area before dividing: a height of 800 leaves 800 - 28 = 772 for 1000
  // image rows. The area's own size counts, not its right edge: 1380 - 100 - 28 = 1252. The
  // smallest zoom keeps the image 40 px wide, so a width of 100 stops at 0.4. An empty area leaves
  // the scale as it was.
  const struct {
    const char* name;
    int w, h;
    double scale;
    PixelRect area;
    double expected;
  } cases[] = {
      {"fits", 800, 600, 1.0, {0, 0, 1920, 1040}, 1.0},
      {"exactly fits", 1892, 1012, 1.0, {0, 0, 1920, 1040}, 1.0},
      {"taller than the work area", 1000, 1000, 0.972, {0, 0, 1920, 800}, 772.0 / 1000},
      {"wider than the work area", 2000, 500, 1.0, {100, 0, 1380, 768}, 1252.0 / 2000},
      {"never below the smallest zoom", 100, 4000, 1.0, {0, 0, 1920, 1040}, 0.4},
      {"no work area", 1000, 1000, 1.0, {0, 0, 0, 0}, 1.0},
  };
  for (const auto& c : cases) {
    const double s = scaleToFit(c.scale, c.w, c.h, 14, c.area);
    EXPECT_DOUBLE_EQ(s, c.expected) << c.name;
    // Asking for a scale of 0 yields the smallest zoom. A window held at that limit may be larger
    // than the area (4000 * 0.4 + 28 = 1628 rows against 1040), so its size is checked only above
    // the limit.
    if (c.area.right > c.area.left && s > clampScale(0, c.w, c.h, 14)) {
      const Size size = windowSize(c.w, c.h, s, 14);
      EXPECT_LE(size.width, c.area.right - c.area.left) << c.name;
      EXPECT_LE(size.height, c.area.bottom - c.area.top) << c.name;
    }
  }
}

TEST(PinGeometry, WindowSizeIsTheScaledImagePlusTwoMargins) {
  EXPECT_EQ(windowSize(300, 200, 1.0, 14), (Size{328, 228}));
  EXPECT_EQ(windowSize(300, 200, 1.0, 0), (Size{328, 228}));  // a margin below 1 counts as 14
  EXPECT_EQ(windowSize(101, 51, 0.5, 10), (Size{71, 46}));    // 50.5 and 25.5 round away from zero
  // The cap holds for the scaled image side, before the margins: 20000 * 8 is cut to
  // kMaxWindowSide and the 28 is added afterwards.
  EXPECT_EQ(windowSize(20000, 20000, 8.0, 14).width, kMaxWindowSide + 28);  // capped
}

TEST(PinGeometry, ClampKeepsTheWindowInsideTheArea) {
  const PixelRect work{0, 0, 1920, 1040};
  // The right and bottom edges limit the position to 1920 - 328 = 1592 and 1040 - 228 = 812. Where
  // the window is larger than the area that limit turns negative, and the area's left and top
  // corner takes over.
  const struct { PixelPoint pos; int w, h; PixelPoint want; } cases[] = {
      {{100, 100}, 328, 228, {100, 100}},
      {{1900, 1030}, 328, 228, {1592, 812}},  // near the bottom-right corner: moved left and up
      {{-50, -20}, 328, 228, {0, 0}},
      {{500, 500}, 3000, 2000, {0, 0}},  // larger than the area: left and top win
  };
  for (const auto& c : cases) {
    const PixelPoint got = clampInto(c.pos, c.w, c.h, work);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
  // An area that does not start at 0, as on a second monitor: the limit is 3840 - 100 = 3740,
  // counted from the area's right edge and not from its width.
  const PixelPoint second = clampInto({4000, 10}, 100, 100, PixelRect{1920, 0, 3840, 1080});
  EXPECT_EQ(second.x, 3740);
}

TEST(PinGeometry, UniqueNamesCountUpWithinTheSameSecond) {
  const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
  QSet<QString> taken;
  // Holds the set by reference, so each name inserted at the end of a round is seen as taken in
  // the next one. Without that insert every round would return the first name.
  const auto exists = [&taken](const QString& n) { return taken.contains(n); };
  const char* want[] = {"Vorlenta_pin_2026-03-04_05-06-07.png", "Vorlenta_pin_2026-03-04_05-06-07_2.png",
                        "Vorlenta_pin_2026-03-04_05-06-07_3.png"};
  for (const char* w : want) {
    const QString name = uniquePinFileName(t, exists);
    EXPECT_EQ(name, QString::fromLatin1(w));
    taken.insert(name);
  }
}

TEST(PinGeometry, OnlyPlainFileNamesAreAccepted) {
  EXPECT_TRUE(isPlainFileName("Vorlenta_pin_2026-03-04_05-06-07.png"));
  for (const char* bad : {"", ".", "..", "../x", "a/b.png", "/etc/passwd"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
  // Nothing but letters here, so only the length can be the reason for the refusal.
  EXPECT_FALSE(isPlainFileName(QString(300, 'a')));
}

TEST(PinZoom, WheelDeltasMakeWholeSteps) {
  WheelAccumulator w;
  // A whole step is 120 units. Smaller deltas, as from a fine-grained wheel, are summed until they
  // reach it: 40 + 40 + 40 gives one step and leaves nothing over.
  EXPECT_EQ(w.add(40), 0);
  EXPECT_EQ(w.add(40), 0);
  EXPECT_EQ(w.add(40), 1);
  EXPECT_EQ(w.remainder(), 0);
  EXPECT_EQ(w.add(240), 2);
  EXPECT_EQ(w.add(-120), -1);
  // A partial step backwards is kept with its sign, so the next forward turn has to make up for it
  // first.
  EXPECT_EQ(w.add(-100), 0);
  EXPECT_EQ(w.add(130), 0);  // -100 + 130 = 30
  EXPECT_EQ(w.remainder(), 30);
  // Each step multiplies the scale by 1.1, so two steps give 1.1 * 1.1 = 1.21 and a step back
  // divides by the same factor.
  EXPECT_NEAR(wheelFactor(2), 1.21, 1e-12);
  EXPECT_NEAR(wheelFactor(-1), 1 / 1.1, 1e-12);
}

TEST(PinZoom, LimitsAndTheAnchorStaysUnderTheCursor) {
  const int m = 14;
  const PixelRect win{100, 100, 100 + 300 + 2 * m, 100 + 200 + 2 * m};
  // The lower limit comes from the image width alone: 40 / 300 holds although the height of 200
  // would then be scaled to less than 40.
  const struct { double requested; int w; double want; } cases[] = {
      {2.0, 300, 2.0},  {100.0, 300, 8.0}, {0.01, 300, 40.0 / 300}, {0.5, 60, 40.0 / 60},
      {8.0, 4000, 16384.0 / 4000},  // the window side limit wins over 8x
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(clampScale(c.requested, c.w, 200, m), c.want) << c.requested;
  const PixelPoint anchor{180, 150};
  const ZoomResult z = zoomAbout(win, 2.0, 300, 200, m, anchor);
  EXPECT_EQ(z.rect.right - z.rect.left, 600 + 2 * m);
  EXPECT_EQ(z.rect.bottom - z.rect.top, 400 + 2 * m);
  const double relX = double(anchor.x - win.left) / (win.right - win.left);
  const double relY = double(anchor.y - win.top) / (win.bottom - win.top);
  // The anchor keeps its relative place in the window, margins included. It lies 80 / 328 across
  // the old width, which is 153.17 px into the new 628, so the left edge belongs at 26.83. Edges
  // are whole pixels, hence the tolerance of half a pixel.
  EXPECT_NEAR(z.rect.left + relX * (z.rect.right - z.rect.left), anchor.x, 0.5);
  EXPECT_NEAR(z.rect.top + relY * (z.rect.bottom - z.rect.top), anchor.y, 0.5);
}

namespace {
// The blur as written: three passes, rows then columns, on the whole float plane.
QImage referenceShadow(const ShadowKey& k) {
  const int W = k.width, H = k.height, inset = k.inset;
  std::vector<float> a(size_t(W) * H, 0.0f);
  for (int y = inset; y < H - inset; ++y)
    for (int x = inset; x < W - inset; ++x) a[size_t(y) * W + x] = float(qAlpha(k.color));
  // The radius is a third of the inset or half the blur, whichever is less, and at least 1. For 14
  // and 14 that is min(4, 7) = 4, so three passes spread the edge by 12 px, still inside the inset
  // of 14.
  const int r = std::max(1, std::min(inset / 3, std::max(k.blur, 1) / 2));
  // Blurs one line of n values in place. The stride is 1 along a row and W down a column.
  const auto box = [r](std::vector<float>& v, int n, int stride, int start) {
    // The line is copied first because the results overwrite it, while the running sum still needs
    // the unblurred values behind the current one.
    std::vector<float> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) in[size_t(i)] = v[size_t(start + i * stride)];
    float sum = 0;
    // Indexes outside the line repeat its first or last value, so every window has 2r + 1 terms
    // and an even area stays unchanged up to its edge.
    for (int j = -r; j <= r; ++j) sum += in[size_t(std::clamp(j, 0, n - 1))];
    for (int i = 0; i < n; ++i) {
      v[size_t(start + i * stride)] = sum / float(2 * r + 1);
      // Slides the window on: the value at i + r + 1 enters and the one at i - r leaves, so the
      // cost per pixel does not grow with the radius.
      sum += in[size_t(std::min(i + r + 1, n - 1))];
      sum -= in[size_t(std::max(i - r, 0))];
    }
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < H; ++y) box(a, W, 1, y * W);
    for (int x = 0; x < W; ++x) box(a, H, W, x);
  }
  QImage out(W, H, QImage::Format_Alpha8);
  // Clamped to 0 ... 255 before the half is added, so the cast rounds to nearest and cannot wrap.
  // Rows go through scanLine because QImage pads them to four bytes: a width of 90 takes 92.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out.scanLine(y)[x] = uchar(std::min(255.0f, std::max(0.0f, a[size_t(y) * W + x])) + 0.5f);
  return out;
}
}  // namespace

TEST(PinShadow, MatchesTheBlurWithinOneAndIsCached) {
  for (const ShadowKey k : {ShadowKey{60, 40, 14, 14, qRgba(0, 0, 0, 77)}, ShadowKey{90, 31, 21, 21, qRgba(33, 158, 242, 229)},
                            ShadowKey{20, 20, 8, 8, qRgba(0, 0, 0, 255)}}) {
    const QImage got = renderSoftShadow(k), want = referenceShadow(k);
    // Stops here on a wrong size, since the loop below reads both images at the same coordinates.
    ASSERT_EQ(got.size(), QSize(k.width, k.height));
    int worst = 0;
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x) worst = std::max(worst, std::abs(qAlpha(got.pixel(x, y)) - want.scanLine(y)[x]));
    EXPECT_LE(worst, 1) << k.width << "x" << k.height;
  }
  // Too small for the inset: fully transparent.
  const QImage empty = renderSoftShadow({20, 20, 10, 10, qRgba(0, 0, 0, 77)});
  EXPECT_EQ(qAlpha(empty.pixel(10, 10)), 0);

  ShadowCache cache;
  const ShadowKey k{200, 100, 14, 14, qRgba(0, 0, 0, 77)};
  // QImage copies that share their pixels have the same cacheKey, so an equal key on the second
  // call shows that nothing was rendered again. A key that differs only in colour must give
  // another image.
  const qint64 first = cache.get(k).cacheKey();
  EXPECT_EQ(cache.get(k).cacheKey(), first);
  EXPECT_NE(cache.get({200, 100, 14, 14, qRgba(33, 158, 242, 229)}).cacheKey(), first);
}

TEST(PinGeometry, ScreenPixelsMapToTheToolkitsPixelsAroundEachScreensCorner) {
  // Each screen keeps its corner in both systems and only distances from that corner are divided
  // by the ratio. The first screen is therefore 1920 wide in toolkit pixels, and a gap follows
  // before the second starts at 3840.
  const std::vector<ScreenMapping> screens{{{0, 0, 3840, 2160}, 2.0}, {{3840, 0, 5760, 1080}, 1.0},
                                           {{5760, 0, 7680, 1440}, 1.5}};
  const struct { PixelRect r; double ratio; int originX; LogicalRect want; } rects[] = {
      {{100, 200, 428, 428}, 1.0, 0, {100, 200, 328, 228}},
      {{100, 200, 428, 428}, 2.0, 0, {50, 100, 164, 114}},
      {{3940, 10, 4268, 238}, 1.0, 3840, {3940, 10, 328, 228}},    // second screen, ratio 1
      {{5760 + 300, 150, 5760 + 628, 378}, 1.5, 5760, {5760 + 200, 100, 219, 152}},  // 328/1.5 = 218.67
      {{0, 0, 1, 1}, 2.0, 0, {0, 0, 1, 1}},                          // never below 1
  };
  for (const auto& c : rects) {
    const ScreenMapping s{{c.originX, 0, c.originX + 1920, 1080}, c.ratio};
    EXPECT_EQ(toLogical(c.r, s), c.want) << c.r.left << " @" << c.ratio;
  }
  // The window that shows a rectangle: at a ratio of 2 it can only start on an even screen
  // pixel, so a rectangle at an odd one lies a pixel into it, never a pixel off.
  const struct { int y; double ratio; int originY; int wantY, wantHeight, wantDy; } rows[] = {
      {200, 2.0, 0, 100, 114, 0},
      {201, 2.0, 0, 100, 115, 1},  // odd: one pixel into a window one row taller
      {1, 2.0, 0, 0, 115, 1},
      {0, 2.0, 0, 0, 114, 0},
      {2157, 2.0, 0, 1078, 115, 1},
      {1081, 2.0, 1080, 1080, 115, 1},  // a screen that starts lower: around its own corner
      {201, 1.0, 0, 201, 228, 0},      // ratio 1: the window is the rectangle
      {86, 1.5, 0, 57, 152, 0},        // 57 * 1.5 = 85.5, rounded to 86
      {202, 1.5, 0, 134, 153, 1},      // 134 * 1.5 = 201, 135 * 1.5 rounds to 203
  };
  for (const auto& c : rows) {
    const ScreenMapping s{{0, c.originY, 3840, c.originY + 2160}, c.ratio};
    const PixelRect r{100, c.y, 428, c.y + 228};
    // The height covers the offset as well, rounded up to whole toolkit pixels: at y 201 and ratio
    // 2 the window starts at 100 (screen row 200), and 1 + 228 = 229 rows need 114.5, so 115.
    const WindowPlacement p = placeWindow(r, s);
    SCOPED_TRACE(::testing::Message() << "y " << c.y << " @" << c.ratio);
    EXPECT_EQ(p.window.y, c.wantY);
    EXPECT_EQ(p.window.height, c.wantHeight);
    EXPECT_EQ(p.dy, c.wantDy);
    // The rectangle's first screen row is where the toolkit puts the window's, plus the
    // offset; its last row is inside the window.
    const int windowTop = c.originY + int(std::lround((p.window.y - c.originY) * c.ratio));
    EXPECT_EQ(windowTop + p.dy, c.y);
    EXPECT_GE(int(std::lround(p.window.height * c.ratio)), p.dy + 228);
  }

  // Mouse positions back to screen pixels, through the screen that holds them.
  const struct { double x, y; PixelPoint want; } points[] = {
      {10.5, 20.25, {21, 41}},          // first screen, ratio 2
      {1919, 1079, {3838, 2158}},
      {4000, 500, {4000, 500}},         // second screen (logical 3840 ... 5760)
      {5760 + 100, 100, {5760 + 150, 150}},  // third screen, ratio 1.5
  };
  for (const auto& c : points) {
    // The screen is looked up in toolkit pixels, then the distance from its corner is scaled and
    // rounded: 20.25 * 2 = 40.5 gives 41, and 100 * 1.5 puts the third screen's point at 5760 +
    // 150.
    const PixelPoint got = toPhysical(c.x, c.y, mappingAtLogical(c.x, c.y, screens));
    EXPECT_EQ(got.x, c.want.x) << c.x;
    EXPECT_EQ(got.y, c.want.y) << c.y;
  }
  // In screen pixels x = 3000 is on the first screen, though it lies beyond that screen's 1920
  // toolkit pixels. The two lookups are therefore not interchangeable.
  EXPECT_DOUBLE_EQ(mappingAtPhysical({3000, 2000}, screens).ratio, 2.0);
  EXPECT_DOUBLE_EQ(mappingAtPhysical({6000, 1000}, screens).ratio, 1.5);
  EXPECT_DOUBLE_EQ(mappingAtPhysical({-50, -50}, screens).ratio, 2.0);  // outside every screen: the first
  EXPECT_DOUBLE_EQ(mappingAtPhysical({5, 5}, {}).ratio, 1.0);           // no screens: identity
  const PixelPoint same = toPhysical(123.4, 56.6, mappingAtLogical(123.4, 56.6, {}));
  EXPECT_EQ(same.x, 123);
  EXPECT_EQ(same.y, 57);
}
