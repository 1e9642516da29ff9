/*
 * Runs an AnnotateWindowApp against a host played by the test itself. Both ends live in one
 * process, joined by a messenger link: the test sends calls as the host, and the handler on the
 * host side records what the window sends and answers it. The checks then read the window's phase,
 * selection, page and picture, or the recorded calls. What the window does while it handles a call
 * can be read right after send returns, whereas a call made by the window arrives on a later turn
 * and has to be waited for.
 */
#include "app/modules/screenshot/window/annotate_window_app.h"

#include "common/channels/annotate.h"
#include "common/shared_frame.h"
#include "engine/method_channel.h"

#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace app::screenshot;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::annotate;

namespace {

// Members are destroyed in reverse order, so app, declared last, goes first, while the link, the
// host and the view it was given still exist. Keep link above host too, since host is built from
// it.
struct HostFixture : ::testing::Test {
  engine::MessengerLink link;
  engine::MethodChannel host{link.hostSide(), wire::kChannel};
  // Kept in order of arrival and not cleared between the steps of a test, so a count covers
  // everything since SetUp.
  std::vector<std::pair<std::string, EncodableValue>> calls;
  // The handler reads both answers at the moment the window asks, so a test has to set them before
  // the call that leads to the question.
  EncodableValue windowsAnswer;
  EncodableValue fontsAnswer{EncodableList{}};
  QWidget view;
  std::unique_ptr<AnnotateWindowApp> app;

  void SetUp() override {
    // The recorder is installed before the window is created, so that no call from the window can
    // arrive unrecorded.
    host.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls.emplace_back(call.method, call.arguments);
      if (call.method == wire::kListWindows) r->success(windowsAnswer);
      else if (call.method == wire::kListSystemFonts) r->success(fontsAnswer);
      else r->success(EncodableValue(true));
    });
    app = std::make_unique<AnnotateWindowApp>(link.engineSide(), &view);
    // The same size as the 800 x 400 frames used below, so that one unit in the window is one
    // pixel of the picture.
    app->resize(800, 400);
    view.resize(800, 400);
  }
  int count(const std::string& method) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == method; }));
  }
  // Searches from the back and returns a pointer into calls, or null if the method was not called.
  // The next recorded call may move the vector's storage, so use the pointer before events run
  // again.
  const EncodableValue* last(const std::string& method) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == method) return &it->second;
    return nullptr;
  }
  // Sends a call as the host does and waits for its answer: the window answers each
  // call as it takes it, and the answer comes back on a later turn, after the handling.
  void send(const char* method, EncodableValue args = EncodableValue()) {
    // Shared with the callbacks instead of captured by reference, because they may outlive this
    // function if the wait times out. Success, error and not-implemented all count as an answer,
    // so send does not tell whether the call was accepted; the tests check its effects.
    auto answered = std::make_shared<bool>(false);
    host.invokeMethod(method, std::move(args),
                      std::make_unique<engine::CallbackMethodResult>(
                          [answered](const EncodableValue*) { *answered = true; },
                          [answered](const std::string&, const std::string&, const EncodableValue*) { *answered = true; },
                          [answered] { *answered = true; }));
    EXPECT_TRUE(testutil::waitUntil([&] { return *answered; })) << method << " was never answered";
  }
  // The byte count is given apart from the size so that a test can make them disagree; a full
  // frame takes w * h * 4. The fill of 0xFF makes opaque white.
  static EncodableValue frame(int64_t w, int64_t h, std::size_t bytes, int64_t left = 0, int64_t top = 0) {
    EncodableMap m;
    m.emplace(EncodableValue(wire::kBytes), EncodableValue(std::vector<uint8_t>(bytes, 0xFF)));
    m.emplace(EncodableValue(wire::kWidth), EncodableValue(w));
    m.emplace(EncodableValue(wire::kHeight), EncodableValue(h));
    m.emplace(EncodableValue(wire::kVirtLeft), EncodableValue(left));
    m.emplace(EncodableValue(wire::kVirtTop), EncodableValue(top));
    return EncodableValue(std::move(m));
  }
  // Encodes a red picture as PNG in memory. selW serves as the height too, so a selection is
  // always square, and no position is sent.
  static EncodableValue openArgs(QSize size, bool warmup, double selW = 0, const char* mode = "normal") {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(img);
    EncodableMap m;
    m.emplace(EncodableValue(wire::kPng), EncodableValue(std::vector<uint8_t>(png.begin(), png.end())));
    m.emplace(EncodableValue(wire::kWarmup), EncodableValue(warmup));
    m.emplace(EncodableValue(wire::kMode), EncodableValue(mode));
    m.emplace(EncodableValue(wire::kSelW), EncodableValue(selW));
    m.emplace(EncodableValue(wire::kSelH), EncodableValue(selW));
    return EncodableValue(std::move(m));
  }
};

}  // namespace

