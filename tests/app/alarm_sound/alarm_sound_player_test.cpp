// The sound client against a recording host side of "vorlenta/audio": what reaches the
// host for each call, the answers it turns into, the host's playFinished, and that a
// missing host handler or an error never surfaces.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "common/channels/audio.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"

using app::alarm::AlarmSoundPlayer;
namespace wire = vorlenta::channels::audio;

namespace {

// The host's side of the channel: records every call; `isPlaying` answers `playing`
// (null when unset); with `failing` every call gets an error envelope.
class FakeAudioHost {
 public:
  struct Call {
    std::string method;
    engine::EncodableValue arguments;
  };

  explicit FakeAudioHost(engine::BinaryMessenger& host) : channel_(host, wire::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      calls.push_back({call.method, call.arguments});
      if (failing) result->error("broken", "no device");
      else if (call.method == wire::kIsPlaying && playing) result->success(*playing);
      else result->success();
    });
  }

  // Sends playFinished to the app and records its answer.
  void finish() {
    channel_.invokeMethod(wire::kPlayFinished, engine::EncodableValue(),
                          std::make_unique<engine::CallbackMethodResult>(
                              [this](const engine::EncodableValue* v) { answers.push_back(v ? v->isNull() : true); },
                              nullptr, nullptr));
  }

  std::vector<Call> calls;
  std::vector<bool> answers;  // true: a null success
  std::optional<bool> playing;
  bool failing = false;

 private:
  engine::MethodChannel channel_;
};

using testutil::await;

}  // namespace

TEST(AlarmSoundPlayer, CallsReachTheHost) {
  testhost::FakeEngineContext context;
  FakeAudioHost host(context.hostMessenger());
  AlarmSoundPlayer player(context.messenger());

  await(player.play(QStringLiteral("none"), 1));
  testutil::drainEvents();
  EXPECT_TRUE(host.calls.empty());  // "none" sends nothing

  await(player.playBuiltin(QStringLiteral("defult.mp3"), 1));
  await(player.play(QStringLiteral("/home/u/闹钟.wav"), 0));
  await(player.stop());
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].method, "play");
  EXPECT_EQ(host.calls[0].arguments, (engine::EncodableValue(engine::EncodableMap{
                                         {"source", std::string("内置:defult.mp3")}, {"repeat", 1}})));
  EXPECT_EQ(host.calls[1].arguments,
            (engine::EncodableValue(engine::EncodableMap{{"source", std::string("/home/u/闹钟.wav")}, {"repeat", 0}})));
  EXPECT_EQ(host.calls[2].method, "stop");
  EXPECT_TRUE(host.calls[2].arguments.isNull());

  const struct {
    std::optional<bool> answer;
    bool expected;
  } answers[] = {{true, true}, {false, false}, {std::nullopt, false}};
  for (const auto& a : answers) {
    host.playing = a.answer;
    EXPECT_EQ(await(player.isPlaying()), a.expected);
  }
}

TEST(AlarmSoundPlayer, FailuresStayQuiet) {
  testhost::FakeEngineContext context;
  {
    // No host handler on the channel: not implemented.
    AlarmSoundPlayer player(context.messenger());
    EXPECT_FALSE(await(player.isPlaying()));
    EXPECT_NO_THROW(await(player.play(QStringLiteral("内置:x.mp3"), 1)));
    EXPECT_NO_THROW(await(player.stop()));
  }
  {
    FakeAudioHost host(context.hostMessenger());
    host.failing = true;
    host.playing = true;
    AlarmSoundPlayer player(context.messenger());
    EXPECT_FALSE(await(player.isPlaying()));
    EXPECT_NO_THROW(await(player.playBuiltin(QStringLiteral("defult.mp3"), 1)));
    EXPECT_NO_THROW(await(player.stop()));
    EXPECT_EQ(host.calls.size(), 3u);
  }
}

TEST(AlarmSoundPlayer, PlayFinishedRunsTheSlot) {
  testhost::FakeEngineContext context;
  FakeAudioHost host(context.hostMessenger());
  AlarmSoundPlayer player(context.messenger());

  host.finish();  // no slot: answered all the same
  int finished = 0;
  player.setOnPlayFinished([&] {
    ++finished;
    player.setOnPlayFinished({});  // the panel closes from inside the callback
  });
  host.finish();
  host.finish();
  EXPECT_TRUE(testutil::waitUntil([&] { return host.answers.size() == 3; }));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(host.answers, (std::vector<bool>{true, true, true}));
}
