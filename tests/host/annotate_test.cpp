// The annotate engine's channels without a window: the handler's gate and what each
// method does to the host, the cursor kinds and bitmap checks, the font list, and the
// rules of the pickable window list and the window at a point.
#include <gtest/gtest.h>

#include <QStringList>

#include "host/capture/annotate_channel.h"
#include "host/capture/annotate_cursor.h"
#include "host/capture/window_list.h"
#include "support/recording_result.h"

using namespace host::capture;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using host::platform::MonitorRecord;
using host::platform::PixelRect;
using host::platform::StackedWindow;
using host::platform::WindowRole;

namespace {

using testutil::Answer;
using testutil::RecordingResult;

// Stands in for the host and logs each effect by name, in order, so a test compares the whole
// sequence and not just whether a call happened. ListWindows, ListSystemFonts and BootstrapInit
// log nothing: the first two are seen through the value they hand back to the channel.
class FakeHost : public AnnotateActions {
 public:
  void OnReady() override { calls.push_back("ready"); }
  void RelayPinToolbarState(const EncodableMap&) override { calls.push_back("relay"); }
  void ShowOverlay() override { calls.push_back("show"); }
  void Hide() override { calls.push_back("hide"); }
  void PinCancel() override { calls.push_back("pinCancel"); }
  void PinDone(const std::vector<uint8_t>&) override { calls.push_back("pinDone"); }
  // The call is logged before `ok` is returned, so a failed copy still leaves "copy" in the log;
  // what must then be missing is the "hide" after it. SaveAs works the same way.
  bool CopyPng(const std::vector<uint8_t>&) override {
    calls.push_back("copy");
    return ok;
  }
  bool SaveAs(const std::vector<uint8_t>&) override {
    calls.push_back("save");
    return ok;
  }
  // The size goes into the log entry, so a case can check the numbers that arrive: w and h of 0
  // give "paste 0x0".
  void Paste(const std::vector<uint8_t>&, int w, int h) override {
    calls.push_back("paste " + std::to_string(w) + "x" + std::to_string(h));
  }
  // A fixed string, so that the answer can be told from the plain false that many other methods
  // give.
  EncodableValue ListWindows() override { return EncodableValue("windows"); }
  // Logs the point because the answer is the same for every point; a call with x = 5 and no y has
  // to show up as "at 5,0".
  EncodableValue WindowAtPoint(int x, int y) override {
    calls.push_back("at " + std::to_string(x) + "," + std::to_string(y));
    return EncodableValue(false);
  }
  std::vector<std::string> ListSystemFonts() override { return {"A", "B"}; }
  EncodableMap BootstrapInit() override { return {}; }

  std::vector<std::string> calls;
  // What both CopyPng and SaveAs report; each case sets it before the call.
  bool ok = true;
};

// Two bytes are enough: the cases expect the gate to ask for a byte list, not for a picture that
// decodes.
const EncodableValue kPng{std::vector<uint8_t>{0x89, 'P'}};

// Builds a method's argument map with string keys. A key that is not listed is absent from the
// map, not null, which is how the cases leave out y or the picture's bytes.
EncodableValue argsMap(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap m;
  for (const auto& [k, v] : items) m.emplace(EncodableValue(k), v);
  return EncodableValue(std::move(m));
}

}  // namespace

