// The sound arbiter over a recording output: who owns the player, who may stop it,
// and who is told when another party takes it.
#include <gtest/gtest.h>

#include <functional>

#include "app/modules/alarm/sound/chime_engine.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "tests/app/alarm_popup/recording_output.h"

using namespace app::alarm;
using Owner = SoundArbiter::Owner;

namespace {

class SoundArbiterTest : public testing::Test {
 protected:
  std::shared_ptr<popup_test::RecordingOutput> out = std::make_shared<popup_test::RecordingOutput>();
  SoundArbiter arbiter{out};
  void SetUp() override {
    QObject::connect(&arbiter, &SoundArbiter::alarmMuted, [this](int id) { muted.push_back(id); });
    QObject::connect(&arbiter, &SoundArbiter::previewEnded, [this](int token) { previewEnded.push_back(token); });
  }
  std::vector<int> muted;         // windows told to show muted
  std::vector<int> previewEnded;  // previews told they ended
};

TEST_F(SoundArbiterTest, ASecondAlarmOpensMutedAndItsCloseLeavesTheFirstRinging) {
  EXPECT_FALSE(arbiter.openMuted(1));
  arbiter.playAlarm(1, "a.mp3", 0);
  EXPECT_TRUE(arbiter.openMuted(2));
  EXPECT_FALSE(arbiter.openMuted(1));
  out->calls.clear();
  arbiter.stopAlarm(2);  // B completes: A's sound goes on
  EXPECT_TRUE(out->calls.isEmpty());
  EXPECT_EQ(arbiter.owner(), Owner::Alarm);
  arbiter.stopAlarm(1);  // A's window closes (also after a saved edit): its sound stops
  EXPECT_EQ(out->calls, QStringList{"stop"});
  EXPECT_EQ(arbiter.owner(), Owner::None);
}

TEST_F(SoundArbiterTest, AnAlarmTakesThePlayerFromAChimeOrAPreview) {
  EXPECT_TRUE(arbiter.playChime("chime.mp3"));
  EXPECT_FALSE(arbiter.openMuted(1));  // a chime never mutes a pop-up
  arbiter.playAlarm(1, "a.mp3", 0);
  EXPECT_EQ(out->calls, (QStringList{"play chime.mp3 1", "stop", "play a.mp3 0"}));
  EXPECT_EQ(arbiter.owner(), Owner::Alarm);

  arbiter.stopAlarm(1);
  const int token = arbiter.newPreviewToken();
  arbiter.playPreview(token, "p.mp3");
  EXPECT_FALSE(arbiter.openMuted(2));
  arbiter.playAlarm(2, "b.mp3", 1);
  EXPECT_EQ(int(previewEnded.size()), 1);
  EXPECT_EQ(previewEnded[0], token);
  out->calls.clear();
  arbiter.stopPreview(token);  // the preview's late stop leaves the alarm alone
  EXPECT_TRUE(out->calls.isEmpty());
  EXPECT_EQ(arbiter.ownerId(), 2);
}

TEST_F(SoundArbiterTest, APreviewOrAnUnmuteMutesTheRingingAlarmVisibly) {
  arbiter.playAlarm(1, "a.mp3", 0);
  const int token = arbiter.newPreviewToken();
  arbiter.playPreview(token, "p.mp3");
  ASSERT_EQ(int(muted.size()), 1);
  EXPECT_EQ(muted[0], 1);
  EXPECT_TRUE(arbiter.isPreviewPlaying(token));

  arbiter.playAlarm(2, "b.mp3", 0);  // window 2 unmutes
  arbiter.playAlarm(1, "a.mp3", 0);  // window 1 unmutes again: 2 is muted
  ASSERT_EQ(int(muted.size()), 2);
  EXPECT_EQ(muted[1], 2);
}

TEST_F(SoundArbiterTest, AChimeNeverInterruptsAnAlarmOrAPreview) {
  arbiter.playAlarm(1, "a.mp3", 0);
  EXPECT_FALSE(arbiter.playChime("chime.mp3"));
  arbiter.stopAlarm(1);
  const int token = arbiter.newPreviewToken();
  arbiter.playPreview(token, "p.mp3");
  EXPECT_FALSE(arbiter.playChime("chime.mp3"));
  EXPECT_FALSE(out->calls.join(',').contains("chime"));

  // The chime engine's view of the player goes through the same rules.
  bool busy = false;
  arbiter.chimeSound()->isPlaying([&](bool playing) { busy = playing; });
  EXPECT_TRUE(busy);
}

TEST_F(SoundArbiterTest, TheEndOfASoundClearsItsOwner) {
  const int token = arbiter.newPreviewToken();
  arbiter.playPreview(token, "p.mp3");
  arbiter.onPlayFinished();
  EXPECT_EQ(arbiter.owner(), Owner::None);
  ASSERT_EQ(int(previewEnded.size()), 1);  // the preview button resets
  out->calls.clear();
  arbiter.stopPreview(token);  // a stale stop no longer stops anything
  EXPECT_TRUE(out->calls.isEmpty());

  // "none" plays nothing and takes nothing.
  arbiter.playAlarm(1, "none", 0);
  EXPECT_EQ(arbiter.owner(), Owner::None);
}

TEST_F(SoundArbiterTest, TheHealthCheckClearsAnOwnerWhoseSoundDied) {
  arbiter.playAlarm(1, "a.mp3", 1);
  out->playing = false;
  out->holdIsPlaying = true;
  arbiter.checkHealth();
  // Someone takes the player while the answer is on its way: the answer is stale.
  arbiter.playAlarm(2, "b.mp3", 1);
  out->answerIsPlaying();
  EXPECT_EQ(arbiter.ownerId(), 2);

  arbiter.checkHealth();
  out->answerIsPlaying();
  EXPECT_EQ(arbiter.owner(), Owner::None);
  EXPECT_FALSE(arbiter.openMuted(3));
}

TEST_F(SoundArbiterTest, StopAllEndsWhatTheArbiterStarted) {
  arbiter.stopAll();
  EXPECT_TRUE(out->calls.isEmpty());  // nothing of ours plays: nothing is stopped
  arbiter.playAlarm(1, "a.mp3", 0);
  arbiter.stopAll();
  EXPECT_EQ(out->calls.last(), "stop");
  EXPECT_EQ(arbiter.owner(), Owner::None);
}

}  // namespace
