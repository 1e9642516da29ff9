// The sound service over fake players (the chain, its log lines, the end reports and
// their numbers) and the "vorlenta/audio" channel in front of it, with the real PCM
// player on a recording output for the counted and looping sounds.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <thread>

#include "common/channels/audio.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/audio/pcm_player.h"
#include "host/audio/sound_service.h"
#include "host/channels/audio_channel.h"
#include "tests/host/host_test_util.h"
#include "tests/host/sound_test_util.h"
#include "tests/support/qt_test_util.h"

using namespace host::audio;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::audio;

namespace {

// A player that takes what it is told to take and reports its end when the test says.
class FakePlayer : public SoundPlayer {
 public:
  // The call list is borrowed, not owned, and can be shared by several players, so one list shows
  // the order of calls across all of them.
  explicit FakePlayer(std::string name, std::vector<std::string>* calls) : name_(std::move(name)), calls_(calls) {}
  // A refused play is still recorded, but it returns before the state changes: the player keeps
  // the number of the sound it took before. The tests of late reports rely on this.
  bool play(const std::string& path, std::int32_t count, std::uint64_t sound) override {
    calls_->push_back(name_ + " play " + path + " " + std::to_string(count));
    if (!accepts) return false;
    playing = true;
    sound_ = sound;
    return true;
  }
  // The sound number is kept here, so finishFromWorker() can still send the late report of a sound
  // that was stopped.
  void stop() override {
    calls_->push_back(name_ + " stop");
    playing = false;
  }
  bool isPlaying() const override { return playing; }
  void setFinishedCallback(FinishedCallback callback) override { finished_ = std::move(callback); }
  // The end of the current sound, reported from a worker thread as the real players do.
  void finishFromWorker() {
    // The number is copied before the thread starts, and the join means the callback has returned
    // when this method does. What the service queued from it still needs the test's event loop to
    // run.
    const std::uint64_t sound = sound_;
    playing = false;
    std::thread([this, sound] { finished_(sound); }).join();
  }

  bool accepts = false;
  bool playing = false;

 private:
  std::string name_;
  std::vector<std::string>* calls_;
  FinishedCallback finished_;
  std::uint64_t sound_ = 0;
};

// A service over three fake players that refuse everything until a test sets `accepts`. `calls` is
// declared before `service`, so it outlives the players that write to it.
struct Chain {
  std::vector<std::string> calls;
  FakePlayer* pcm = nullptr;
  FakePlayer* mf = nullptr;
  FakePlayer* mci = nullptr;
  std::unique_ptr<SoundService> service;
  int finished = 0;

  // The folder ends with a slash because the service is expected to put "resources/..." directly
  // behind it, as in "/opt/v/resources/defult.mp3".
  explicit Chain(const std::string& exeDir = "/opt/v/") {
    SoundService::Players players;
    players.pcm = std::make_unique<FakePlayer>("pcm", &calls);
    players.mediaFoundation = std::make_unique<FakePlayer>("mf", &calls);
    players.mci = std::make_unique<FakePlayer>("mci", &calls);
    // The raw pointers are taken before the players move into the service. Moving a unique_ptr
    // leaves the object where it is, so they stay good as long as the service keeps its players.
    pcm = static_cast<FakePlayer*>(players.pcm.get());
    mf = static_cast<FakePlayer*>(players.mediaFoundation.get());
    mci = static_cast<FakePlayer*>(players.mci.get());
    service = std::make_unique<SoundService>(std::move(players), exeDir);
    // The sink holds `this`, so a Chain has to stay at the address where it was built.
    service->setFinishedSink([this] { ++finished; });
  }
};

class SoundServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The host log is found through this variable, so it must be set before a test builds its
    // LogTail. The folder is new for each test.
    qputenv("LOCALAPPDATA", tmp_.path().toUtf8());
  }
  QTemporaryDir tmp_;
};

