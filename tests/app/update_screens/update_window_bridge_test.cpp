// The update window's height and modes, and the bridge: reuse of a window open in the
// same mode, close-then-open on a mode change, and the host's null answers.
#include <gtest/gtest.h>

#include "app/modules/update/update_window_bridge.h"
#include "app/modules/update/update_window_mode.h"
#include "common/channels/secondary_window.h"
#include "engine/binary_messenger.h"
#include "support/qt_test_util.h"

namespace app::update {
namespace {

namespace wire = vorlenta::channels::secondary_window;
using engine::EncodableValue;

// Covers the plain rules first (changelog text, height, mode names and button methods), then the
// bridge's memory of its open window. A bridge call crosses a messenger link to a scripted host,
// which notes each call as text and answers with an id, a flag or null. The bridge keeps the mode
// and id of the last window, so the steps within one test build on each other. The host's answers
// have to be set before the call that should meet them.
TEST(UpdateWindowHeight, Table) {
  struct Case {
    const char* what;
    QString changelog;
    QString mode;
    double height;
  };
  // The changelogs hold a backslash and an n as two characters, not a real line break. Length
  // counts as well as breaks: 100 characters without a break give 269, more than the 235 of two
  // one-letter lines. Eight short lines and 1000 characters both end at 303.
  const Case cases[] = {
      {"no changelog", "", "ready", 174},
      {"one line of 100 characters", QString(100, 'a'), "ready", 269},
      {"two one-letter lines", "a\\nb", "confirm", 235},
      {"six or more effective lines", "1\\n2\\n3\\n4\\n5\\n6\\n7\\n8", "ready", 303},
      {"a long text caps at six lines", QString(1000, 'x'), "force", 303},
      {"failed hides the changelog", "a\\nb", "failed", 174},
  };
  for (const Case& c : cases) {
    // Length and lines are taken from the normalised text. Raw, "a\\nb" is four characters with no
    // line break; normalised it is three characters on two lines.
    const QString text = normaliseChangelog(c.changelog);
    // A hidden changelog adds no height, whatever its length: the same two lines give 235 in
    // confirm and 174 in failed.
    const bool shown = !text.isEmpty() && c.mode != "failed";
    EXPECT_EQ(computeUpdateWindowHeight(int(text.size()), changelogLines(text), shown), c.height) << c.what;
  }
  EXPECT_EQ(normaliseChangelog("  修复\\n优化  "), "修复\n优化");
}

TEST(UpdateWindowMode, NamesAndTexts) {
  // Modes travel to the window as names, so every name has to read back as the mode it came from.
  for (auto m : {UpdateWindowMode::ready, UpdateWindowMode::confirm, UpdateWindowMode::failed, UpdateWindowMode::force,
                 UpdateWindowMode::forceReady})
    EXPECT_EQ(modeFromName(modeName(m)), m);
  // A name that is not recognised falls back to ready instead of failing.
  EXPECT_EQ(modeFromName("Confirm"), UpdateWindowMode::ready) << "letter case counts";
  EXPECT_EQ(modeFromName(""), UpdateWindowMode::ready);
  EXPECT_STREQ(textsFor(UpdateWindowMode::forceReady).primaryMethod, "update");
  EXPECT_STREQ(textsFor(UpdateWindowMode::force).primaryMethod, "openMainAndDownload");
  EXPECT_STREQ(textsFor(UpdateWindowMode::failed).primaryLabel, "去官网");
}

// The host's side of "vorlenta/reminder_main": records the calls; answers `open` with
// the next id (or null), `isOpen` with the scripted value.
struct FakeHost {
  FakeHost() : channel(link.hostSide(), wire::kMainChannel) {
    channel.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      QString entry = QString::fromStdString(call.method);
      if (call.method == wire::kOpen) {
        const auto* map = call.argumentsMap();
        entry += ' ' + QString::fromStdString(engine::GetStringArg(map, "mode", "?"));
        calls << entry;
        // The call is already recorded here, so a test sees the open request even when the answer
        // is null.
        if (openNull) return r->success();
        return r->success(EncodableValue(int64_t(++lastId)));
      }
      // close and isOpen carry the bare window id as their argument, which gives entries such as
      // "close 41".
      if (const auto* id = std::get_if<int64_t>(&call.arguments.variant())) entry += ' ' + QString::number(*id);
      calls << entry;
      if (call.method == wire::kIsOpen) return isOpen ? r->success(EncodableValue(*isOpen)) : r->success();
      r->success();
    });
  }
  // Stays above the channel: members are initialised in the order they are declared, and the
  // channel is built from this link.
  engine::MessengerLink link;
  engine::MethodChannel channel;
  QStringList calls;
  // Three answers are possible: true, false, or null when empty.
  std::optional<bool> isOpen = true;
  bool openNull = false;
  // Raised before it is sent, so the first window opened gets 41.
  int64_t lastId = 40;
};

UpdateWindowRequest request(const QString& mode) {
  UpdateWindowRequest r;
  r.mode = mode;
  r.version = "1.0.2";
  r.currentVersion = "1.0.1";
  r.height = 174;
  return r;
}

TEST(UpdateWindowBridgeTest, ReusesTheSameModeAndReplacesAnother) {
  FakeHost host;
  UpdateWindowBridge bridge(host.link.engineSide());
  EXPECT_EQ(testutil::await(bridge.open(request("ready"))), 41);
  EXPECT_EQ(testutil::await(bridge.open(request("ready"))), 41) << "same mode: the open window";
  // The first open asks no isOpen because nothing is remembered yet; the second asks about 41 and
  // stops there.
  EXPECT_EQ(host.calls, (QStringList{"open ready", "isOpen 41"})) << "no second open";

  host.calls.clear();
  EXPECT_EQ(testutil::await(bridge.open(request("confirm"))), 42);
  // The order matters: the old window is checked and closed before the new one opens, so two never
  // stand side by side.
  EXPECT_EQ(host.calls, (QStringList{"isOpen 41", "close 41", "open confirm"}));
  EXPECT_EQ(bridge.mode(), "confirm");

  host.calls.clear();
  host.isOpen = std::nullopt;
  EXPECT_TRUE(testutil::await(bridge.isAliveWithMode("confirm"))) << "a null isOpen counts as open";
  // The window is open, but in confirm, so asking for ready has to say no.
  EXPECT_FALSE(testutil::await(bridge.isAliveWithMode("ready")));

  host.isOpen = false;  // the user closed it
  EXPECT_EQ(testutil::await(bridge.open(request("confirm"))), 43);
  // Only the last two calls are compared, because the isAliveWithMode checks above have left
  // entries of their own.
  EXPECT_EQ(host.calls.mid(host.calls.size() - 2), (QStringList{"isOpen 42", "open confirm"}))
      << "forgotten and opened anew, no close";
}

TEST(UpdateWindowBridgeTest, NullOpenAnswerIsIdZero) {
  FakeHost host;
  host.openNull = true;
  UpdateWindowBridge bridge(host.link.engineSide());
  EXPECT_EQ(testutil::await(bridge.open(request("failed"))), 0);
  // The mode is remembered although the host gave no id; it is the next alive check that drops it.
  EXPECT_EQ(bridge.mode(), "failed");
  EXPECT_FALSE(testutil::await(bridge.isAliveNow()));
  EXPECT_EQ(bridge.mode(), "") << "cleared by the open test";
  // Emptied so that the last expectation sees only what close() sends.
  host.calls.clear();
  testutil::await(bridge.close());
  EXPECT_TRUE(host.calls.isEmpty()) << "nothing remembered: no host call";
}

}  // namespace
}  // namespace app::update
