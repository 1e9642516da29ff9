// The chime's timer with a manual clock and a recording sound output: it fires at the
// full hour plus 150 ms, plays the hour current then, and arms for the next full hour;
// it stays silent when the chime is off, the hour is not selected or another sound
// plays.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/sound/chime_config.h"
#include "app/modules/alarm/sound/chime_engine.h"
#include "support/qt_test_util.h"

using namespace app::alarm;

namespace {

class RecordingSound : public ChimeSound {
 public:
  void isPlaying(std::function<void(bool)> done) override {
    ++asked;
    if (holdAnswer) pending = std::move(done);
    else done(otherSoundPlays);
  }
  void play(const QString& source) override { played << source; }

  QStringList played;
  int asked = 0;
  bool otherSoundPlays = false;
  bool holdAnswer = false;
  std::function<void(bool)> pending;
};

qint64 at(int hour, int minute, int second, int ms, int day = 14) {
  return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

class ChimeEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    prefs = app::SharedPreferences::load(dir.filePath("prefs.json"));
    configure({true, "all", {14, 24}, "甜美女声"});
  }
  void configure(const ChimeConfig& config) { config.save(*prefs).waitForFinished(); }

  QTemporaryDir dir;
  std::unique_ptr<app::SharedPreferences> prefs;
  vorlenta::ManualClock clock{at(13, 59, 59, 900)};
  std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>();
};

}  // namespace

TEST_F(ChimeEngineTest, PlaysTheHourAndArmsForTheNext) {
  ChimeEngine chime(clock, *prefs, sound);
  QTimer* t = chime.findChild<QTimer*>("chimeTimer");
  chime.start();
  ASSERT_TRUE(t->isActive());
  EXPECT_EQ(t->interval(), 250);  // 14:00:00.150
  EXPECT_EQ(t->timerType(), Qt::PreciseTimer);

  // The real timer runs out; the clock reads 14:00:00.150 then.
  clock.setMs(at(14, 0, 0, 150));
  ASSERT_TRUE(testutil::waitUntil([&] { return !sound->played.isEmpty(); }));
  EXPECT_EQ(sound->played, QStringList{QString::fromUtf8("内置:甜美女声-14.mp3")});
  ASSERT_TRUE(t->isActive());
  EXPECT_EQ(t->interval(), 3600 * 1000);  // 15:00:00.150

  // Fired late after a sleep, at 14:37: the 14 o'clock sound once more, then 15:00:00.150.
  clock.setMs(at(14, 37, 0, 0));
  t->start(0);
  ASSERT_TRUE(testutil::waitUntil([&] { return sound->played.size() == 2; }));
  EXPECT_EQ(sound->played.last(), QString::fromUtf8("内置:甜美女声-14.mp3"));
  EXPECT_EQ(t->interval(), 23 * 60 * 1000 + 150);

  // Midnight is hour 24 and plays the "-00" file; 23:00 is not selected.
  clock.setMs(at(23, 0, 0, 150));
  t->start(0);
  testutil::drainEvents();
  EXPECT_EQ(sound->played.size(), 2);
  EXPECT_EQ(t->interval(), 3600 * 1000);
  clock.setMs(at(0, 0, 0, 150, 15));
  t->start(0);
  ASSERT_TRUE(testutil::waitUntil([&] { return sound->played.size() == 3; }));
  EXPECT_EQ(sound->played.last(), QString::fromUtf8("内置:甜美女声-00.mp3"));
}

TEST_F(ChimeEngineTest, SilentHours) {
  ChimeEngine chime(clock, *prefs, sound);
  QTimer* t = chime.findChild<QTimer*>("chimeTimer");
  clock.setMs(at(14, 0, 0, 150));
  chime.start();

  const auto fire = [&] {
    t->start(0);
    testutil::drainEvents();
    EXPECT_TRUE(t->isActive());  // armed again in every case
  };
  configure({false, "all", {14}, "甜美女声"});  // off
  fire();
  configure({true, "all", {13, 15}, "甜美女声"});  // 14 not selected
  fire();
  prefs->setString("vorlenta_chime_config", R"({"enabled":"yes","hours":[14]})").waitForFinished();  // unreadable
  fire();
  EXPECT_EQ(sound->asked, 0);

  configure({true, "all", {14}, "风铃"});
  sound->otherSoundPlays = true;  // an alarm rings: the chime does not take the player
  fire();
  EXPECT_EQ(sound->asked, 1);
  EXPECT_TRUE(sound->played.isEmpty());

  // Stopped while the host is still asked: nothing plays.
  sound->otherSoundPlays = false;
  sound->holdAnswer = true;
  fire();
  chime.stop();
  EXPECT_FALSE(t->isActive());
  sound->pending(false);
  EXPECT_TRUE(sound->played.isEmpty());

  // Started again: a single-file voice plays its one file.
  sound->holdAnswer = false;
  chime.start();
  chime.start();  // a second start changes nothing
  EXPECT_TRUE(chime.isStarted());
  fire();
  EXPECT_EQ(sound->played, QStringList{QString::fromUtf8("内置:风铃.mp3")});
}
