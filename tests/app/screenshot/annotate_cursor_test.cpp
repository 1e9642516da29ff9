// The annotate window's cursors between the app and the host's cursor handler, over the
// real channel: the page asks for a kind by hovering, the host shows it on its view
// (the page shows the view's cursor), the rotate cursor's picture goes to the host when
// the page starts, and the host's refusal of a picture is reported in the app's log.
#include "app/modules/screenshot/window/annotate_window_app.h"

#include "common/channels/annotate.h"
#include "common/channels/cursor.h"
#include "engine/method_channel.h"
#include "host/capture/annotate_cursor.h"
#include "host/host_test_util.h"
#include "host/native_log.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace app::screenshot;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::annotate;
namespace cursorWire = vorlenta::channels::cursor;

namespace {

using hosttest::ScopedEnv;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CursorRoundTrip : ::testing::Test {
  QTemporaryDir appData, hostData;
  ScopedEnv appRoot{"VRLNT_DATA_DIR", appData.path().toUtf8()};
  ScopedEnv hostRoot{"LOCALAPPDATA", hostData.path().toUtf8()};
  engine::MessengerLink link;
  engine::MethodChannel annotate{link.hostSide(), wire::kChannel};
  engine::MethodChannel cursorChannel{link.hostSide(), cursorWire::kChannel};
  QWidget view;  // the host's view: the engine's widgets are inside it
  host::capture::AnnotateCursors cursors{[this](const std::optional<QCursor>& cursor) {
    if (cursor) view.setCursor(*cursor);
    else view.unsetCursor();
  }};
  // What reaches the host's handler: the call as the app sent it, or changed by a test.
  std::function<void(engine::MethodCall&)> tamper;
  std::vector<std::string> kinds;
  std::unique_ptr<AnnotateWindowApp> app;

  void SetUp() override {
    annotate.setMethodCallHandler([](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == wire::kListSystemFonts) r->success(EncodableValue(engine::EncodableList{}));
      else r->success(EncodableValue(true));
    });
    cursorChannel.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      engine::MethodCall c = call;
      if (const auto* kind = c.arguments.getIf<std::string>(); kind && c.method == cursorWire::kSetResizeCursor)
        kinds.push_back(*kind);
      if (tamper) tamper(c);
      cursors.HandleCursorCall(c, std::move(r));
    });
    view.resize(800, 400);
  }

  // A capture of 800 × 400 with the selection (100, 100)-(500, 300), at scale 1.
  AnnotatePage* openPage() {
    app = std::make_unique<AnnotateWindowApp>(link.engineSide(), &view);
    app->resize(800, 400);
    view.show();
    QImage img(800, 400, QImage::Format_ARGB32);
    img.fill(QColor(0x90, 0xA4, 0xAE));
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(img);
    EncodableMap m{{EncodableValue(wire::kPng), EncodableValue(std::vector<uint8_t>(png.begin(), png.end()))},
                   {EncodableValue(wire::kSelLeft), EncodableValue(100.0)},
                   {EncodableValue(wire::kSelTop), EncodableValue(100.0)},
                   {EncodableValue(wire::kSelW), EncodableValue(400.0)},
                   {EncodableValue(wire::kSelH), EncodableValue(200.0)}};
    annotate.invokeMethod(wire::kOpen, EncodableValue(std::move(m)));
    // The page takes the picture and the selection on a later turn: hovers sent before
    // would meet no handle.
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return app->page() != nullptr && app->page()->selection() == QRectF(100, 100, 400, 200); }));
    return app->page();
  }
  void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons buttons = {}) {
    QMouseEvent e(type, QPointF(p), app->page()->mapToGlobal(QPointF(p)), button, buttons, {});
    QApplication::sendEvent(app->page(), &e);
  }
  void hover(QPoint p) { mouse(QEvent::MouseMove, p); }
  QByteArray appLog() const { return readFile(appData.filePath("vorlenta_debug.log")); }
  // The host's own log (under LOCALAPPDATA, set above).
  QByteArray hostLog() const { return readFile(host::nativeLogPath()); }
};

}  // namespace