// Each case sends one method through HandleAnnotateCall and checks the answer and the host's log
// together. The two "unknown" cases fix the order of the checks: without bytes the answer is the
// bad_args error, and only with bytes does the name count and give NotImplemented. A new method
// without bytes therefore has to be handled ahead of the gate.
TEST(AnnotateChannel, TheGateAndTheEffectOfEachMethod) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* method;
    EncodableValue arg;
    bool clipboardOrSaveOk;
    Answer::Kind kind;
    EncodableValue value;  // for Success
    // The exact log, order included: pinCancel must come before hide. An empty list means the host
    // was not acted on, as when pinToolbarState gets something other than a map.
    Calls calls;
  } cases[] = {
      {"ready", {}, true, Answer::Success, EncodableValue(false), {"ready"}},
      {"pinToolbarState", argsMap({}), true, Answer::Success, EncodableValue(false), {"relay"}},
      {"pinToolbarState", EncodableValue(1), true, Answer::Success, EncodableValue(false), {}},
      {"overlayReady", {}, true, Answer::Success, EncodableValue(false), {"show"}},
      {"annotateReady", {}, true, Answer::Success, EncodableValue(false), {}},
      {"captureCancelled", {}, true, Answer::Success, EncodableValue(false), {"hide"}},
      {"listWindows", {}, true, Answer::Success, EncodableValue("windows"), {}},
      {"getWindowAtPoint", argsMap({{"x", EncodableValue(int64_t(5))}}), true, Answer::Success, EncodableValue(false),
       {"at 5,0"}},
      {"pinCancel", {}, true, Answer::Success, EncodableValue(false), {"pinCancel", "hide"}},
      {"exit", {}, true, Answer::Success, EncodableValue(false), {"hide"}},
      {"saveDone", {}, true, Answer::Success, EncodableValue(false), {"hide"}},
      {"listSystemFonts", {}, true, Answer::Success, EncodableValue(EncodableList{EncodableValue("A"), EncodableValue("B")}),
       {}},
      {"pinDone", kPng, true, Answer::Success, EncodableValue(true), {"pinDone", "hide"}},
      {"copy", kPng, true, Answer::Success, EncodableValue(true), {"copy", "hide"}},
      {"copy", kPng, false, Answer::Success, EncodableValue(false), {"copy"}},  // the picture stays on screen
      {"save", kPng, true, Answer::Success, EncodableValue(true), {"save", "hide"}},
      {"save", kPng, false, Answer::Success, EncodableValue(false), {"save"}},
      {"paste", argsMap({{"bytes", kPng}, {"w", EncodableValue(0)}, {"h", EncodableValue(0)}}), true, Answer::Success,
       EncodableValue(true), {"paste 0x0", "hide"}},
      {"paste", kPng, true, Answer::Success, EncodableValue(true), {"hide"}},  // not a map: nothing pasted
      {"paste", argsMap({}), true, Answer::Success, EncodableValue(true), {"hide"}},
      // The gate: a byte list is required.
      {"copy", argsMap({{"bytes", kPng}}), true, Answer::Error, {}, {}},
      {"save", {}, true, Answer::Error, {}, {}},
      {"pinDone", {}, true, Answer::Error, {}, {}},
      {"unknown", {}, true, Answer::Error, {}, {}},
      {"unknown", kPng, true, Answer::NotImplemented, {}, {}},
  };
  for (const Case& c : cases) {
    // A new host for each case, since the log only grows and would carry over into the next
    // comparison.
    FakeHost host;
    host.ok = c.clipboardOrSaveOk;
    Answer a;
    // The result writes into `a`, which is read straight after the call, so the handler has to
    // answer before it returns.
    HandleAnnotateCall(host, engine::MethodCall{c.method, c.arg}, std::make_unique<RecordingResult>(&a));
    const std::string label = std::string(c.method) + " " + engine::debugString(c.arg);
    EXPECT_EQ(a.kind, c.kind) << label;
    if (c.kind == Answer::Success) EXPECT_EQ(a.value, c.value) << label;
    // Every refusal carries the same code and text, whichever method was called, so one check
    // serves all error cases.
    if (c.kind == Answer::Error) {
      EXPECT_EQ(a.code, "bad_args") << label;
      EXPECT_EQ(a.message, "png bytes required") << label;
    }
    EXPECT_EQ(host.calls, c.calls) << label;
  }
}