// An empty expected path means the source is refused. Absolute and drive paths come back
// unchanged, prefixes must match in case, and a built-in name with ".." in it is refused even
// where it names no parent folder, as in "a..b.mp3".
TEST(SoundServiceResolve, SourcesToPaths) {
  const struct {
    const char* source;
    const char* path;
  } cases[] = {
      {"内置:defult.mp3", "/opt/v/resources/defult.mp3"},
      {"builtin:甜美女声-14.mp3", "/opt/v/resources/甜美女声-14.mp3"},
      {"内置:", ""},
      {"builtin:", ""},
      {"内置", ""},  // the prefix without its colon is a relative path
      {"/home/u/a.wav", "/home/u/a.wav"},
      {"C:x.mp3", "C:x.mp3"},
      {"sounds/a.wav", ""},
      {"\\\\server\\share\\a.wav", ""},
      {"", ""},
      {"BUILTIN:x.mp3", ""},
      // A built-in name stays inside the resources folder.
      {"内置:../native_debug.log", ""},
      {"builtin:..", ""},
      {"builtin:.", ""},
      {"内置:sub/a.mp3", ""},
      {"builtin:/etc/passwd", ""},
      {"内置:..\\a.mp3", ""},
      {"builtin:a..b.mp3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(SoundService::ResolveSource(c.source, "/opt/v/"), c.path);
  }
}

TEST_F(SoundServiceTest, ChainTriesPlayersInOrderAndLogsEachStep) {
  const QStringList tags{"[AUDIO]"};
  struct Case {
    const char* name;
    bool pcm, mf, mci;
    std::vector<std::string> calls;
    QStringList log;
  };
  const QString begin = "[AUDIO] play source=/s/a.ogg repeat=2";
  // In the third case the stops fall between the refusal by "mf" and the play on "mci", and they
  // reach "mci" itself too. Equal vectors are required, so a missing, extra or reordered call
  // fails the case.
  const std::vector<Case> cases = {
      {"PCM takes it", true, false, false, {"pcm play /s/a.ogg 2"}, {begin, "[AUDIO] play -> PCM ok"}},
      {"MF takes it", false, true, false, {"pcm play /s/a.ogg 2", "mf play /s/a.ogg 2"},
       {begin, "[AUDIO] play -> PCM rejected, try MF", "[AUDIO] play -> MF ok"}},
      {"the last player takes it, after silencing all", false, false, true,
       {"pcm play /s/a.ogg 2", "mf play /s/a.ogg 2", "pcm stop", "mf stop", "mci stop", "mci play /s/a.ogg 2"},
       {begin, "[AUDIO] play -> PCM rejected, try MF", "[AUDIO] play -> MF failed, try MCI", "[AUDIO] play -> MCI ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    chain.pcm->accepts = c.pcm;
    chain.mf->accepts = c.mf;
    chain.mci->accepts = c.mci;
    // Each case gets a new chain and a new log mark, so neither the calls nor the lines of the
    // case before it are compared again.
    soundtest::LogTail log;
    EXPECT_TRUE(chain.service->Play("/s/a.ogg", 2));
    EXPECT_EQ(chain.calls, c.calls);
    EXPECT_EQ(log.messages(tags), c.log);
  }
}

// The default sound: the last player refuses the file and takes "defult.mp3".
class DefaultOnlyPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // The answer is worked out anew from the path on each call, so setting `accepts` from outside
  // has no effect. "/s/a.xyz" is refused, "/opt/v/resources/defult.mp3" is taken, and the base
  // class records both.
  bool play(const std::string& path, std::int32_t count, std::uint64_t sound) override {
    accepts = path.ends_with("/resources/defult.mp3");
    return FakePlayer::play(path, count, sound);
  }
};

TEST_F(SoundServiceTest, NoPlayerTakesTheFileSoTheDefaultSoundPlaysWithTheSameCount) {
  std::vector<std::string> calls;
  SoundService::Players players;
  players.pcm = std::make_unique<FakePlayer>("pcm", &calls);
  players.mediaFoundation = std::make_unique<FakePlayer>("mf", &calls);
  players.mci = std::make_unique<DefaultOnlyPlayer>("mci", &calls);
  SoundService service(std::move(players), "/opt/v/");
  soundtest::LogTail log;
  EXPECT_TRUE(service.Play("/s/a.xyz", 0));
  // All players are silenced twice, once before each attempt of the last player. The default sound
  // goes straight to that player, without asking the first two again, and carries the count 0 of
  // the original request.
  EXPECT_EQ(calls, (std::vector<std::string>{"pcm play /s/a.xyz 0", "mf play /s/a.xyz 0", "pcm stop", "mf stop",
                                             "mci stop", "mci play /s/a.xyz 0", "pcm stop", "mf stop", "mci stop",
                                             "mci play /opt/v/resources/defult.mp3 0"}));
  EXPECT_EQ(log.messages({"[AUDIO]"}),
            (QStringList{"[AUDIO] play source=/s/a.xyz repeat=0", "[AUDIO] play -> PCM rejected, try MF",
                         "[AUDIO] play -> MF failed, try MCI", "[AUDIO] play -> MCI failed, fallback defult"}));
}

TEST_F(SoundServiceTest, UnusableSourcesPlayNothing) {
  for (const char* source : {"内置:", "relative/a.wav", ""}) {
    SCOPED_TRACE(source);
    Chain chain;
    // Each player would accept, so an empty call list proves that the source was turned down
    // before the chain was entered, without even a stop.
    chain.pcm->accepts = chain.mf->accepts = chain.mci->accepts = true;
    soundtest::LogTail log;
    EXPECT_FALSE(chain.service->Play(source, 1));
    EXPECT_TRUE(chain.calls.empty());
    EXPECT_TRUE(log.contains("[AUDIO] play: bad source (empty path)"));
  }
}

TEST_F(SoundServiceTest, EndReportsReachTheAppOnceAndOnlyForTheCurrentSound) {
  // A counted sound ends: one report.
  {
    Chain chain;
    chain.pcm->accepts = true;
    ASSERT_TRUE(chain.service->Play("/s/a.wav", 2));
    chain.pcm->finishFromWorker();
    EXPECT_TRUE(testutil::waitUntil([&] { return chain.finished == 1; }));
    // The wait above ends at the first report. Draining the queue afterwards gives a second one
    // the chance to show up in the count.
    testutil::drainEvents();
    EXPECT_EQ(chain.finished, 1);
  }
  // Stopped, then its end report arrives: nothing.
  {
    Chain chain;
    chain.pcm->accepts = true;
    ASSERT_TRUE(chain.service->Play("/s/a.wav", 1));
    chain.service->Stop();
    // The fake still holds the number of the stopped sound, so this is a report that comes too
    // late, and the service has to drop it.
    chain.pcm->finishFromWorker();
    testutil::drainEvents();
    EXPECT_EQ(chain.finished, 0);
  }
  // A report already queued when a new sound starts: only the new sound's end counts.
  {
    Chain chain;
    chain.pcm->accepts = true;
    ASSERT_TRUE(chain.service->Play("/s/a.wav", 1));
    chain.pcm->finishFromWorker();  // queued, not yet delivered
    chain.service->Stop();
    ASSERT_TRUE(chain.service->Play("/s/b.wav", 1));
    // This delivers the queued report of a.wav while b.wav is the current sound. It must not
    // count, although both sounds belong to the same player.
    testutil::drainEvents();
    EXPECT_EQ(chain.finished, 0);
    chain.pcm->finishFromWorker();
    EXPECT_TRUE(testutil::waitUntil([&] { return chain.finished == 1; }));
  }
  // A sound of one player replaced by a sound of another: the old end is not reported.
  {
    Chain chain;
    chain.pcm->accepts = true;
    ASSERT_TRUE(chain.service->Play("/s/a.wav", 1));
    chain.pcm->accepts = false;
    chain.mf->accepts = true;
    ASSERT_TRUE(chain.service->Play("/s/b.ogg", 1));
    // "pcm" refused b.ogg, so it still reports the number of a.wav. The call also clears its
    // `playing` flag, so the IsPlaying() check below rests on "mf".
    chain.pcm->finishFromWorker();
    testutil::drainEvents();
    EXPECT_EQ(chain.finished, 0);
    EXPECT_TRUE(chain.service->IsPlaying());
    chain.mf->finishFromWorker();
    EXPECT_TRUE(testutil::waitUntil([&] { return chain.finished == 1; }));
  }
}

TEST_F(SoundServiceTest, StopAndIsPlaying) {
  Chain chain;
  EXPECT_FALSE(chain.service->IsPlaying());
  chain.service->Stop();  // nothing plays: nothing changes
  EXPECT_FALSE(chain.service->IsPlaying());
  chain.mf->accepts = true;
  ASSERT_TRUE(chain.service->Play("/s/a.ogg", 0));
  EXPECT_TRUE(chain.service->IsPlaying());
  // Dropping the calls made by Play leaves just those of Stop, which goes to all three players
  // although only "mf" had taken the sound.
  chain.calls.clear();
  chain.service->Stop();
  EXPECT_EQ(chain.calls, (std::vector<std::string>{"pcm stop", "mf stop", "mci stop"}));
  EXPECT_FALSE(chain.service->IsPlaying());
}

// Through the channel, with the real PCM player writing to a recording output.
class AudioChannelTest : public SoundServiceTest {
 protected:
  void SetUp() override {
    SoundServiceTest::SetUp();
    record_ = std::make_shared<soundtest::OutputRecord>();
    QDir(tmp_.path()).mkdir("resources");
    ASSERT_TRUE(soundtest::writeFile(tmp_.path() + "/resources/tone.wav", soundtest::toneWav(8000, 1, 0.05)));
    SoundService::Players players;
    // Only the PCM place is filled, so a file that this player refuses finds no other player in
    // the chain.
    players.pcm = std::make_unique<PcmPlayer>(soundtest::recordingFactory(record_));
    auto service = std::make_unique<SoundService>(std::move(players), tmp_.path().toStdString() + "/");
    channel_ = std::make_unique<host::AudioChannel>(link_.hostSide(), std::move(service));
    app_ = std::make_unique<engine::MethodChannel>(link_.engineSide(), wire::kChannel);
    // This stands in for the app's end of the channel. Messages other than a finish report without
    // arguments are counted apart, so a test can show that nothing else was sent.
    app_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == wire::kPlayFinished && call.arguments.isNull()) ++finished_;
      else ++otherCalls_;
      r->success();
    });
  }
  // Both ends are taken down before `link_`, on whose sides they were built, and the app's end
  // goes first because its handler uses this fixture.
  void TearDown() override {
    app_.reset();
    channel_.reset();
  }
  EncodableValue call(const std::string& method, EncodableValue args = {}) {
    return hosttest::invoke(link_.engineSide(), wire::kChannel, method, std::move(args));
  }
  static EncodableValue playArgs(const std::string& source, EncodableValue repeat) {
    return EncodableValue(EncodableMap{{wire::kArgSource, source}, {wire::kArgRepeat, std::move(repeat)}});
  }

  engine::MessengerLink link_;
  std::shared_ptr<soundtest::OutputRecord> record_;
  std::unique_ptr<host::AudioChannel> channel_;
  std::unique_ptr<engine::MethodChannel> app_;
  int finished_ = 0;
  int otherCalls_ = 0;
};

