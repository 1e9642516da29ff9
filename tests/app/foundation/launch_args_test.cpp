// Launch arguments fetched from the host's channel, end to end over a messenger.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <memory>

#include "app/core/foundation/launch_args.h"
#include "common/channels/launch_args.h"
#include "engine/method_channel.h"
#include "host/channels/launch_args_channel.h"
#include "support/qt_test_util.h"

using app::LaunchArgs;
namespace wire = vorlenta::channels::launch_args;
using testutil::waitUntil;

namespace {

// Runs LaunchArgs::init against `link` and waits for it to finish.
bool fetch(engine::MessengerLink& link, int timeoutMs = 60000) {
  // `done` is set from the callback that init gets, while waitUntil waits in this frame. Running
  // out of time gives false, which the callers' ASSERT_TRUE turns into the end of the test.
  QObject context;
  bool done = false;
  LaunchArgs::init(link.engineSide(), &context, [&] { done = true; });
  return waitUntil([&] { return done; }, timeoutMs);
}

}  // namespace

TEST(LaunchArgsTest, HostArgumentsAndTheAutostartFlag) {
  struct Case {
    std::vector<std::string> args;
    bool autostart;
  };
  // Either spelling counts at any position, but only as an exact match: other letter case or an
  // added "=1" leaves the flag false.
  const Case cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"--verbose", "/autostart"}, true},
      {{"--Autostart", "/AUTOSTART", "--autostart=1"}, false},
      {{"文档.txt", ""}, false},
  };
  for (const auto& c : cases) {
    // LaunchArgs keeps its state in statics, so the arguments of the previous case would still be
    // there.
    LaunchArgs::reset();
    engine::MessengerLink link;
    host::LaunchArgsChannel channel(link.hostSide(), c.args);
    ASSERT_TRUE(fetch(link));
    // The expected list keeps the empty argument: {"文档.txt", ""} must arrive as two items, the
    // first with its non-ASCII text intact.
    QStringList expected;
    for (const auto& a : c.args) expected << QString::fromStdString(a);
    EXPECT_EQ(LaunchArgs::args(), expected);
    EXPECT_EQ(LaunchArgs::autostart(), c.autostart) << expected.join(' ').toStdString();
  }
}

TEST(LaunchArgsTest, RetriesUntilTheHostAnswers) {
  LaunchArgs::reset();
  engine::MessengerLink link;
  std::unique_ptr<host::LaunchArgsChannel> channel;
  // For the first 350 ms the host side has no channel, so the requests sent until then find no
  // handler. Only a later attempt can bring "--autostart".
  QTimer::singleShot(350, [&] {
    channel = std::make_unique<host::LaunchArgsChannel>(link.hostSide(), std::vector<std::string>{"--autostart"});
  });
  ASSERT_TRUE(fetch(link));
  EXPECT_EQ(LaunchArgs::args(), QStringList({"--autostart"}));
  EXPECT_TRUE(LaunchArgs::autostart());
}

TEST(LaunchArgsTest, AnswerShapes) {
  struct Case {
    const char* name;
    engine::EncodableValue answer;
    QStringList expected;
  };
  const Case cases[] = {
      {"null answer stops with nothing", engine::EncodableValue(), {}},
      {"non-text items dropped",
       engine::EncodableValue(engine::EncodableList{engine::EncodableValue("a"), engine::EncodableValue(int32_t(1)),
                                                    engine::EncodableValue(true), engine::EncodableValue("/autostart")}),
       {"a", "/autostart"}},
  };
  for (const auto& c : cases) {
    LaunchArgs::reset();
    engine::MessengerLink link;
    engine::MethodChannel host(link.hostSide(), wire::kChannel);
    int calls = 0;
    // The host answers success in both cases. Items that are not text are left out, not converted:
    // "a", 1, true, "/autostart" becomes "a", "/autostart".
    host.setMethodCallHandler([&](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) {
      ++calls;
      r->success(c.answer);
    });
    ASSERT_TRUE(fetch(link)) << c.name;
    // One call shows that a null answer or a mixed list is final and starts no retry.
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(LaunchArgs::args(), c.expected) << c.name;
  }
}

TEST(LaunchArgsTest, GivesUpAfterTwentyFailedAttempts) {
  LaunchArgs::reset();
  engine::MessengerLink link;
  engine::MethodChannel host(link.hostSide(), wire::kChannel);
  int calls = 0;
  host.setMethodCallHandler([&](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) {
    ++calls;
    // An error answer counts as a failed attempt. After the twentieth, init still calls its
    // callback, so fetch returns true with empty arguments.
    r->error("busy", "not ready");
  });
  ASSERT_TRUE(fetch(link));
  EXPECT_EQ(calls, 20);
  EXPECT_TRUE(LaunchArgs::args().isEmpty());
  EXPECT_FALSE(LaunchArgs::autostart());
}

TEST(LaunchArgsChannelTest, OtherMethodsAreNotImplemented) {
  engine::MessengerLink link;
  host::LaunchArgsChannel channel(link.hostSide(), {"x"});
  engine::MethodChannel app(link.engineSide(), wire::kChannel);
  bool notImplemented = false;
  // Only the not-implemented callback is given, so any other outcome leaves the flag false and the
  // wait runs out.
  app.invokeMethod("getArgs", {},
                   std::make_unique<engine::CallbackMethodResult>(nullptr, nullptr, [&] { notImplemented = true; }));
  EXPECT_TRUE(waitUntil([&] { return notImplemented; }));
}
