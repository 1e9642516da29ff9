// The players on a real sound server: a private PulseAudio with a null sink, whose
// monitor is recorded, so what was heard can be measured; and the whole chain with no
// sound server at all. A recording ends at a mark played into the sink after the
// sound, so it holds all that was played, however late the recorder reads.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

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

  // Starts the recording, then plays `wav` `count` times (0: until stopped) on the PCM
  // or the decoding player; its end reports are counted in `finishes`. Null when the
  // recording or the play did not start.
  std::unique_ptr<SoundPlayer> playWhileRecording(bool decodingPlayer, const std::vector<std::uint8_t>& wav,
                                                  int count, std::atomic<int>& finishes) {
    std::unique_ptr<SoundPlayer> player;
    if (decodingPlayer) player = std::make_unique<MediaFoundationPlayer>();
    else player = std::make_unique<PcmPlayer>();
    player->setFinishedCallback([&finishes](std::uint64_t) { ++finishes; });
    if (!server_.startRecording(kRecordRate) || !player->play(file("tone.wav", wav), count, 1)) return nullptr;
    return player;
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
    const std::unique_ptr<SoundPlayer> player = playWhileRecording(c.decodingPlayer, c.wav, c.passes, finishes);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(waitFor([&] { return finishes.load() == 1; }));
    const testsupport::Recording recording = server_.stopRecording();
    ASSERT_TRUE(recording.marked);
    const double heard = testsupport::audibleSeconds(recording.before, kRecordRate);
    EXPECT_NEAR(heard, c.passes * c.seconds, 0.08 + 0.03 * c.passes);
    EXPECT_EQ(finishes.load(), 1);
  }
}

// A stop ends the sound where it is: a loop, or a pass far from its end, is not
// played on, nothing is heard once stop() has returned, and nothing is reported.
TEST_F(SoundOnPulse, StopSilencesAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> wav;
    int count;
    double seconds;          // of one pass
    double heardBeforeStop;  // the sound is stopped once this much was recorded
    bool decodingPlayer;
  };
  const std::vector<Case> cases = {
      {"PCM player, a short sound looped", toneWav(44100, 2, 0.5), 0, 0.5, 0.8, false},
      {"PCM player, one long pass", toneWav(22050, 1, 8), 1, 8, 0.3, false},
      {"decoding player, one long pass", toneWav(22050, 1, 8), 1, 8, 0.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> finishes{0};
    const std::unique_ptr<SoundPlayer> player = playWhileRecording(c.decodingPlayer, c.wav, c.count, finishes);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(waitFor([&] { return server_.heardSoFar() >= c.heardBeforeStop; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    // The mark goes into the sink once stop() has returned: all that follows it is silent.
    const testsupport::Recording recording = server_.stopRecording(0.5);
    ASSERT_TRUE(recording.marked) << "the sound went on over the mark";
    EXPECT_EQ(testsupport::audibleSeconds(recording.after, kRecordRate), 0) << "heard after the stop";
    const double heard = testsupport::audibleSeconds(recording.before, kRecordRate);
    EXPECT_GE(heard, c.heardBeforeStop);
    // Had stop() waited for the pass to play out, the whole pass would come before the mark.
    if (c.count > 0) EXPECT_LT(heard, c.count * c.seconds / 2);
    EXPECT_EQ(finishes.load(), 0);
  }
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
  const testsupport::Recording builtin = server_.stopRecording();
  ASSERT_TRUE(builtin.marked);
  EXPECT_GT(testsupport::audibleSeconds(builtin.before, kRecordRate), 0.4);

  ASSERT_TRUE(server_.startRecording(kRecordRate));
  EXPECT_TRUE(service.Play("builtin:broken.xyz", 2));
  EXPECT_TRUE(log.contains("[AUDIO] play -> MCI failed, fallback defult"));
  EXPECT_TRUE(log.contains("[AUDIO] MCI playing ok (repeat=2)"));
  EXPECT_TRUE(service.IsPlaying() || finished == 2);
  ASSERT_TRUE(testutil::waitUntil([&] { return finished == 2; }));
  EXPECT_FALSE(service.IsPlaying());
  // The default sound twice (about 1.1 s of rings each), one report.
  const testsupport::Recording fallback = server_.stopRecording();
  ASSERT_TRUE(fallback.marked);
  EXPECT_NEAR(testsupport::audibleSeconds(fallback.before, kRecordRate), 2.2, 0.2);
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
    // Taken before the sound server is asked anything: the server is only met on the
    // player's worker, which finds it missing afterwards.
    EXPECT_TRUE(service.Play((tmp.path() + "/tone.wav").toStdString(), 2));
    EXPECT_TRUE(log.contains("[AUDIO] play -> PCM ok"));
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