// Hovering the selection's handles shows the host's resize cursors on the window;
// elsewhere, and after the pointer left, the window's default arrow.
TEST_F(CursorRoundTrip, HoverKindsReachTheHostAndItsCursorShowsOnThePage) {
  AnnotatePage* page = openPage();
  ASSERT_TRUE(page);
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
    const char* what;
  } cases[] = {
      {{100, 100}, Qt::SizeFDiagCursor, "top-left handle"},
      {{300, 100}, Qt::SizeVerCursor, "top middle handle"},
      {{500, 200}, Qt::SizeHorCursor, "right middle handle"},
      {{100, 300}, Qt::SizeBDiagCursor, "bottom-left handle"},
      {{507, 307}, Qt::SizeFDiagCursor, "within reach of the bottom-right handle"},
      {{508, 308}, Qt::ArrowCursor, "just out of reach of the bottom-right handle"},
      {{300, 200}, Qt::ArrowCursor, "inside the selection"},
      {{700, 50}, Qt::ArrowCursor, "outside the selection"},
  };
  for (const Case& c : cases) {
    hover(c.at);
    EXPECT_TRUE(testutil::waitUntil([&] { return page->cursor().shape() == c.shape; }))
        << c.what << ": shows " << page->cursor().shape();
    EXPECT_EQ(view.cursor().shape(), c.shape) << c.what;  // the host's choice, not the page's own
  }
  hover({100, 100});
  ASSERT_TRUE(testutil::waitUntil([&] { return page->cursor().shape() == Qt::SizeFDiagCursor; }));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(page, &leave);
  EXPECT_TRUE(testutil::waitUntil([&] { return page->cursor().shape() == Qt::ArrowCursor; }));
  // a kind goes to the host once, not again for each move over the same handle
  for (std::size_t i = 1; i < kinds.size(); ++i) EXPECT_NE(kinds[i], kinds[i - 1]);
}

// The page hands the host its rotate cursor when it starts; over the open text's
// knob the window then shows that picture.
TEST_F(CursorRoundTrip, TheRotateCursorIsThePagesPictureThroughTheHost) {
  AnnotatePage* page = openPage();
  ASSERT_TRUE(page);
  ASSERT_TRUE(testutil::waitUntil([&] { return appLog().contains("[CURSOR] setCursorBitmap ok"); }));
  EXPECT_TRUE(appLog().contains("[CURSOR] win raw bitmap = 2304B 24x24"));
  EXPECT_TRUE(hostLog().contains("[CURSOR] rotate bitmap cursor installed"));
  ASSERT_TRUE(cursors.hasRotateCursor());

  page->pickTool(AnnotationTool::text);
  mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, {});
  ASSERT_TRUE(page->textEditorOpen());
  // The knob sits above the new text's box: find it by the kind the page asks for.
  std::optional<QPoint> knob;
  for (int y = 150; y < 200 && !knob; y += 2)
    for (int x = 180; x < 260 && !knob; x += 2) {
      hover({x, y});
      if (page->nativeCursorKind() == QLatin1String("rotate")) knob = QPoint(x, y);
    }
  ASSERT_TRUE(knob) << "no knob above the text";
  // The text editor opened under the display's real pointer can send the page a leave
  // while the host's answer is on its way; the test's own pointer stays over the knob.
  ASSERT_TRUE(testutil::waitUntil([&] {
    hover(*knob);
    return page->cursor().shape() == Qt::BitmapCursor;
  }));
  const QCursor shown = page->cursor();
  EXPECT_EQ(shown.hotSpot(), QPoint(12, 12));
  const QImage picture = shown.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(picture.size(), QSize(24, 24));
  {
    // four times its size over a dark and a light ground, for people to look at
    QImage sheet(200, 100, QImage::Format_ARGB32);
    sheet.fill(QColor(0x26, 0x32, 0x38));
    QPainter p(&sheet);
    p.fillRect(100, 0, 100, 100, Qt::white);
    const QImage big = picture.scaled(96, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    p.drawImage(2, 2, big);
    p.drawImage(102, 2, big);
    p.end();
    testutil::saveScreenshot("screenshot_annotate_rotate_cursor_x4", QPixmap::fromImage(sheet));
  }
  // the dark glyph with a white halo around it, on a transparent ground
  int dark = 0, halo = 0, clear = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.alpha() > 200 && c.red() < 0x90) ++dark;
      else if (c.alpha() > 100 && c.red() > 0xE0) ++halo;
      else if (c.alpha() == 0) ++clear;
    }
  EXPECT_GT(dark, 10);
  EXPECT_GT(halo, 10);
  EXPECT_GT(clear, 50);
  // away from the knob (over the canvas) the window's default comes back
  hover({700, 350});
  EXPECT_TRUE(testutil::waitUntil([&] { return page->cursor().shape() == Qt::ArrowCursor; }));
}