TEST_F(HostFixture, ShowCaptureRefusesBadFrames) {
  // A width of 0 calls for 0 bytes, so the length agrees with the size and only the empty size
  // itself can be the ground for refusal.
  send(wire::kShowCapture, frame(0, 10, 0));
  send(wire::kShowCapture, frame(10, 10, 399));  // one byte short
  EncodableMap noBytes;
  noBytes.emplace(EncodableValue(wire::kWidth), EncodableValue(int64_t(2)));
  noBytes.emplace(EncodableValue(wire::kHeight), EncodableValue(int64_t(2)));
  send(wire::kShowCapture, EncodableValue(noBytes));
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::waiting);
  EXPECT_EQ(count(wire::kListWindows), 0);
}

TEST_F(HostFixture, ShowCaptureShowsTheOverlayWithShiftedWindows) {
  EncodableMap answer;
  // The entries are left, top, right, bottom in desktop coordinates. With the frame's left edge at
  // -100, the first becomes x = -100 + 100 = 0 and width = 300 + 100 = 400, with y 50 and height
  // 200. The string and the one-number list are skipped without spoiling the good entry.
  answer.emplace(EncodableValue(wire::kWindows),
                 EncodableValue(EncodableList{EncodableValue(EncodableList{int64_t(-100), int64_t(50), int64_t(300), int64_t(250)}),
                                              EncodableValue("bad"), EncodableValue(EncodableList{int64_t(1)})}));
  windowsAnswer = EncodableValue(answer);
  send(wire::kShowCapture, frame(800, 400, 800 * 400 * 4, -100, 0));
  EXPECT_SOON_EQ(count(wire::kOverlayReady), 1);
  ASSERT_EQ(app->phase(), AnnotateWindowApp::Phase::overlay);
  ASSERT_EQ(app->windowRects().size(), 1);
  EXPECT_EQ(app->windowRects()[0], QRectF(0, 50, 400, 200));
  // a selection opens the page
  app->onSelected(QRectF(10.4, 20.6, 100.2, 50.5));
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::annotate);
  // The edges are rounded, not the sizes: right is 10.4 + 100.2 = 110.6, so 111, and 111 - 10
  // gives 101; bottom is 20.6 + 50.5 = 71.1, so 71, and 71 - 21 gives 50. Rounding the sizes alone
  // would give 100 x 51.
  EXPECT_EQ(app->selectionRect(), QRectF(10, 21, 101, 50));
  EXPECT_SOON_EQ(count(wire::kAnnotateReady), 1);
  // Esc on the page exits; the host then hides
  QTest::keyClick(app->page(), Qt::Key_Escape);
  EXPECT_SOON_EQ(count(wire::kExit), 1);
  send(wire::kHide);
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::waiting);
  EXPECT_TRUE(app->image().isNull());
}

