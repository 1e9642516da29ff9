// The players on a real sound server: a private PulseAudio with a null sink, whose
// monitor is recorded, so what was heard can be measured; and the whole chain with no
// sound server at all.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>

#include "host/audio/media_foundation_player.h"
#include "host/audio/pcm_player.h"
#include "host/audio/sound_service.h"
#include "tests/host/sound_test_util.h"
#include "tests/support/pulse_fixture.h"
#include "tests/support/qt_test_util.h"

using namespace host::audio;
using namespace soundtest;

namespace {

constexpr int kRecordRate = 8000;


class SoundOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    qputenv("LOCALAPPDATA", tmp_.path().toUtf8());
    QString error;
    ASSERT_TRUE(server_.start(&error)) << error.toStdString();
  }
  std::string file(const QString& name, const std::vector<std::uint8_t>& bytes) {
    const QString path = tmp_.path() + "/" + name;
    EXPECT_TRUE(writeFile(path, bytes));
    return path.toStdString();
  }

  QTemporaryDir tmp_;
  testsupport::PulseServer server_;
};

// Each pass is heard to its end before the next: recorded ≈ passes × length.
TEST_F(SoundOnPulse, RecordedDurationIsPassesTimesLength) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> wav;
    int passes;
    double seconds;  // of one pass
    bool decodingPlayer;
  };
  const std::vector<Case> cases = {
      {"PCM player, 16-bit mono", toneWav(22050, 1, 0.4), 3, 0.4, false},
      {"PCM player, 16-bit stereo 48 kHz", toneWav(48000, 2, 0.25), 2, 0.25, false},
      {"decoding player", toneWav(44100, 1, 0.3), 2, 0.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> finishes{0};
    std::unique_ptr<SoundPlayer> player;
    if (c.decodingPlayer) player = std::make_unique<MediaFoundationPlayer>();
    else player = std::make_unique<PcmPlayer>();
    player->setFinishedCallback([&](std::uint64_t) { ++finishes; });
    ASSERT_TRUE(server_.startRecording(kRecordRate));
    ASSERT_TRUE(player->play(file("tone.wav", c.wav), c.passes, 1));
    ASSERT_TRUE(waitFor([&] { return finishes.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::int16_t> recorded = server_.stopRecording();
    const double heard = testsupport::audibleSeconds(recorded, kRecordRate);
    EXPECT_NEAR(heard, c.passes * c.seconds, 0.08 + 0.03 * c.passes);
    EXPECT_EQ(finishes.load(), 1);
  }
}

TEST_F(SoundOnPulse, StopSilencesAtOnce) {
  PcmPlayer player;
  ASSERT_TRUE(server_.startRecording(kRecordRate));
  ASSERT_TRUE(player.play(file("tone.wav", toneWav(44100, 2, 0.5)), 0, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  player.stop();
  EXPECT_FALSE(player.isPlaying());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::int16_t> recorded = server_.stopRecording();
  // About 0.7 s heard (looping), then silence: nothing after the stop.
  const double heard = testsupport::audibleSeconds(recorded, kRecordRate);
  EXPECT_GT(heard, 0.5);
  EXPECT_LT(heard, 0.95);
}

// The chain on the real players: a built-in MP3, and a file no player takes, which
// plays the default sound through the last player.
TEST_F(SoundOnPulse, ChainPlaysBuiltinSoundsAndFallsBackToTheDefault) {
  QDir(tmp_.path()).mkdir("resources");
  ASSERT_TRUE(QFile::copy(testSourceDir() + QStringLiteral("/resources/defult.mp3"),
                          tmp_.path() + "/resources/defult.mp3"));
  ASSERT_TRUE(QFile::copy(testSourceDir() + QStringLiteral("/resources/两声报时.mp3"),
                          tmp_.path() + "/resources/两声报时.mp3"));
  file("resources/broken.xyz", std::vector<std::uint8_t>(5000, 0x42));
  SoundService service(SoundService::createDefaultPlayers(), tmp_.path().toStdString() + "/");
  int finished = 0;
  service.setFinishedSink([&] { ++finished; });

  LogTail log;
  ASSERT_TRUE(server_.startRecording(kRecordRate));
  EXPECT_TRUE(service.Play("内置:两声报时.mp3", 1));
  EXPECT_TRUE(log.contains("[AUDIO] play -> PCM ok"));
  ASSERT_TRUE(testutil::waitUntil([&] { return finished == 1; }));
  EXPECT_GT(testsupport::audibleSeconds(server_.stopRecording(), kRecordRate), 0.4);

  ASSERT_TRUE(server_.startRecording(kRecordRate));
  EXPECT_TRUE(service.Play("builtin:broken.xyz", 2));
  EXPECT_TRUE(log.contains("[AUDIO] play -> MCI failed, fallback defult"));
  EXPECT_TRUE(log.contains("[AUDIO] MCI playing ok (repeat=2)"));
  EXPECT_TRUE(service.IsPlaying() || finished == 2);
  ASSERT_TRUE(testutil::waitUntil([&] { return finished == 2; }));
  EXPECT_FALSE(service.IsPlaying());
  // The default sound twice (about 1.1 s of rings each), one report.
  EXPECT_NEAR(testsupport::audibleSeconds(server_.stopRecording(), kRecordRate), 2.2, 0.2);
  testutil::drainEvents();
  EXPECT_EQ(finished, 2);
}

// No sound server: `play` answers at once, the sound ends by itself, nothing hangs.
TEST(SoundWithoutServer, PlayAnswersAndNothingHangs) {
  QTemporaryDir tmp;
  qputenv("LOCALAPPDATA", tmp.path().toUtf8());
  const QByteArray previous = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", "unix:" + tmp.path().toUtf8() + "/no-such-socket");
  ASSERT_TRUE(writeFile(tmp.path() + "/tone.wav", toneWav(8000, 1, 0.2)));
  {
    SoundService service(SoundService::createDefaultPlayers(), tmp.path().toStdString() + "/");
    int finished = 0;
    service.setFinishedSink([&] { ++finished; });
    LogTail log;
    const auto start = std::chrono::steady_clock::now();
    service.Play((tmp.path() + "/tone.wav").toStdString(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(testutil::waitUntil([&] { return log.contains("[PCM] OpenMedia(wasapi) FAILED"); }));
    EXPECT_TRUE(testutil::waitUntil([&] { return !service.IsPlaying(); }));
    service.Stop();
    testutil::drainEvents();
    EXPECT_EQ(finished, 0);
  }
  if (previous.isEmpty()) qunsetenv("PULSE_SERVER");
  else qputenv("PULSE_SERVER", previous);
}

}  // namespace
