/*
 * Drives a CaptureOverlay with simulated mouse, keyboard and clock input and checks what comes
 * back through its callbacks and its pixels. The fixture builds a synthetic desktop holding two
 * window rectangles, passes the same rectangles as candidates, and records the results in a
 * Recorder. Input tests follow one path: a move sets the hovered candidate, a press and release or
 * a key acts on it, and a callback reports the rectangle. Paint tests compare single pixels or
 * whole frames, with and without prepareFirstFrame().
 */
#include "app/modules/screenshot/ui/capture_overlay.h"

#include "support/screenshot.h"
#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

using namespace app::screenshot;

namespace {

// Both filled windows use the rectangles that SetUp() passes to the overlay, and their flat
// colours are what the paint tests look for, so a change here must be repeated there.
QImage desktop(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(0x2E, 0x7D, 0x32));
  g.setColorAt(1, QColor(0x15, 0x65, 0xC0));
  p.fillRect(img.rect(), g);
  p.fillRect(QRect(200, 150, 600, 400), QColor(0xFA, 0xFA, 0xFA));
  p.fillRect(QRect(200, 150, 600, 30), QColor(0xDD, 0xDD, 0xDD));
  p.fillRect(QRect(900, 300, 500, 500), QColor(0x33, 0x33, 0x33));
  return img;
}

// The lambdas keep a pointer to this object, so it must stay in place and outlive the overlay.
// Each user therefore declares its Recorder before the overlays, which destroys it after them.
struct Recorder {
  QVector<QRectF> selected, quick;
  int cancelled = 0;
  CaptureOverlay::Callbacks callbacks() {
    return {[this](const QRectF& r) { selected.push_back(r); }, [this](const QRectF& r) { quick.push_back(r); },
            [this] { ++cancelled; }};
  }
};

struct OverlayFixture : ::testing::Test {
  Recorder rec;
  // Fake time in milliseconds. Nothing advances it but the tests, which makes the gap between two
  // clicks exact however slowly the machine runs.
  qint64 now = 1000;
  std::unique_ptr<CaptureOverlay> overlay;
  void SetUp() override {
    overlay = std::make_unique<CaptureOverlay>(desktop(1600, 900),
                                               QVector<QRectF>{QRectF(200, 150, 600, 400), QRectF(900, 300, 500, 500)},
                                               rec.callbacks());
    overlay->setClock([this] { return now; });
    // The same size as the capture, so widget positions and image pixels have equal coordinates in
    // these tests.
    overlay->resize(1600, 900);
    overlay->show();
  }
  // The move has to come first: a press alone leaves the overlay without a candidate, as
  // ClickBeforeAnyMoveSelectsNothing shows.
  void click(QPoint p) {
    QTest::mouseMove(overlay.get(), p);
    QTest::mousePress(overlay.get(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, p);
  }
};

}  // namespace

TEST_F(OverlayFixture, DragsAndClicks) {
  QTest::mouseMove(overlay.get(), QPoint(50, 50));
  EXPECT_EQ(overlay->hoverRect(), QRectF(0, 0, 1600, 900));  // no window: the whole image
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(overlay.get(), QPoint(13, 13));
  QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, QPoint(13, 13));
  EXPECT_TRUE(rec.selected.isEmpty());  // 3 x 3 is a click
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
  // 4 px along one axis is enough for a drag, even with only 1 px along the other. The selection
  // runs from press to release: (10, 10) to (14, 11) gives 4 x 1.
  QTest::mouseMove(overlay.get(), QPoint(14, 11));
  QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, QPoint(14, 11));
  ASSERT_EQ(rec.selected.size(), 1);
  EXPECT_EQ(rec.selected[0], QRectF(10, 10, 4, 1));
}

TEST_F(OverlayFixture, DoubleClickCopiesAndSingleClickSelectsLater) {
  click(QPoint(300, 300));
  // One millisecond below the limit: 349 ms still makes a double click, while the 350 ms used
  // further down does not.
  now += 349;
  click(QPoint(300, 300));
  ASSERT_EQ(rec.quick.size(), 1);
  EXPECT_EQ(rec.quick[0], QRectF(200, 150, 600, 400));
  // Keeps the next click from pairing with the double click just made.
  now += 1000;
  click(QPoint(1000, 400));
  now += 350;
  click(QPoint(1000, 400));  // 350 ms later: a new single click
  EXPECT_EQ(rec.quick.size(), 1);
  EXPECT_SOON_EQ(rec.selected.size(), 1);
  EXPECT_EQ(rec.selected[0], QRectF(900, 300, 500, 500));
}

TEST_F(OverlayFixture, ClickBeforeAnyMoveSelectsNothing) {
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, QPoint(300, 300));
  // Real waiting, not the fake clock: a single click is reported with a delay, so an immediate
  // check would pass even if a selection were still on its way.
  QTest::qWait(450);
  EXPECT_TRUE(rec.selected.isEmpty());
  EXPECT_TRUE(rec.quick.isEmpty());
}