TEST_F(AudioChannelTest, RepeatThreePlaysThreePassesAndSendsOneFinish) {
  // The count is sent as a 64-bit integer here, while the loop test sends 32-bit ones; both widths
  // have to be read.
  EXPECT_EQ(call(wire::kPlay, playArgs("builtin:tone.wav", EncodableValue(std::int64_t{3}))), EncodableValue());
  ASSERT_TRUE(testutil::waitUntil([&] { return finished_ == 1; }));
  testutil::drainEvents();
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(otherCalls_, 0);
  // One pass is 8000 × 0.05 = 400 frames, and the totals are noted at each drain. So 400, 800,
  // 1200 means that each pass was drained before the next was written.
  EXPECT_EQ(record_->framesAtDrain, (std::vector<std::size_t>{400, 800, 1200}));
  EXPECT_EQ(call(wire::kIsPlaying), EncodableValue(false));
}

TEST_F(AudioChannelTest, LoopRunsUntilStopAndStopThenPlayFinishesOnlyTheSecond) {
  // Without this the recording output returns from write() at once, and an endless loop would fill
  // memory with samples as fast as it can run. It is set before the first play, while no worker
  // writes yet.
  record_->realTime = true;
  EXPECT_EQ(call(wire::kPlay, playArgs("内置:tone.wav", EncodableValue(0))), EncodableValue());
  ASSERT_TRUE(testutil::waitUntil([&] { return record_->frames() > 1000; }));  // past two passes
  EXPECT_EQ(call(wire::kIsPlaying), EncodableValue(true));
  EXPECT_EQ(call(wire::kStop), EncodableValue());
  EXPECT_EQ(call(wire::kIsPlaying), EncodableValue(false));
  EXPECT_EQ(call(wire::kPlay, playArgs("内置:tone.wav", EncodableValue(1))), EncodableValue());
  // A count of exactly one also shows that the stopped loop had sent no finish before this one.
  ASSERT_TRUE(testutil::waitUntil([&] { return finished_ == 1; }));
  // A counted sound stopped before its end never reports, nor does the next play. (A
  // long sound: its end lies far beyond the stop, however slowly the test runs.)
  ASSERT_TRUE(soundtest::writeFile(tmp_.path() + "/resources/long.wav", soundtest::toneWav(8000, 1, 60)));
  EXPECT_EQ(call(wire::kPlay, playArgs("内置:long.wav", EncodableValue(2))), EncodableValue());
  EXPECT_EQ(call(wire::kStop), EncodableValue());
  testutil::drainEvents();
  // The pause gives the worker time to send a stray report, and the second drain would deliver it.
  // The sound itself would last 2 × 60 seconds in real time, so it cannot have ended by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  testutil::drainEvents();
  EXPECT_EQ(finished_, 1);
}