// Of eight names five remain: the empty one, the one starting with @ and the second "Noto Sans"
// go. Case makes a different family, and byte order puts Z (0x5A) before n (0x6E), with the
// Chinese name last because its UTF-8 bytes are above ASCII.
TEST(AnnotateFonts, EachFamilyOnceWithoutVerticalVariantsSortedByBytes) {
  EXPECT_EQ(fontFamilyList({"Noto Sans", "", "@Noto Sans CJK", "noto sans", "Noto Sans", "文泉驿", "Noto", "Zed"}),
            (std::vector<std::string>{"Noto", "Noto Sans", "Zed", "noto sans", "文泉驿"}));
}

TEST(AnnotateCursor, KindsPickTheirShapeAndDefaultClearsTheWindowsCursor) {
  struct Case {
    const char* kind;
    Qt::CursorShape shape;
    // Whether a cursor stays set on the window. "default" and the empty kind clear it, while a
    // kind nobody knows, such as "spin", sets an arrow of its own.
    bool keep;
  } cases[] = {
      {"tl", Qt::SizeFDiagCursor, true}, {"br", Qt::SizeFDiagCursor, true}, {"tr", Qt::SizeBDiagCursor, true},
      {"bl", Qt::SizeBDiagCursor, true}, {"lr", Qt::SizeHorCursor, true},   {"ud", Qt::SizeVerCursor, true},
      {"pointer", Qt::PointingHandCursor, true}, {"move", Qt::SizeAllCursor, true}, {"text", Qt::IBeamCursor, true},
      {"rotate", Qt::SizeAllCursor, true},  // no bitmap yet: the move arrow
      {"default", Qt::ArrowCursor, false},  {"", Qt::ArrowCursor, false},   {"spin", Qt::ArrowCursor, true},
  };
  for (const Case& c : cases) {
    // Starts with a cursor set, so the clearing cases pass only if the callback really runs and
    // hands over none.
    std::optional<QCursor> shown = QCursor(Qt::WaitCursor);
    AnnotateCursors cursors([&](const std::optional<QCursor>& cur) { shown = cur; });
    Answer a;
    cursors.HandleCursorCall(engine::MethodCall{"setResizeCursor", EncodableValue(c.kind)},
                             std::make_unique<RecordingResult>(&a));
    EXPECT_EQ(a.kind, Answer::Success) << c.kind;
    EXPECT_TRUE(a.value.isNull()) << c.kind;
    EXPECT_EQ(cursors.current().has_value(), c.keep) << c.kind;
    EXPECT_EQ(shown.has_value(), c.keep) << c.kind;
    // The shape can be read only when a cursor is kept; for the clearing cases the arrow in the
    // table is not compared.
    if (c.keep) EXPECT_EQ(cursors.current()->shape(), c.shape) << c.kind;
  }
}