TEST_F(HostFixture, ShowCaptureTakesAFrameFromSharedMemoryAsItIs) {
  const int w = 800, h = 400;
  auto segment = vorlenta::SharedFrameSegment::create(size_t(w) * h * 4);
  ASSERT_TRUE(segment);
  // Each pixel holds its own index in its first three bytes, so a shifted row or swapped channel
  // shows up in the comparison. The third byte is needed because the indexes run to 319999, beyond
  // the 65536 values of two bytes.
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = segment->pixels() + size_t(i) * 4;
    p[0] = uint8_t(i), p[1] = uint8_t(i >> 8), p[2] = uint8_t(i >> 16), p[3] = 255;
  }
  // There is no kBytes entry: id and token name the segment that holds the pixels.
  const auto args = [&](vorlenta::SharedFrameHandle handle) {
    EncodableMap m;
    m.emplace(EncodableValue(wire::kShmId), EncodableValue(handle.id));
    m.emplace(EncodableValue(wire::kShmToken), EncodableValue(handle.token));
    m.emplace(EncodableValue(wire::kWidth), EncodableValue(int64_t(w)));
    m.emplace(EncodableValue(wire::kHeight), EncodableValue(int64_t(h)));
    return EncodableValue(std::move(m));
  };
  const vorlenta::SharedFrameHandle handle = segment->publish(w, h);
  send(wire::kShowCapture, args(handle));
  EXPECT_SOON_EQ(count(wire::kOverlayReady), 1);
  ASSERT_EQ(app->phase(), AnnotateWindowApp::Phase::overlay);
  // Taken by reference because a QImage copy shares its pixel data and could keep the frame in use
  // past the hide below.
  const QImage& image = app->image();
  ASSERT_EQ(image.size(), QSize(w, h));
  // Rows without padding are what allows the whole frame to be compared with a single memcmp.
  ASSERT_EQ(image.bytesPerLine(), w * 4);
  EXPECT_EQ(std::memcmp(image.constBits(), segment->pixels(), size_t(w) * h * 4), 0);
  segment->pixels()[0] = 0x5A;  // the engine reads the same pages: nothing was copied
  EXPECT_EQ(image.constBits()[0], 0x5A);
  // Hidden, the engine lets go of the frame; the handle of a frame that was published
  // again since is refused.
  send(wire::kHide);
  EXPECT_SOON(!segment->inUse());
  segment->publish(w, h);
  // Noted before the stale handle is sent, because the first capture has already asked for the
  // window list and that request stays in the count.
  const int listed = count(wire::kListWindows);
  send(wire::kShowCapture, args(handle));
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::waiting);
  EXPECT_EQ(count(wire::kListWindows), listed);
}

TEST_F(HostFixture, EscapeOnTheOverlayCancels) {
  // windowsAnswer is left null here, so this also shows that the overlay comes up when the host
  // has no window list to give.
  send(wire::kShowCapture, frame(800, 400, 800 * 400 * 4));
  EXPECT_SOON(app->overlay());
  QTest::keyClick(app->overlay(), Qt::Key_Escape);
  EXPECT_SOON_EQ(count(wire::kCaptureCancelled), 1);
}

// A drag that covers no whole pixel in width or height selects nothing: the capture
// stays up, nothing goes to the host, and the next drag is pinned at its own size.
TEST_F(HostFixture, ADragWithoutAWholePixelKeepsTheCaptureAndTheNextIsPinned) {
  app->resize(800, 500);  // the picture is 800 x 400: a black band below it
  send(wire::kShowCapture, frame(800, 400, 800 * 400 * 4));
  EXPECT_SOON(app->overlay());
  CaptureOverlay* overlay = app->overlay();
  // The events go straight to the overlay and are handled before sendEvent returns, so the phase
  // can be checked right after a drag. As in Qt's own events, the move names no button but reports
  // the left one as held, and the release names the left one with none held.
  const auto drag = [&](QPoint a, QPoint b) {
    const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(p), overlay->mapToGlobal(QPointF(p)), button, buttons, {});
      QApplication::sendEvent(overlay, &e);
    };
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
  };
  // Everything recorded so far belongs to showing the capture; an equal size after the three drags
  // means that they sent nothing.
  const size_t sent = calls.size();
  struct Case {
    const char* what;
    QPoint from, to;
  } cases[] = {
      {"flat", {10, 10}, {60, 10}},
      {"upright", {10, 10}, {10, 60}},
      {"below the picture", {100, 420}, {300, 480}},
  };
  // The first drag has height 0 and the second width 0. The third is 200 x 60 but lies between y
  // 420 and 480, and nothing of it is left once it is cut to the picture, which ends at 400.
  for (const Case& c : cases) {
    drag(c.from, c.to);
    EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::overlay) << c.what;
    EXPECT_EQ(app->overlay(), overlay) << c.what;
  }
  EXPECT_EQ(calls.size(), sent);
  drag({10, 10}, {60, 40});
  ASSERT_EQ(app->phase(), AnnotateWindowApp::Phase::annotate);
  ASSERT_TRUE(app->page());
  app->page()->finish(AnnotationAction::paste);
  EXPECT_SOON_EQ(count(wire::kPaste), 1);
  const auto* pasted = last(wire::kPaste)->getIf<EncodableMap>();
  ASSERT_TRUE(pasted);
  // The size comes from the last drag alone: 60 - 10 = 50 wide and 40 - 10 = 30 high.
  EXPECT_EQ(engine::GetIntArg(pasted, wire::kW, 0), 50);
  EXPECT_EQ(engine::GetIntArg(pasted, wire::kH, 0), 30);
  EXPECT_FALSE(engine::GetBytesArg(pasted, wire::kBytes).empty());
}