TEST_F(AudioChannelTest, ArgumentsAreReadLenientlyAndOtherMethodsAreNotImplemented) {
  soundtest::LogTail log;
  // Arguments that are not a map count as an empty source with repeat 0. Nothing can play, yet the
  // app still gets a plain success, as it does for the missing files below.
  EXPECT_EQ(call(wire::kPlay, EncodableValue("内置:tone.wav")), EncodableValue());  // not a map
  EXPECT_EQ(call(wire::kPlay, playArgs("/nowhere/x.wav", EncodableValue("3"))), EncodableValue());
  // 0x100000002 is 2^32 + 2. Only its low 32 bits are kept, so the log shows repeat=2, while the
  // text "3" above is not parsed and gives 0.
  EXPECT_EQ(call(wire::kPlay, playArgs("/nowhere/y.wav", EncodableValue(std::int64_t{0x100000002}))),
            EncodableValue());
  EXPECT_EQ(call("pause"), EncodableValue(EncodableMap{{"notImplemented", true}}));
  // The longer tag picks out just the opening line of each play, so the log lines about refusals
  // do not disturb the comparison.
  const QStringList begins = log.messages({"[AUDIO] play source="});
  EXPECT_EQ(begins, (QStringList{"[AUDIO] play source= repeat=0", "[AUDIO] play source=/nowhere/x.wav repeat=0",
                                 "[AUDIO] play source=/nowhere/y.wav repeat=2"}));
}

}  // namespace
