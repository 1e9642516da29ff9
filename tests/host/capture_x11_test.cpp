// Screenshots of a real X server: a private Xvfb of 7680x2160 split into two 4K
// monitors by `xrandr --setmonitor`, its root window tiled with a known pattern. The
// capture session over the host's monitor cache and X11 grabber hands over a canvas
// that equals the pattern pixel for pixel: as a frame in shared memory (also after the
// canvas size changed and the kept segment was made anew), block by block through the
// grabber's own segment, and over the socket.
//
// The test starts its own server (-displayfd) so that its monitors reach no other
// test's display, and runs the toolkit on it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/clock.h"
#include "common/shared_frame.h"
#include "host/capture/capture_canvas.h"
#include "host/capture/capture_session.h"
#include "host/platform/display_info.h"
#include "host/platform/linux/x11_connection.h"
#include "host/platform/linux/x11_screen_grabber.h"
#include "support/private_xvfb.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

constexpr int kTile = 128;

// The pattern's pixel at a screen point, as B, G, R.
void patternAt(int x, int y, uint8_t* bgr) {
  const int tx = x % kTile, ty = y % kTile;
  bgr[0] = uint8_t(tx * 2);
  bgr[1] = uint8_t(ty * 2 + 1);
  bgr[2] = uint8_t((tx ^ ty) + 3);
}

int run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

// Tiles the root window's background with the pattern.
void paintRootPattern() {
  const platform::x11::Display d = platform::x11::display();
  xcb_connection_t* c = d.connection;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, pixmap, d.root, kTile, kTile);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  std::vector<uint8_t> data(size_t(kTile) * kTile * 4);
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      uint8_t* p = &data[(size_t(y) * kTile + x) * 4];
      patternAt(x, y, p);
      p[3] = 0;
    }
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kTile, kTile, 0, 0, 0, screen->root_depth,
                uint32_t(data.size()), data.data());
  xcb_change_window_attributes(c, d.root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, d.root, 0, 0, 0, 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class CaptureX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(run("xrandr", {"--setmonitor", "A", "3840/600x2160/340+0+0", "screen"}), 0);
    ASSERT_EQ(run("xrandr", {"--setmonitor", "B", "3840/600x2160/340+3840+0", "none"}), 0);
    paintRootPattern();
    platform::DisplayInfoCache::Instance().Invalidate();
  }

  static void expectPattern(const capture::CaptureFrame& f) {
    ASSERT_EQ(f.width, 7680);
    ASSERT_EQ(f.height, 2160);
    expectPattern(f.bytes.data(), {0, 0, f.width, f.height});
  }

  // `pixels` (rows of the rectangle's width) show the pattern of screen rectangle `r`.
  static void expectPattern(const uint8_t* pixels, platform::PixelRect r) {
    const int w = r.right - r.left;
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
        uint8_t want[3];
        patternAt(r.left + x, r.top + y, want);
        ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2] && p[3] == 255)
            << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
            << int(p[3]);
      }
  }
};

}  // namespace

TEST_F(CaptureX11, TheRootPatternArrivesPixelForPixel) {
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::createScreenGrabber();
  ASSERT_TRUE(grabber);
  EXPECT_TRUE(static_cast<platform::X11ScreenGrabber*>(grabber.get())->usesSharedMemory());
  EncodableMap sent;
  platform::PixelRect virt = platform::DisplayInfoCache::Instance().VirtualScreenRect();
  std::vector<platform::MonitorRecord> monitors = platform::DisplayInfoCache::Instance().GetMonitors(true);
  capture::CaptureSession session(vorlenta::Clock::system(),
                                  {[] { return true; }, [&] { return virt; }, [&] { return monitors; },
                                   [&] { return grabber.get(); },
                                   [&](EncodableMap&& args) {
                                     sent = std::move(args);
                                     return true;
                                   },
                                   {}, true});
  const auto expectSent = [&](platform::PixelRect r) {
    ASSERT_EQ(sent.count(EncodableValue("bytes")), 0u);
    const vorlenta::SharedFrameHandle handle{sent.at(EncodableValue("shmId")).longValue(),
                                             sent.at(EncodableValue("shmToken")).longValue()};
    const int64_t w = sent.at(EncodableValue("width")).longValue(), h = sent.at(EncodableValue("height")).longValue();
    ASSERT_EQ(w, r.right - r.left);
    ASSERT_EQ(h, r.bottom - r.top);
    std::string error;
    auto view = vorlenta::SharedFrameView::attach(handle, w, h, &error);
    ASSERT_TRUE(view) << error;
    expectPattern(view->pixels(), r);
  };
  ASSERT_TRUE(session.BeginCapture());
  expectSent({0, 0, 7680, 2160});
  EXPECT_EQ(sent.at(EncodableValue("monitors")).getIf<engine::EncodableList>()->size(), 2u);
  // The next press reuses the segment; after the screen shrank to its right monitor it is
  // made anew (and attached anew by the server) at the new size.
  const int64_t firstId = sent.at(EncodableValue("shmId")).longValue();
  session.End();
  ASSERT_TRUE(session.BeginCapture());
  expectSent({0, 0, 7680, 2160});
  EXPECT_EQ(sent.at(EncodableValue("shmId")).longValue(), firstId);
  virt = {3840, 0, 7680, 2160};
  std::erase_if(monitors, [](const platform::MonitorRecord& m) { return m.rect.left == 0; });
  ASSERT_EQ(monitors.size(), 1u);
  session.End();
  ASSERT_TRUE(session.BeginCapture());
  expectSent(virt);
}

TEST_F(CaptureX11, GrabsOverTheSocketGiveTheSamePixels) {
  const platform::x11::Display d = platform::x11::display();
  platform::X11ScreenGrabber grabber(d.connection, d.root, false);
  EXPECT_FALSE(grabber.usesSharedMemory());
  const auto monitors = platform::DisplayInfoCache::Instance().GetMonitors(true);
  expectPattern(capture::composeCanvas({0, 0, 7680, 2160}, monitors, grabber, [](const std::string&) {}));
  // A block beyond the root window fails instead of reading anything.
  EXPECT_EQ(grabber.grab({7000, 0, 8000, 100}).data, nullptr);
}

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "7680x2160x24"); }