TEST_F(HostFixture, QuickCopyOfAFrameStartingLeftOfTheImage) {
  send(wire::kShowCapture, frame(800, 400, 800 * 400 * 4));
  EXPECT_SOON(app->overlay());
  // Cut to the picture, the frame runs from 0 to 800, since its right edge at -8 + 900 = 892 lies
  // beyond it, and from 0 to -8 + 300 = 292. That is the 800 x 292 expected of the PNG.
  app->finishCapture(QRectF(-8, -8, 900, 300));
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::waiting);
  EXPECT_SOON_EQ(count(wire::kCopy), 1);
  // A quick copy also ends the capture on the host's side. This is read without a wait of its own,
  // so the cancel has to be there by the time the copy is seen.
  EXPECT_EQ(count(wire::kCaptureCancelled), 1);
  const auto* bytes = last(wire::kCopy)->getIf<std::vector<uint8_t>>();
  ASSERT_TRUE(bytes);
  QByteArray png(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
  QBuffer b(&png);
  EXPECT_EQ(QImageReader(&b, "png").read().size(), QSize(800, 292));
}

TEST_F(HostFixture, OpenReadyRules) {
  send(wire::kOpen, openArgs(QSize(40, 30), true));
  EXPECT_EQ(app->phase(), AnnotateWindowApp::Phase::annotate);
  EXPECT_EQ(app->selectionRect(), QRectF(0, 0, 40, 30));  // selW 0: the whole image
  // A call that must not come cannot be waited for, so it is given a fixed time in which to show
  // up.
  QTest::qWait(150);
  EXPECT_EQ(count(wire::kReady), 0);  // warm-up

  send(wire::kOpen, openArgs(QSize(40, 30), false, 10));
  EXPECT_SOON_EQ(count(wire::kReady), 1);
  QTest::qWait(150);
  EXPECT_EQ(count(wire::kReady), 1);  // once
  EXPECT_EQ(app->selectionRect(), QRectF(0, 0, 10, 10));

  // a hide right behind an open: no ready, waiting
  host.invokeMethod(wire::kOpen, openArgs(QSize(40, 30), false));
  // Sent without waiting for the answer to the open, because a wait between the two could let the
  // ready go out before the hide arrives.
  host.invokeMethod(wire::kHide);
  QTest::qWait(200);
  EXPECT_EQ(count(wire::kReady), 1);
  EXPECT_SOON_EQ(app->phase(), AnnotateWindowApp::Phase::waiting);
}

TEST_F(HostFixture, PinModeTakesToolbarActions) {
  send(wire::kOpen, openArgs(QSize(40, 30), false, 0, "pin"));
  ASSERT_TRUE(app->page());
  auto action = [](std::vector<std::pair<std::string, EncodableValue>> entries) {
    EncodableMap m;
    for (auto& [k, v] : entries) m.emplace(EncodableValue(k), v);
    return EncodableValue(std::move(m));
  };
  send(wire::kPinToolbarAction, action({{"action", EncodableValue("pickTool")}, {"tool", EncodableValue("pen")}}));
  EXPECT_EQ(app->page()->tool(), AnnotationTool::pen);
  // The state may be sent more than once, so the test asks for at least one and reads the latest.
  EXPECT_SOON(count(wire::kPinToolbarState) >= 1);
  const auto* state = last(wire::kPinToolbarState)->getIf<EncodableMap>();
  ASSERT_TRUE(state);
  EXPECT_EQ(engine::GetStringArg(state, "tool", ""), "pen");
  send(wire::kPinToolbarAction,
       action({{"action", EncodableValue("style")}, {"key", EncodableValue("penStroke")}, {"value", EncodableValue(5.0)}}));
  EXPECT_EQ(app->page()->style().penStroke, 5);
  // It names a tool other than the current one, so that acting on the tool entry alone would show
  // in the next check.
  send(wire::kPinToolbarAction, action({{"tool", EncodableValue("eraser")}}));  // no action name: ignored
  EXPECT_EQ(app->page()->tool(), AnnotationTool::pen);
  send(wire::kPinToolbarAction, action({{"action", EncodableValue("pinDone")}}));
  EXPECT_SOON_EQ(count(wire::kPinDone), 1);
  send(wire::kHide);
  send(wire::kPinToolbarAction, action({{"action", EncodableValue("copy")}}));  // no page: dropped
  QTest::qWait(50);
  EXPECT_EQ(count(wire::kCopy), 0);
}