TEST(AnnotateCursor, BitmapsAreCheckedAgainstTheirSizeAndReplaceTheShownRotateCursor) {
  std::optional<QCursor> shown;
  // Counts the callback's runs, to show later that a new bitmap is applied by itself, without
  // another setResizeCursor.
  int applied = 0;
  AnnotateCursors cursors([&](const std::optional<QCursor>& cur) {
    shown = cur;
    ++applied;
  });
  // Sends one bitmap of `bytes` equal bytes. Width and height come as EncodableValue rather than
  // int so that a case can choose the integer type, as the 64-bit one does.
  const auto bitmap = [&](size_t bytes, EncodableValue w, EncodableValue h, int hotX = 16, int hotY = 16) {
    Answer a;
    cursors.HandleCursorCall(
        engine::MethodCall{"setCursorBitmap", argsMap({{"bytes", EncodableValue(std::vector<uint8_t>(bytes, 0x80))},
                                                   {"width", w},
                                                   {"height", h},
                                                   {"hotspotX", EncodableValue(hotX)},
                                                   {"hotspotY", EncodableValue(hotY)}})},
        std::make_unique<RecordingResult>(&a));
    return a;
  };
  struct Case {
    size_t bytes;
    EncodableValue w, h;
    // The good size is width × height × 4: 32 × 32 × 4 = 4096, so 4095 is one byte short. The -4
    // by -4 case also multiplies out to its 64 bytes, so the byte count alone would not refuse it.
    bool ok;
    int hotX = 16, hotY = 16;
  } cases[] = {
      {4095, EncodableValue(32), EncodableValue(32), false},
      {4096, EncodableValue(32), EncodableValue(32), true},
      {4096, EncodableValue(int64_t(32)), EncodableValue(32), false},  // 64-bit: counts as 0
      {4096, EncodableValue(0), EncodableValue(32), false},
      {64, EncodableValue(-4), EncodableValue(-4), false},
      {64, EncodableValue(0x40000001), EncodableValue(4), false},  // × 4 wraps in 32 bits
      {300 * 300 * 4, EncodableValue(300), EncodableValue(300), false},  // above the side cap
      // the hot spot must be one of the bitmap's pixels
      {4096, EncodableValue(32), EncodableValue(32), true, 0, 0},
      {4096, EncodableValue(32), EncodableValue(32), true, 31, 31},
      {4096, EncodableValue(32), EncodableValue(32), false, 32, 0},
      {4096, EncodableValue(32), EncodableValue(32), false, 0, 32},
      {4096, EncodableValue(32), EncodableValue(32), false, -1, 4},
      {4096, EncodableValue(32), EncodableValue(32), false, 4, -1},
  };
  // All cases go through the same `cursors`, so their order matters: the last accepted one has its
  // hot spot at 31,31 and the four after it are refused, which the check further down relies on.
  for (const Case& c : cases) {
    const Answer a = bitmap(c.bytes, c.w, c.h, c.hotX, c.hotY);
    const std::string what = std::to_string(c.bytes) + " bytes, hot spot " + std::to_string(c.hotX) + "," +
                             std::to_string(c.hotY);
    EXPECT_EQ(a.kind, c.ok ? Answer::Success : Answer::Error) << what;
    if (!c.ok) EXPECT_EQ(a.code, "cursor_bitmap") << what;
    if (!c.ok) EXPECT_EQ(a.message, "create cursor failed") << what;
  }
  // The right number of bytes, but sent bare instead of inside a map: refused like a bad bitmap.
  Answer noMap;
  cursors.HandleCursorCall(engine::MethodCall{"setCursorBitmap", EncodableValue(std::vector<uint8_t>(4096))},
                           std::make_unique<RecordingResult>(&noMap));
  EXPECT_EQ(noMap.code, "cursor_bitmap");

  ASSERT_TRUE(cursors.hasRotateCursor());
  Answer a;
  cursors.HandleCursorCall(engine::MethodCall{"setResizeCursor", EncodableValue("rotate")},
                           std::make_unique<RecordingResult>(&a));
  ASSERT_TRUE(shown);
  // BitmapCursor shows that the stored bitmap is used; without one, "rotate" gives SizeAllCursor.
  EXPECT_EQ(shown->shape(), Qt::BitmapCursor);
  EXPECT_EQ(shown->hotSpot(), QPoint(31, 31));  // the last good bitmap: the refused ones replaced nothing
  // Taken while the rotate cursor is showing, which is the state in which a new bitmap has to
  // reach the window at once.
  const int before = applied;
  EXPECT_EQ(bitmap(16 * 16 * 4, EncodableValue(16), EncodableValue(16), 8, 8).kind, Answer::Success);
  EXPECT_EQ(applied, before + 1);  // the new bitmap is shown at once
  EXPECT_EQ(shown->pixmap().size(), QSize(16, 16));
  EXPECT_EQ(shown->hotSpot(), QPoint(8, 8));
  // Drops the cursor that is set but not the stored bitmap, so a later "rotate" need not have it
  // sent again.
  cursors.ClearCurrent();
  EXPECT_FALSE(cursors.current());
  EXPECT_TRUE(cursors.hasRotateCursor());  // survives the hide
}