// A picture the host refuses is reported in the app's log with the host's error, and
// "rotate" then shows the host's stand-in; a host without the channel is reported too.
TEST_F(CursorRoundTrip, ARefusedPictureIsReportedAndRotateFallsBack) {
  struct Case {
    std::function<void(engine::MethodCall&)> tamper;
    bool handled;
    const char* line;
  } cases[] = {
      {[](engine::MethodCall& c) {
         if (auto* m = c.arguments.getIf<EncodableMap>()) (*m)[EncodableValue(cursorWire::kHotspotX)] = EncodableValue(24);
       },
       true, "[CURSOR] setCursorBitmap failed: cursor_bitmap: create cursor failed"},
      {[](engine::MethodCall& c) {
         if (auto* m = c.arguments.getIf<EncodableMap>()) (*m)[EncodableValue(cursorWire::kWidth)] = EncodableValue(25);
       },
       true, "[CURSOR] setCursorBitmap failed: cursor_bitmap: create cursor failed"},
      {nullptr, false, "[CURSOR] setCursorBitmap failed: not implemented"},
  };
  for (const Case& c : cases) {
    QFile::remove(appData.filePath("vorlenta_debug.log"));
    tamper = c.tamper;
    if (!c.handled) cursorChannel.setMethodCallHandler(nullptr);
    app.reset();
    AnnotatePage* page = openPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(testutil::waitUntil([&] { return appLog().contains(c.line); })) << c.line << "\n"
                                                                                   << appLog().toStdString();
    EXPECT_FALSE(appLog().contains("[CURSOR] setCursorBitmap ok"));
    EXPECT_FALSE(cursors.hasRotateCursor());
    if (c.handled) {
      EXPECT_TRUE(hostLog().contains("[CURSOR] rotate bitmap cursor FAILED"));
    }
  }
  // without a picture the host's stand-in shows for "rotate"
  engine::MethodChannel probe(link.engineSide(), cursorWire::kChannel);
  cursorChannel.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    cursors.HandleCursorCall(call, std::move(r));
  });
  probe.invokeMethod(cursorWire::kSetResizeCursor, EncodableValue(cursorWire::kRotate));
  EXPECT_TRUE(testutil::waitUntil([&] { return view.cursor().shape() == Qt::SizeAllCursor; }));
}

// The handles' cursors are for the selection tool only; the brush tools hide the
// pointer under their ring; a resize from a handle ends on the default cursor.
TEST_F(CursorRoundTrip, ToolsAndDragsChangeTheCursor) {
  AnnotatePage* page = openPage();
  ASSERT_TRUE(page);
  const auto shows = [&](Qt::CursorShape shape) {
    return testutil::waitUntil([&] { return page->cursor().shape() == shape; });
  };
  hover({100, 100});
  EXPECT_TRUE(shows(Qt::SizeFDiagCursor));
  page->pickTool(AnnotationTool::shape);
  EXPECT_TRUE(shows(Qt::ArrowCursor)) << "a drawing tool over a handle";
  page->style().eraserBox = false;
  page->pickTool(AnnotationTool::eraser);
  EXPECT_TRUE(shows(Qt::BlankCursor)) << "the point eraser";
  page->pickTool(AnnotationTool::eraser);  // back to the selection tool
  // The pointer of this test is its own events: a tool bar rebuilt under the display's
  // real pointer can send the page a leave; the pointer comes back over the handle.
  hover({100, 100});
  EXPECT_TRUE(shows(Qt::SizeFDiagCursor));
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {80, 90}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {60, 80}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(shows(Qt::SizeFDiagCursor)) << "while resizing";
  mouse(QEvent::MouseButtonRelease, {60, 80}, Qt::LeftButton, {});
  EXPECT_EQ(page->selection(), QRectF(QPointF(60, 80), QPointF(500, 300)));
  EXPECT_TRUE(shows(Qt::ArrowCursor)) << "after the resize";
}
