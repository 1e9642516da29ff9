// The chime's settings: reading stored texts (good, partial and bad), the stored form
// and its round trip through the preferences file, the period presets, the built-in
// sound names and the next full hour.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/sound/chime_config.h"

using namespace app::alarm;

namespace {

// Both ends are included: range(7, 18) holds 12 hours.
std::set<int> range(int from, int to) {
  std::set<int> out;
  for (int h = from; h <= to; ++h) out.insert(h);
  return out;
}

}  // namespace

TEST(ChimeConfig, ReadsStoredTexts) {
  const ChimeConfig defaults;
  const struct {
    const char* text;
    ChimeConfig expected;
  } cases[] = {
      {R"({"enabled":true,"period":"day","hours":[7,8,9],"voice":"风铃"})", {true, "day", {7, 8, 9}, "风铃"}},
      {R"({"hours":[0,3,25,3.9]})", {false, "all", {3}, "甜美女声"}},
      {R"({"hours":[24,1,24,-1,1e300,-1e300,23.999]})", {false, "all", {1, 23, 24}, "甜美女声"}},
      {R"({"enabled":true,"period":null,"voice":null})", {true, "all", {}, "甜美女声"}},
      {R"({"voice":"不存在的声音"})", {false, "all", {}, "不存在的声音"}},  // kept as stored
      {R"({})", defaults},
      // A member of the wrong type: the whole configuration is the defaults.
      {R"({"enabled":"yes","hours":[1]})", defaults},
      {R"({"enabled":1})", defaults},
      {R"({"enabled":true,"period":7})", defaults},
      {R"({"enabled":true,"voice":["风铃"]})", defaults},
      {R"({"enabled":true,"hours":"1,2"})", defaults},
      {R"({"enabled":true,"hours":[1,"2"]})", defaults},
      {R"({"enabled":true,"hours":[1,null]})", defaults},
      // Not a JSON object.
      {R"([1,2])", defaults},
      {"true", defaults},
      {"{\"enabled\":true", defaults},
      {"", defaults},
  };
  // Hours are cut to whole numbers and kept only from 1 to 24: 3.9 gives 3, 23.999 gives 23, 0 and
  // 25 drop out, and the repeated 24 counts once. 1e300 does not fit an int, so the range has to
  // be settled before a conversion. A null period or voice reads as absent, but a null among the
  // hours spoils the whole configuration.
  for (const auto& c : cases) EXPECT_EQ(ChimeConfig::fromJson(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ChimeConfig, SavesAndLoadsThroughThePreferences) {
  QTemporaryDir dir;
  const QString file = dir.filePath("shared_preferences.json");
  // The hours are given out of order on purpose of the next check: the stored text lists them
  // ascending.
  const ChimeConfig config{true, "night", {24, 1, 19}, "御姐女声"};
  EXPECT_EQ(config.toJson(),
            QString::fromUtf8(R"({"enabled":true,"period":"night","hours":[1,19,24],"voice":"御姐女声"})"));
  {
    auto prefs = app::SharedPreferences::load(file);
    EXPECT_TRUE(ChimeConfig::isFirstOpen(*prefs));
    EXPECT_EQ(ChimeConfig::load(*prefs), ChimeConfig{});
    EXPECT_TRUE(config.save(*prefs).result());
    EXPECT_FALSE(ChimeConfig::isFirstOpen(*prefs));
  }
  // The first preferences object ended with the block above, so these values have to come from the
  // file, not from its memory.
  auto reread = app::SharedPreferences::load(file);
  EXPECT_EQ(ChimeConfig::load(*reread), config);
  EXPECT_EQ(reread->getString("vorlenta_chime_config"), config.toJson());

  // A damaged stored text reads as the defaults (the chime off) and counts as saved.
  reread->setString("vorlenta_chime_config", R"({"enabled":"yes"})").waitForFinished();
  EXPECT_EQ(ChimeConfig::load(*reread), ChimeConfig{});
  EXPECT_FALSE(ChimeConfig::isFirstOpen(*reread));

  EXPECT_EQ(config.copyWith(false), (ChimeConfig{false, "night", {1, 19, 24}, "御姐女声"}));
  // An argument left out or nullopt keeps the old value, whereas an empty set is a value of its
  // own and clears the hours.
  EXPECT_EQ(config.copyWith(std::nullopt, QString("day"), std::set<int>{}), (ChimeConfig{true, "day", {}, "御姐女声"}));
}

TEST(ChimeConfig, PeriodPresets) {
  EXPECT_EQ(chimeDefaultHours("day"), range(7, 18));
  // Day and night split the 24 hours into halves of 12: 7 to 18 against 1 to 6 plus 19 to 24.
  // Midnight is 24, not 0, in line with the hours fromJson keeps.
  std::set<int> night = range(1, 6);
  night.merge(range(19, 24));
  EXPECT_EQ(chimeDefaultHours("night"), night);
  EXPECT_EQ(chimeDefaultHours("all"), range(1, 24));
  EXPECT_EQ(chimeDefaultHours("whatever"), range(1, 24));
}

TEST(ChimeConfig, BuiltinSoundNames) {
  const struct {
    const char* voice;
    int hour;
    const char* resource;
  } cases[] = {
      {"甜美女声", 14, "甜美女声-14"}, {"甜美女声", 24, "甜美女声-00"}, {"磁性男声", 1, "磁性男声-01"},
      {"青年男声", 23, "青年男声-23"}, {"风铃", 14, "风铃"},           {"火车整点报时", 24, "火车整点报时"},
      {"不存在的声音", 9, "甜美女声-09"},  {"", 12, "甜美女声-12"},
  };
  // A voice with one file per hour gets a two-digit suffix, where 24 turns into 00; a single-file
  // voice ignores the hour. An unknown voice, whose name fromJson keeps, falls back to the default
  // voice only here: hour 9 gives 甜美女声-09.
  for (const auto& c : cases)
    EXPECT_EQ(chimeResourceFor(QString::fromUtf8(c.voice), c.hour), QString::fromUtf8(c.resource)) << c.voice;
  EXPECT_EQ(chimePreviewResource("御姐女声"), QString::fromUtf8("御姐女声-21"));
  EXPECT_EQ(chimePreviewResource("风铃"), QString::fromUtf8("风铃"));
  EXPECT_EQ(chimePreviewResource("unknown"), QString::fromUtf8("甜美女声-21"));
  // ASSERT ends the test on another size, so index 11 below is not read past the end.
  ASSERT_EQ(kChimeVoices.size(), 12u);
  EXPECT_STREQ(kChimeVoices[0].id, "甜美女声");
  EXPECT_STREQ(kChimeVoices[11].id, "火车整点报时");
}

TEST(ChimeConfig, NextFullHour) {
  const struct {
    QDateTime at;
    QDateTime next;
  } cases[] = {
      {QDateTime({2026, 12, 14}, {13, 59, 59, 900}), QDateTime({2026, 12, 14}, {14, 0})},
      {QDateTime({2026, 12, 14}, {14, 0}), QDateTime({2026, 12, 14}, {15, 0})},
      {QDateTime({2026, 12, 14}, {14, 37}), QDateTime({2026, 12, 14}, {15, 0})},
      {QDateTime({2026, 12, 14}, {23, 0, 0, 150}), QDateTime({2026, 12, 15}, {0, 0})},
      {QDateTime({2026, 12, 31}, {23, 59, 59}), QDateTime({2027, 1, 1}, {0, 0})},
  };
  // The boundary lies strictly after the given moment: exactly 14:00 gives 15:00, not itself, and
  // 150 ms past 23:00 gives midnight of the next day.
  for (const auto& c : cases) EXPECT_EQ(nextChimeBoundary(c.at), c.next) << c.at.toString().toStdString();
}