// A backdrop that arrives while the pin is under edit is shown at once.
TEST_F(HostFixture, PinBackdropArrivingDuringTheEditIsShown) {
  send(wire::kOpen, openArgs(QSize(40, 30), false, 0, "pin"));
  ASSERT_TRUE(app->page());
  app->page()->resize(800, 400);
  const QImage before = app->page()->grab().toImage();
  // The picture is red, so grey here means that the probed pixel lies outside it, where the
  // backdrop will show.
  EXPECT_EQ(before.pixelColor(2, 2), QColor(0xE8, 0xE8, 0xE8));
  EncodableMap m;
  std::vector<uint8_t> blue(std::size_t(800) * 400 * 4);
  // The first byte of a pixel is blue and the fourth alpha; if red and blue were swapped on the
  // way, the probe would read red.
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 3] = 0xFF;  // BGRA
  m.emplace(EncodableValue(wire::kBytes), EncodableValue(std::move(blue)));
  m.emplace(EncodableValue(wire::kWidth), EncodableValue(int64_t(800)));
  m.emplace(EncodableValue(wire::kHeight), EncodableValue(int64_t(400)));
  send(wire::kPinBg, EncodableValue(std::move(m)));
  const QImage after = app->page()->grab().toImage();
  EXPECT_EQ(after.pixelColor(2, 2), QColor(Qt::blue));
}

// A backdrop whose pixels do not fill its size is refused with the reason; one
// without pixels or with a size of 0 is refused as bad arguments.
TEST_F(HostFixture, PinBackdropRefusalsAreLoggedWithTheirReason) {
  QTemporaryDir root;
  const QByteArray previous = qgetenv("VRLNT_DATA_DIR");
  // The window already exists at this point, so the test relies on the log's directory being
  // looked up after that.
  qputenv("VRLNT_DATA_DIR", root.path().toUtf8());
  struct Case {
    EncodableValue args;
    QByteArray line;
  } cases[] = {
      {frame(10, 10, 399), "[ANNOTATE] pinBg decode failed: "},  // one byte short
      {frame(0, 10, 0), "[ANNOTATE] pinBg bad args"},
      {EncodableValue(EncodableMap{{EncodableValue(wire::kWidth), EncodableValue(int64_t(2))},
                                   {EncodableValue(wire::kHeight), EncodableValue(int64_t(2))}}),
       "[ANNOTATE] pinBg bad args"},
  };
  for (const Case& c : cases) {
    send(wire::kPinBg, c.args);
    QFile log(root.filePath("vorlenta_debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // This local hides the fixture's last() within the loop. The log is trimmed first because the
    // newline at its end would otherwise make the last piece empty.
    const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last();
    EXPECT_TRUE(last.contains(c.line)) << last.toStdString();
  }
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing, so the earlier state is restored exactly.
  if (previous.isNull()) qunsetenv("VRLNT_DATA_DIR");
  else qputenv("VRLNT_DATA_DIR", previous);
}

// Pin edit mode gives the pin toolbar the installed fonts, not only "默认".
TEST_F(HostFixture, PinModeSendsTheSystemFontsToTheToolbar) {
  fontsAnswer = EncodableValue(EncodableList{EncodableValue("Noto Sans CJK SC"), EncodableValue("DejaVu Serif")});
  send(wire::kOpen, openArgs(QSize(40, 30), false, 0, "pin"));
  ASSERT_TRUE(app->page());
  const EncodableValue want(EncodableList{EncodableValue("Noto Sans CJK SC"), EncodableValue("DejaVu Serif")});
  // A state may go out before the host has answered with the fonts, so the wait looks at the
  // latest state until it carries the whole list in the host's order.
  EXPECT_SOON(last(wire::kPinToolbarState) && engine::FindArg(last(wire::kPinToolbarState)->getIf<EncodableMap>(),
                                                               "fonts") &&
              *engine::FindArg(last(wire::kPinToolbarState)->getIf<EncodableMap>(), "fonts") == want);
  send(wire::kHide);
}
