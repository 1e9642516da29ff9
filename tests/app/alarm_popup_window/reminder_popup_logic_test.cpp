// The pop-up's reading of its start data, its countdown and its title-bar drag.
#include <gtest/gtest.h>

#include "app/modules/alarm/popup_window/reminder_popup_logic.h"

using namespace app::alarm;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Takes the map by value: a caller's named map is copied and stays usable, while a temporary is
// moved through.
EncodableValue payload(EncodableMap extra) { return EncodableValue(std::move(extra)); }

// Each duration defaults to offered: a missing value, a value that is not a map, and a map without
// that duration's key all leave it on. Keys may be text or integers. Once a key is present only
// the boolean true keeps the entry, so an integer 1 under key 5 drops 5 minutes, while 20, 30 and
// 60, which that map does not name, stay.
TEST(PopupContent, SnoozeOffer) {
  struct Case {
    const char* name;
    EncodableValue canSnooze;  // null: absent
    std::vector<bool> offered; // 5, 10, 20, 30, 60
    bool any;
  };
  const Case cases[] = {
      {"absent: all five", EncodableValue(), {true, true, true, true, true}, true},
      {"not a map: all five", EncodableValue("5"), {true, true, true, true, true}, true},
      {"text keys, 10 off",
       EncodableValue(EncodableMap{{EncodableValue("5"), EncodableValue(true)}, {EncodableValue("10"), EncodableValue(false)}}),
       {true, false, true, true, true}, true},
      {"integer keys; only exactly true counts",
       EncodableValue(EncodableMap{{EncodableValue(5), EncodableValue(1)}, {EncodableValue(int64_t(10)), EncodableValue(true)}}),
       {false, true, true, true, true}, true},
      {"all five false",
       EncodableValue(EncodableMap{{EncodableValue("5"), EncodableValue(false)}, {EncodableValue("10"), EncodableValue(false)},
                                   {EncodableValue("20"), EncodableValue(false)}, {EncodableValue("30"), EncodableValue(false)},
                                   {EncodableValue("60"), EncodableValue(false)}}),
       {false, false, false, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodableMap map;
    // A null in the table means that the key is left out of the payload, which is a different
    // input from a key holding null.
    if (!c.canSnooze.isNull()) map[EncodableValue("canSnooze")] = c.canSnooze;
    const PopupContent content = PopupContent::fromPayload(payload(map));
    const int minutes[] = {5, 10, 20, 30, 60};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(content.snoozeOffered(minutes[i]), c.offered[i]) << minutes[i];
    EXPECT_EQ(content.anySnoozeOffered(), c.any);
  }
}

// Empty or mistyped parts drop out together with their separators. With a group but no category
// the title bar starts at the group, and the number 3 given as cycleText is ignored, so that
// schedule line is just 09:00 without a leading dot.
TEST(PopupContent, TextsAndFallbacks) {
  struct Case {
    const char* name;
    EncodableMap map;
    const char* titleBar;
    const char* schedule;
    std::optional<QString> label;
  };
  const Case cases[] = {
      {"everything empty", {}, "栖木提醒", "", std::nullopt},
      {"category, group, schedule and lead",
       {{EncodableValue("categoryName"), EncodableValue("工作")}, {EncodableValue("groupName"), EncodableValue("周报")},
        {EncodableValue("cycleText"), EncodableValue("每天")}, {EncodableValue("triggerText"), EncodableValue("08:30")},
        {EncodableValue("advanceText"), EncodableValue("提前10分钟")}, {EncodableValue("sysAction"), EncodableValue("shutdown")}},
       "工作 - 周报 - 栖木提醒", "每天 · 08:30 · （提前10分钟）", QStringLiteral("立即关机")},
      {"group only, mistyped texts ignored",
       {{EncodableValue("groupName"), EncodableValue("周报")}, {EncodableValue("cycleText"), EncodableValue(3)},
        {EncodableValue("triggerText"), EncodableValue("09:00")}, {EncodableValue("sysAction"), EncodableValue("restart")}},
       "周报 - 栖木提醒", "09:00", QStringLiteral("立即重启")},
      {"program", {{EncodableValue("sysAction"), EncodableValue("exec")}}, "栖木提醒", "", QStringLiteral("立即执行")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PopupContent content = PopupContent::fromPayload(payload(c.map));
    EXPECT_EQ(content.titleBarText().toStdString(), c.titleBar);
    EXPECT_EQ(content.scheduleLine().toStdString(), c.schedule);
    EXPECT_EQ(content.sysActionLabel(), c.label);
  }
  // Values of another type are not all treated alike: the text "true" does not mute, while the
  // double 4.9 is accepted and cut to 4, not rounded to 5. Absent attachments read as an empty
  // JSON list.
  const PopupContent other = PopupContent::fromPayload(payload(
      {{EncodableValue("muteState"), EncodableValue("true")}, {EncodableValue("windowId"), EncodableValue(int64_t(7))},
       {EncodableValue("priority"), EncodableValue(4.9)}}));
  EXPECT_FALSE(other.muteState);  // only exactly true
  EXPECT_EQ(other.windowId, 7);
  EXPECT_EQ(other.priority, 4);
  EXPECT_EQ(other.attachments, "[]");
  EXPECT_EQ(priorityColor(4, true), QColor(0xB8B8BC));
  EXPECT_EQ(priorityColor(3, false), QColor(0xE5484D));
  EXPECT_EQ(priorityColor(9, false), QColor(0x5F6368));
}

// Records what the countdown asks of its two callbacks. No real timer runs: the tests call tick()
// themselves, so the counts are exact.
struct FakeTimer {
  bool running = false;
  int fired = 0;
};

TEST(SysCountdown, CountsDownPausesResumesAndFiresOnce) {
  FakeTimer t;
  SysCountdown c([&](bool run) { t.running = run; }, [&] { ++t.fired; });
  c.resume();  // nothing to resume
  EXPECT_EQ(c.state(), SysCountdown::State::Idle);
  c.start();
  EXPECT_TRUE(t.running);
  for (int i = 0; i < 10; ++i) c.tick();
  EXPECT_EQ(c.remaining(), 50);
  c.pause();  // "修改"
  EXPECT_FALSE(t.running);
  c.tick();  // a late tick changes nothing
  EXPECT_EQ(c.remaining(), 50);
  c.resume();
  EXPECT_TRUE(t.running);
  // Sixty ticks meet 50 remaining seconds: the fiftieth fires and stops the timer, and the last
  // ten must neither go below 0 nor fire again.
  for (int i = 0; i < 60; ++i) c.tick();
  EXPECT_EQ(c.remaining(), 0);
  EXPECT_EQ(t.fired, 1);
  EXPECT_FALSE(t.running);
  // Firing is final. None of the three ways back in may restart the timer or run the system action
  // a second time.
  c.fireNow();
  c.resume();
  c.start();
  EXPECT_EQ(t.fired, 1);
  EXPECT_FALSE(t.running);
}

// A press leaves the count where it stood: one tick from 60 gives 59, and firing does not run it
// down to 0. The second press finds the countdown finished, whether it was running or paused
// before.
TEST(SysCountdown, APressFiresAtOnceFromRunningOrPaused) {
  for (bool paused : {false, true}) {
    FakeTimer t;
    SysCountdown c([&](bool run) { t.running = run; }, [&] { ++t.fired; });
    c.start();
    c.tick();
    if (paused) c.pause();
    c.fireNow();
    c.fireNow();
    EXPECT_EQ(t.fired, 1);
    EXPECT_EQ(c.remaining(), 59);
    EXPECT_FALSE(t.running);
  }
}

// The distance is measured in a straight line: from (10, 10) to (13, 14) is 3 and 4, so exactly 5
// and not yet a drag, although the two add up to 7. After one true the rest of the press answers
// false, and a new press starts over. The move to (0, -6) shows that direction does not matter.
TEST(TitleDrag, MovesOnlyBeyondFivePixelsOncePerPress) {
  TitleDrag d;
  EXPECT_FALSE(d.move({100, 100}));  // no press
  d.press({10, 10});
  EXPECT_FALSE(d.move({13, 14}));  // exactly 5
  EXPECT_TRUE(d.move({16, 10}));
  EXPECT_FALSE(d.move({40, 10}));
  d.release();
  d.press({0, 0});
  EXPECT_TRUE(d.move({0, -6}));
}

}  // namespace

namespace {

QByteArray bytes(std::initializer_list<int> values, int padTo = 0) {
  QByteArray out;
  // Header bytes such as 0x89 do not fit a signed char, so each int is converted explicitly.
  for (int v : values) out.append(char(v));
  while (out.size() < padTo) out.append(char(0));
  return out;
}

TEST(DetailImage, SizeFromHeaderBytes) {
  // PNG keeps width and height as big-endian 32-bit numbers in bytes 16 to 23: 0x03E8 is 1000 and
  // 0x01F4 is 500. These 24 bytes are just enough, which is why the case cut to 23 gives no size.
  // A JPEG frame header has 16-bit fields with the height first: 0x0050 is 80, then 0x0064 is 100.
  QByteArray png = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                          0, 0, 0x03, 0xE8, 0, 0, 0x01, 0xF4});
  // A JPEG with a Huffman table (0xC4, not a frame) before its frame header.
  QByteArray jpeg = bytes({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x05, 0x00, 0x10, 0x20, 0xFF, 0xC0, 0x00, 0x11, 0x08,
                           0x00, 0x50, 0x00, 0x64, 0x03},
                          40);
  // The height is 0 and the width 100. Unpadded it would be 11 bytes, and the null result could
  // then come from the length instead of the height.
  QByteArray zeroFrame = bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x00, 0x64}, 40);
  struct Case {
    const char* name;
    QByteArray data;
    std::optional<QSize> size;
  };
  const Case cases[] = {
      {"png", png, QSize(1000, 500)},
      {"jpeg with DHT before SOF", jpeg, QSize(100, 80)},
      {"jpeg frame of height 0", zeroFrame, std::nullopt},
      {"short data", png.left(23), std::nullopt},
      {"other bytes", QByteArray(40, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(peekImageSize(c.data), c.size);
  }
}

// The ratio is kept wherever the natural size is known: 1000 x 500 shrinks by 0.26 to 260 x 130,
// and 100 x 80 is not enlarged. A fraction counts against 520, so 0.5 gives 260, while 0.001 would
// be 0.52 and comes out as 5. Without a natural size the result is a 260 square.
TEST(DetailImage, DisplaySize) {
  struct Case {
    std::optional<QSize> natural;
    std::optional<double> fraction;
    QSizeF shown;
  };
  const Case cases[] = {
      {QSize(1000, 500), std::nullopt, {260, 130}},
      {QSize(100, 80), std::nullopt, {100, 80}},
      {QSize(100, 2000), std::nullopt, {40, 800}},
      {QSize(1000, 500), 0.5, {260, 130}},
      {QSize(1000, 500), 0.001, {5, 2.5}},
      {std::nullopt, std::nullopt, {260, 260}},
      {std::nullopt, 0.5, {260, 260}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detailImageDisplaySize(c.natural, c.fraction), c.shown);
  }
}

// The menu opens 5 below the button's bottom edge: 50 + 20 + 5 is 75. Its left edge follows the
// button up to 452 on a screen 600 wide, which is 600 less the 8 px margin and a menu 140 wide. On
// a screen 100 wide that limit would be -48, so it is held at 0.
TEST(DetailCodeMenu, OpensUnderTheButtonAndStaysOnScreen) {
  struct Case {
    const char* name;
    QRectF button;
    double screenWidth;
    QPointF at;
  };
  const Case cases[] = {
      {"room to the right", QRectF(100, 50, 20, 20), 600, {100, 75}},
      {"ends exactly 8 px before the edge", QRectF(452, 50, 20, 20), 600, {452, 75}},
      {"would pass the edge: pulled left", QRectF(560, 50, 20, 20), 600, {452, 75}},
      {"screen narrower than the menu", QRectF(40, 0, 20, 20), 100, {0, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codeMenuPosition(c.button, c.screenWidth), c.at);
  }
}

}  // namespace