namespace {

// A window that passes every filter; a test then changes a single flag, so that each window left
// out is left out for one reason. Rects are left, top, right, bottom.
StackedWindow win(uint64_t id, PixelRect r, WindowRole role = WindowRole::Normal) {
  StackedWindow w;
  w.id = id;
  w.rect = r;
  w.rectKnown = true;
  w.visible = true;
  w.role = role;
  return w;
}

}  // namespace

TEST(AnnotateWindowList, TaskbarsThenWindowsTopFirstThenWorkAreas) {
  // Each monitor has its full rect and then its work area: the first loses 40 rows at the bottom
  // to the dock. The third has empty rects and must add no work area.
  const std::vector<MonitorRecord> monitors{{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                                            {2, {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 96, false},
                                            {3, {0, 0, 0, 0}, {0, 0, 0, 0}, 96, false}};
  // On top and as large as both screens: if the program's own window were not skipped, it would
  // win at every point asked below.
  StackedWindow own = win(1, {0, 0, 3200, 1080});
  own.own = true;
  StackedWindow minimized = win(4, {10, 10, 200, 200});
  minimized.minimized = true;
  StackedWindow hidden = win(5, {10, 10, 200, 200});
  hidden.visible = false;
  StackedWindow elsewhere = win(6, {10, 10, 200, 200});
  elsewhere.otherDesktop = true;
  StackedWindow unknown = win(7, {10, 10, 200, 200});
  unknown.rectKnown = false;
  // Top window first. Of the ten, four count as windows: 2, 3, 9 and 10. Window 8 is only 51 - 50
  // = 1 pixel wide.
  const std::vector<StackedWindow> stack{own,
                                         win(2, {100, 100, 500, 400}),
                                         win(3, {0, 1040, 1920, 1080}, WindowRole::Dock),
                                         minimized, hidden, elsewhere, unknown,
                                         win(8, {50, 50, 51, 300}),  // narrower than 2 pixels
                                         win(9, {2000, 10, 2600, 500}, WindowRole::Tool),
                                         win(10, {0, 0, 3200, 1080}, WindowRole::Desktop)};
  // The two counts tell where the parts of the one list end: 1 taskbar, then 4 windows, and the
  // remaining 2 of its 7 rects are work areas.
  size_t trays = 0, windows = 0;
  const std::vector<PixelRect> rects = pickableRects(stack, monitors, &trays, &windows);
  EXPECT_EQ(trays, 1u);
  EXPECT_EQ(windows, 4u);
  // Repeats are kept: the dock stands once as a taskbar and again in its place among the windows,
  // and the first work area comes once for the desktop and once for its monitor.
  EXPECT_EQ(rects, (std::vector<PixelRect>{{0, 1040, 1920, 1080},
                                           {100, 100, 500, 400},
                                           {0, 1040, 1920, 1080},
                                           {2000, 10, 2600, 500},
                                           {0, 0, 1920, 1040},  // the desktop: the work area nearest to it
                                           {0, 0, 1920, 1040},
                                           {1920, 0, 3200, 1024}}));

  // At a point: tool windows are looked through, the top one wins.
  EXPECT_EQ(windowRectAt(stack, 2100, 20), (PixelRect{0, 0, 3200, 1080}));
  // The left and top edges belong to the window, so its very corner finds it.
  EXPECT_EQ(windowRectAt(stack, 100, 100), (PixelRect{100, 100, 500, 400}));
  // One step past the last column the desktop below answers, with its full rect and not the work
  // area that the list gives for it.
  EXPECT_EQ(windowRectAt(stack, 500, 100), (PixelRect{0, 0, 3200, 1080}));  // right edge excluded
  // Outside even the desktop there is no rect at all, so a caller has to check before using the
  // result.
  EXPECT_FALSE(windowRectAt(stack, 5000, 5000));
}