TEST_F(OverlayFixture, Keys) {
  QTest::keyClick(overlay.get(), Qt::Key_Return);
  EXPECT_TRUE(rec.quick.isEmpty());  // no candidate yet
  QTest::mouseMove(overlay.get(), QPoint(300, 300));
  QTest::keyClick(overlay.get(), Qt::Key_Enter);  // keypad Enter is ignored
  EXPECT_TRUE(rec.quick.isEmpty());
  QTest::keyClick(overlay.get(), Qt::Key_Return);
  ASSERT_EQ(rec.quick.size(), 1);
  EXPECT_EQ(rec.quick[0], QRectF(200, 150, 600, 400));
  // The button stays down here, so Return acts on the unfinished drag: (10, 10) to (110, 60) is
  // copied as 100 x 50 instead of the hovered window.
  QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(overlay.get(), QPoint(110, 60));
  QTest::keyClick(overlay.get(), Qt::Key_Return);
  ASSERT_EQ(rec.quick.size(), 2);
  EXPECT_EQ(rec.quick[1], QRectF(10, 10, 100, 50));
  QTest::mousePress(overlay.get(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(rec.cancelled, 1);
  QTest::keyClick(overlay.get(), Qt::Key_Escape);
  EXPECT_EQ(rec.cancelled, 2);
}

TEST_F(OverlayFixture, PaintsDimHighlightAndLabel) {
  QTest::mouseMove(overlay.get(), QPoint(300, 300));
  const QImage shot = overlay->grab().toImage();
  testutil::saveScreenshot("screenshot_overlay_window", overlay->grab());
  // inside the highlighted window: the capture itself
  EXPECT_EQ(shot.pixelColor(500, 400), QColor(0xFA, 0xFA, 0xFA));
  // outside: dimmed (55 % black)
  const QColor dimmed = shot.pixelColor(1000, 400);
  // 55 % black leaves 115/255 of each channel: 0x33 is 51, and 51 * 115 / 255 = 23. The tolerance
  // of 2 allows for rounding in the blend.
  EXPECT_NEAR(dimmed.red(), 0x33 * 115 / 255, 2);
  // the frame colour on the window's border, the black label box inside its corner
  EXPECT_EQ(shot.pixelColor(200, 300), QColor(0x3B, 0x6E, 0xE8));
  EXPECT_EQ(shot.pixelColor(330, 156), QColor(Qt::black));
}

TEST_F(OverlayFixture, TheFirstFrameLooksExactlyAsThePainterWouldDrawIt) {
  // A capture with an area no monitor covers (transparent), shown one to one (computed
  // straight into the target; a width that is no multiple of 4) and at half size
  // (prepared ahead). The reference is drawn by the painter into a target the fast ways
  // do not take.
  QImage capture = desktop(1602, 900);
  {
    QPainter p(&capture);
    // Source mode writes the transparent pixels themselves. With the default blending, filling
    // with a transparent colour would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(1200, 0, 402, 300), Qt::transparent);
  }
  for (const QSize size : {QSize(1602, 900), QSize(801, 450)}) {
    SCOPED_TRACE(size.width());
    Recorder rec;
    const auto overlayOf = [&] {
      auto o = std::make_unique<CaptureOverlay>(capture, QVector<QRectF>{}, rec.callbacks());
      o->resize(size);
      return o;
    };
    // The red fill exposes any pixel the overlay fails to paint. Both results are converted to one
    // format because the targets differ in theirs.
    const auto render = [&](CaptureOverlay& o, QImage::Format format) {
      QImage target(size, format);
      target.fill(Qt::red);
      o.render(&target);
      return target.convertToFormat(QImage::Format_RGB32);
    };
    auto plain = overlayOf(), fast = overlayOf();
    QImage store;
    fast->prepareFirstFrame(store);
    // Preparation only takes place when the capture has to be scaled: false at 1602 x 900, true at
    // 801 x 450.
    EXPECT_EQ(fast->firstFramePrepared(), size != capture.size());
    const QImage want = render(*plain, QImage::Format_ARGB32);
    const QImage got = render(*fast, QImage::Format_RGB32);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got.pixelColor(size.width() - 1, 0), QColor(Qt::black));  // the uncovered corner
    // A part of the frame, drawn into a target at an offset.
    QImage part(400, 300, QImage::Format_RGB32);
    part.fill(Qt::red);
    // The region's top-left corner (100, 100) lands at (50, 20) in the target, and pixels outside
    // the copied area must stay red.
    fast->render(&part, QPoint(50, 20), QRegion(100, 100, 200, 150));
    EXPECT_EQ(part.copy(50, 20, 200, 150), want.copy(100, 100, 200, 150));
    EXPECT_EQ(part.pixelColor(10, 10), QColor(Qt::red));
    if (!fast->firstFramePrepared()) continue;
    // The prepared memory serves the next overlay once this one is gone.
    const uchar* bits = store.constBits();
    // The assignment builds the new overlay first and then destroys the old one, so the store is
    // free again by the time it is prepared below. An unchanged address proves that no new buffer
    // was allocated.
    fast = overlayOf();
    fast->prepareFirstFrame(store);
    EXPECT_EQ(store.constBits(), bits);
  }
}

// Preparation happens before any window is hovered, so the highlight has to appear in a frame
// painted after it.
TEST_F(OverlayFixture, APreparedOverlayStillPaintsTheFramedWindow) {
  QImage store;
  overlay->prepareFirstFrame(store);
  QTest::mouseMove(overlay.get(), QPoint(300, 300));
  const QImage shot = overlay->grab().toImage();
  EXPECT_EQ(shot.pixelColor(500, 400), QColor(0xFA, 0xFA, 0xFA));  // the window itself
  EXPECT_NEAR(shot.pixelColor(1000, 400).red(), 0x33 * 115 / 255, 2);  // dimmed around it
  EXPECT_EQ(shot.pixelColor(200, 300), QColor(0x3B, 0x6E, 0xE8));
}
