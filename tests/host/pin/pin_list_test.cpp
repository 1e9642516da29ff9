/*
 * Checks the text format in which pins are saved and the way back from it. The writer is held to
 * exact bytes, while the reader has to get what it can from damaged or incomplete text. A saved
 * window size is then turned back into a zoom, or dropped in favour of the image's own size.
 */
#include <gtest/gtest.h>

#include "host/pin/pin_list.h"

using namespace host::pin;

TEST(PinList, WriterLayoutIsExact) {
  EXPECT_EQ(formatPinList({}), QByteArray("[\n\n]\n"));
  const PinEntry a{"Vorlenta_pin_2026-03-04_05-06-07.png", 10, -20, 328, 228, true};
  const PinEntry b{"b.png", 0, 0, 0, 0, false};
  EXPECT_EQ(formatPinList({a}),
            QByteArray("[\n  {\"file\": \"Vorlenta_pin_2026-03-04_05-06-07.png\", \"x\": 10, \"y\": -20, \"w\": 328, "
                       "\"h\": 228, \"shadow\": true}\n]\n"));
  EXPECT_EQ(formatPinList({a, b}),
            QByteArray("[\n  {\"file\": \"Vorlenta_pin_2026-03-04_05-06-07.png\", \"x\": 10, \"y\": -20, \"w\": 328, "
                       "\"h\": 228, \"shadow\": true},\n  {\"file\": \"b.png\", \"x\": 0, \"y\": 0, \"w\": 0, \"h\": 0, "
                       "\"shadow\": false}\n]\n"));
  // An entry is at most 511 bytes.
  const QByteArray longOne = formatPinList({PinEntry{std::string(600, 'n'), 1, 2, 3, 4, true}});
  // Two bytes open the list and three close it. The name alone has 600 bytes, so the entry is cut
  // at its limit and no longer ends in a closing brace.
  EXPECT_EQ(longOne.size(), 2 + 511 + 3);
  // What the writer writes, the reader reads back.
  EXPECT_EQ(parsePinList(formatPinList({a, b})), (std::vector<PinEntry>{a, b}));
}

TEST(PinList, ReaderIsLenient) {
  // A missing number reads as 0 and a missing shadow as true. An entry cut off after a complete
  // file name is kept with what was read, but one cut inside the name is dropped. The reader does
  // not judge names: "../x" comes through here and is refused later, when the pins are restored.
  const struct {
    const char* name;
    QByteArray text;
    std::vector<PinEntry> want;
  } cases[] = {
      {"empty", "", {}},
      {"empty list", "[\n\n]\n", {}},
      {"not json", "garbage \x01\x02", {}},
      {"missing keys take defaults, not the next entry's values",
       "[{\"file\": \"a.png\", \"w\": 50, \"h\": 60},\n {\"file\": \"b.png\", \"x\": 7, \"y\": 8, \"shadow\": false}]",
       {{"a.png", 0, 0, 50, 60, true}, {"b.png", 7, 8, 0, 0, false}}},
      {"truncated inside the second entry",
       "[\n  {\"file\": \"a.png\", \"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4, \"shadow\": false},\n  {\"file\": \"b.png\", \"x\": 5",
       {{"a.png", 1, 2, 3, 4, false}, {"b.png", 5, 0, 0, 0, true}}},
      {"truncated inside a file name", "[{\"file\": \"a.png\", \"x\": 1}, {\"file\": \"b.p", {{"a.png", 1, 0, 0, 0, true}}},
      {"names are taken as they stand", "[{\"file\": \"../x\", \"x\": -5}]", {{"../x", -5, 0, 0, 0, true}}},
      {"huge numbers are bounded", "[{\"file\": \"a\", \"x\": 99999999999999999999}]", {{"a", 1000000000, 0, 0, 0, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePinList(c.text), c.want) << c.name;
}

TEST(PinList, ReadsAThousandEntries) {
  std::vector<PinEntry> many;
  // Negative positions and both shadow values take part: entry 999 has x 999, y -999, width 1099
  // and no shadow.
  for (int i = 0; i < 1000; ++i) many.push_back({"p" + std::to_string(i) + ".png", i, -i, 100 + i, 50, i % 2 == 0});
  EXPECT_EQ(parsePinList(formatPinList(many)), many);
}

TEST(PinList, SavedSizeIsUsedOnlyAtOneCommonScaleWithinTheLimits) {
  // Each side gives its own scale once the two margins are off: (628 - 28) / 300 and (428 - 28) /
  // 200 are both 2.0, so that size is used. A size that is refused falls back to scale 1.0, with
  // the window computed from the image: 300 + 28 by 200 + 28. A size of 0, which the reader gives
  // for missing keys, takes the same way.
  const struct {
    long w, h;
    int imgW, imgH;
    bool used;
    double scale;
    int width, height;
  } cases[] = {
      {328, 228, 300, 200, true, 1.0, 328, 228},
      {628, 428, 300, 200, true, 2.0, 628, 428},
      {628, 228, 300, 200, false, 1.0, 328, 228},     // 2.0 against 1.0
      {2728, 1828, 300, 200, false, 1.0, 328, 228},  // 9x: above 8x
      {48, 40, 300, 200, false, 1.0, 328, 228},      // narrower than 40 px
      {0, 0, 300, 200, false, 1.0, 328, 228},
  };
  for (const auto& c : cases) {
    const RestoredSize r = restoredSize(PinEntry{"a", 0, 0, c.w, c.h, true}, c.imgW, c.imgH, 14);
    EXPECT_EQ(r.savedUsed, c.used) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(r.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}
