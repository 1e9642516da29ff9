// The update prompts at start-up and per cycle over a real checker: which window opens
// (or none), whether a download happens, and what happens to the update record.
#include <gtest/gtest.h>

#include "prompts_env.h"

namespace {

using updatescreens::PromptsFixture;
using updatetest::await;
using app::update::UpdateState;

// Each case announces an update entry, sets up the stored record, awaits one call on the prompts
// and then reads back the windows opened, the package requests and the record. The start-up table
// builds a new environment per row, so windows and request counts never carry over. The cycle
// tests make several calls on one fixture where the rule under test shows only across calls, such
// as a back-off running down. The announcement and the record have to be in place before the
// prompt call that reads them.
class CyclePrompt : public PromptsFixture {};

TEST(StartupPrompt, Table) {
  struct Case {
    const char* what;
    bool autoUpdate;
    bool force;
    int rollout;
    bool packageFromEarlierRun;
    bool corruptPackage;
    QStringList modes;
    // Counted from the start of the row, so the fetch of the earlier run is included: the first
    // row expects 1 although its prompt downloads nothing, and the third expects 1 because its
    // prompt does.
    int requests;  // package downloads in total
  };
  const Case cases[] = {
      {"auto on, usable package: ready, no download", true, false, 100, true, false, {"ready"}, 1},
      {"auto on, forced, usable package", true, true, 100, true, false, {"forceReady"}, 1},
      {"auto on, no package: downloads, then ready", true, false, 100, false, false, {"ready"}, 1},
      {"auto off, package fails verification: deleted, confirm", false, false, 100, true, true, {"confirm"}, 1},
      {"auto off, forced, nothing downloaded: force", false, true, 100, false, false, {"force"}, 0},
      {"outside the rollout: nothing", true, false, 0, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    updatescreens::PromptsEnv env;
    auto& info = env.info;
    auto& checker = env.checker;
    auto& prompts = env.prompts;
    auto u = info;
    u.force = c.force;
    u.rollout = c.rollout;
    env.announce(u);
    env.autoUpdate = c.autoUpdate;
    // Stands for the earlier run: it leaves a package on disk and a record marked ready. It has to
    // come after the announcement and before the corruption below, which overwrites the file it
    // fetched.
    if (c.packageFromEarlierRun) ASSERT_TRUE(await(checker->check()).ready);
    // The record still says ready at this point, so only a verification at prompt time can notice
    // the damage.
    if (c.corruptPackage) updatetest::writeAll(env.pkgPath(), "not a zip");
    await(prompts->maybePromptUpdate());
    EXPECT_EQ(env.modes(), c.modes);
    EXPECT_EQ(env.requests(), c.requests);
    EXPECT_EQ(prompts->promptedThisRun(), !c.modes.isEmpty());
    if (c.corruptPackage) {
      // A rejected package goes completely: the file, the ready flag, and the path and hash in the
      // record. The request count stays at 1, so it is not fetched again while automatic updates
      // are off.
      EXPECT_FALSE(QFileInfo::exists(env.pkgPath()));
      EXPECT_FALSE(env.state().ready);
      EXPECT_TRUE(env.state().pkgPath.isEmpty());
      EXPECT_TRUE(env.state().pkgSha256.isEmpty());
    }
    // The row outside the rollout opens no window, and first() must not be called on an empty
    // list.
    if (!c.modes.isEmpty()) {
      const auto& w = env.windows.first();
      EXPECT_EQ(w.version, "1.0.2");
      EXPECT_EQ(w.currentVersion, "1.0.1");
      EXPECT_EQ(w.changelog, "修复若干问题\n提升稳定性");
      EXPECT_EQ(w.height, 235) << "two lines shown";
    }
  }
}

TEST_F(CyclePrompt, BackOffWhileAutomaticUpdatesAreOff) {
  autoUpdate = false;
  info.url = server.baseUrl() + "/pkg/missing.zip";
  announce(info);
  UpdateState s;
  s.latest = "1.0.2";
  // Two cycles to sit out: the first call takes 2 to 1, the second 1 to 0, both silently, and the
  // third finds 0 and opens the window.
  s.skipCycles = 2;
  store(s);
  await(prompts->promptUpdateFromCycle());
  EXPECT_TRUE(windows.isEmpty());
  EXPECT_EQ(state().skipCycles, 1);
  await(prompts->promptUpdateFromCycle());
  EXPECT_TRUE(windows.isEmpty());
  EXPECT_EQ(state().skipCycles, 0);
  await(prompts->promptUpdateFromCycle());
  EXPECT_EQ(modes(), QStringList{"confirm"});
  EXPECT_EQ(requests(), 0) << "nothing is downloaded while automatic updates are off";
}

TEST_F(CyclePrompt, SeventySecondFailureOpensFailedOnceAndThenNothing) {
  info.url = server.baseUrl() + "/pkg/missing.zip";
  announce(info);
  UpdateState s;
  s.latest = "1.0.2";
  s.lastFailedVersion = "1.0.2";
  // One short of the limit: the missing package makes this cycle's download fail, which is failure
  // 72 and opens the failed form.
  s.failCount = 71;
  store(s);
  await(prompts->promptUpdateFromCycle());
  EXPECT_EQ(modes(), QStringList{"failed"});
  EXPECT_EQ(windows.first().height, 174) << "no changelog in the failed form";

  // A later cycle downloads in the background but opens no further window.
  announce(PromptsFixture::entry("1.0.2", "/pkg/1.0.2.zip", pkg));
  await(prompts->promptUpdateFromCycle());
  EXPECT_TRUE(state().ready);
  EXPECT_EQ(modes(), QStringList{"failed"});
}

TEST_F(CyclePrompt, NothingNewerBringsTheRecordUpToDate) {
  UpdateState s;
  s.latest = "1.0.0";
  s.failCount = 3;
  s.skipCycles = 4;
  store(s);
  auto u = info;
  // The same version as the running program, so there is nothing to offer.
  u.version = "1.0.1";
  announce(u);
  await(prompts->promptUpdateFromCycle());
  EXPECT_TRUE(windows.isEmpty());
  EXPECT_EQ(state().failCount, 0);
  // Cleared in one call, from 4 to 0, rather than counted down by one as in a back-off cycle.
  EXPECT_EQ(state().skipCycles, 0);
}

}  // namespace
