// The feedback rate gate (one per 60 s, five per local day and device) and the dialog
// over it: the countdown on the submit button, the captions, and that only a send the
// server accepted is shown as sent and counted. The zone is Asia/Shanghai.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimeZone>

#include "app/modules/settings/feedback_dialog.h"
#include "common/clock.h"
#include "common/futures.h"
#include "settings_test_env.h"

namespace app::settings {
namespace {

using namespace std::chrono_literals;
using settingstest::HostWindow;
using settingstest::MemoryPrefs;
using widgets::Brightness;

// 2026-03-07 10:00:00 in Asia/Shanghai.
const int64_t kNowMs = 1772848800000;
// Carries its own zone, so days and midnights do not depend on the zone of the machine. At 10:00
// there are 14 hours left until local midnight.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(kNowMs, QTimeZone("Asia/Shanghai"));

// Builds both stored states and expected ones; lastAt is in milliseconds since the epoch and day
// is the local date as yyyy-MM-dd.
FeedbackState counters(int64_t lastAt, const QString& day, int64_t count, const QString& device) {
  FeedbackState s;
  s.lastAt = lastAt;
  s.day = day;
  s.dayCount = count;
  s.device = device;
  return s;
}

// Both limits are judged at 10:00 local time. A send 59.5 s ago leaves 60'000 - 59'500 = 500 ms,
// while exactly 60 s is free. A last send 600 s in the future, as after a clock set back, blocks
// for 60 + 600 = 660 s. Five sends today block until midnight, 24 - 10 = 14 h, and five from
// yesterday do not. Counters of another fingerprint are ignored even one second after the send.
TEST(FeedbackGateTest, EvaluateTable) {
  // A default decision means allowed, with no reason and no wait.
  const FeedbackDecision allowed{};
  struct Case {
    const char* what;
    // None means that the fingerprint could not be told; the stored counters then still hold, so
    // losing it does not lift the limits.
    std::optional<QString> device;
    FeedbackState state;
    FeedbackDecision decision;
  };
  const Case cases[] = {
      {"never submitted", "fp", {}, allowed},
      {"exactly 60 s later", "fp", counters(kNowMs - 60'000, "2026-03-07", 1, "fp"), allowed},
      {"59.5 s later", "fp", counters(kNowMs - 59'500, "2026-03-07", 1, "fp"),
       {false, FeedbackBlockReason::interval, 500ms}},
      {"clock set back ten minutes", "fp", counters(kNowMs + 600'000, "2026-03-07", 1, "fp"),
       {false, FeedbackBlockReason::interval, 660s}},
      {"five today", "fp", counters(kNowMs - 3'600'000, "2026-03-07", 5, "fp"),
       {false, FeedbackBlockReason::dailyLimit, 14h}},
      {"four today", "fp", counters(kNowMs - 3'600'000, "2026-03-07", 4, "fp"), allowed},
      {"five yesterday", "fp", counters(kNowMs - 86'400'000, "2026-03-06", 5, "fp"), allowed},
      {"counters of another device", "other", counters(kNowMs - 1'000, "2026-03-07", 5, "fp"), allowed},
      {"no fingerprint: the stored counters apply", std::nullopt, counters(kNowMs - 1'000, "2026-03-07", 1, "fp"),
       {false, FeedbackBlockReason::interval, 59s}},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedbackGate::evaluate(c.device, kNow, c.state), c.decision) << c.what;
}

TEST(FeedbackGateTest, DaysAndCounting) {
  EXPECT_EQ(FeedbackGate::dayKey(kNow), "2026-03-07");
  EXPECT_EQ(FeedbackGate::two(9), "09");
  EXPECT_EQ(FeedbackGate::two(10), "10");
  // 14 h less 500 ms after 10:00 is 23:59:59.5, which leaves half a second of the day.
  EXPECT_EQ(FeedbackGate::untilTomorrow(kNow.addMSecs(14 * 3'600'000 - 500)), 500ms);

  const FeedbackState today = counters(kNowMs - 120'000, "2026-03-07", 2, "fp");
  EXPECT_EQ(today.afterSubmit(kNow, QString("fp")), counters(kNowMs, "2026-03-07", 3, "fp"));
  // One second past local midnight, 00:00:01 on the next day.
  const QDateTime nextDay = kNow.addSecs(14 * 3600 + 1);
  EXPECT_EQ(today.afterSubmit(nextDay, QString("fp")).dayCount, 1) << "after local midnight the count starts again";
  // A new fingerprint does not inherit the 2 sends of the old one: its count starts at 1 and the
  // state now belongs to it.
  EXPECT_EQ(today.afterSubmit(kNow, QString("new")), counters(kNowMs, "2026-03-07", 1, "new"));
  // Without a fingerprint the stored one stays, so the counters keep their owner.
  EXPECT_EQ(today.afterSubmit(kNow, std::nullopt).device, "fp");
}

TEST(FeedbackGateTest, StateRoundTripsThroughThePreferences) {
  MemoryPrefs prefs;
  const FeedbackState s = counters(kNowMs, "2026-03-07", 3, "fp");
  EXPECT_TRUE(testutil::await(s.save(prefs)));
  // The list also fixes the order of the four writes, since MemoryPrefs notes each key as it is
  // set.
  EXPECT_EQ(prefs.writes, (QStringList{"vorlenta_feedback_last_at", "vorlenta_feedback_day",
                                       "vorlenta_feedback_day_count", "vorlenta_feedback_device"}));
  EXPECT_EQ(FeedbackState::load(prefs), s);
  // An empty store loads as the default state, which the gate treats as never submitted.
  EXPECT_EQ(FeedbackState::load(MemoryPrefs()), FeedbackState{});
}

// A dialog over fake services: the clock, the login state, the fingerprint and a send
// whose outcome the test decides.
struct FeedbackFixture {
  explicit FeedbackFixture(FeedbackState stored = {}, bool loggedIn = true, QString fp = "fp",
                           Brightness b = Brightness::light)
      : host(b), clock(kNowMs) {
    stored.save(prefs);
    // Forgets the keys noted while seeding, so a later entry means that the dialog itself stored
    // something.
    prefs.writes.clear();
    services.prefs = &prefs;
    services.clock = &clock;
    services.loggedIn = [loggedIn] { return loggedIn; };
    services.fingerprint = [fp] { return QtFuture::makeReadyFuture(std::optional<QString>(fp)); };
    // The send stays open until succeed() or fail() settles it, which lets a test look at the
    // dialog while it is submitting.
    services.sendFeedback = [this](const QString& text) {
      sentTexts << text;
      // A new promise for each send, so one test can fail the first and accept the second.
      pending = vorlenta::futures::makePromise<void>();
      return pending->future();
    };
    done = showFeedbackDialog(host.button, services, [this](FeedbackDialog* d) { dialog = d; });
    // The dialog is handed over through the callback, which need not have run when the call
    // returns. If it never comes the pointer stays null, hence the ASSERT_NE in the tests.
    testutil::waitUntil([this] { return dialog != nullptr; });
  }
  QString label() const { return dialog->submitButton()->text(); }
  // isVisible() is true only while the parents are visible too, which holds because HostWindow
  // shows its window.
  bool shows(const char* key) const { return dialog->caption(key)->isVisible(); }
  void type(const QString& text) { dialog->input()->setPlainText(text); }
  void succeed() {
    vorlenta::futures::resolve(pending);
    // Lets the dialog's reaction to the settled future run before the test goes on.
    testutil::drainEvents();
  }
  void fail() {
    vorlenta::futures::rejectWith(pending, std::runtime_error("network"));
    testutil::drainEvents();
  }

  HostWindow host;
  vorlenta::ManualClock clock;
  MemoryPrefs prefs;
  // Holds pointers to the members above and lambdas that capture the fixture, so a fixture must
  // not be copied or moved.
  SettingsServices services;
  QStringList sentTexts;
  vorlenta::futures::PromisePtr<void> pending;
  FeedbackDialog* dialog = nullptr;
  QFuture<void> done;
};

// Follows one dialog on a hand-driven clock: a blank try, a failed send, an accepted one, then the
// countdown to its end. Preferences and dayCount may change only at the accepted send.
TEST(FeedbackDialogTest, SubmitCountsDownAndCountsOnlyAcceptedSends) {
  FeedbackFixture f(counters(kNowMs - 59'500, "2026-03-07", 1, "fp"));
  ASSERT_NE(f.dialog, nullptr);
  EXPECT_EQ(f.label(), "提交") << "59.5 s after: the whole seconds left are 0";
  EXPECT_TRUE(f.dialog->submitButton()->isEnabled());
  EXPECT_FALSE(f.dialog->countdownRunning());

  f.type("   ");
  f.dialog->submit();
  EXPECT_TRUE(f.sentTexts.isEmpty()) << "blank text sends nothing";

  f.type("  字体太小了  ");
  // The gate would still report 500 ms here, yet the send goes out: the dialog counts whole
  // seconds, and 500 ms make 0 of them.
  QTest::mouseClick(f.dialog->submitButton(), Qt::LeftButton);
  // Sent without the outer spaces, while the input keeps the text as typed.
  EXPECT_EQ(f.sentTexts, QStringList{"字体太小了"});
  EXPECT_EQ(f.label(), "提交中…");
  EXPECT_FALSE(f.dialog->input()->isEnabled());
  EXPECT_FALSE(f.dialog->cancelButton()->isEnabled());
  EXPECT_TRUE(f.prefs.writes.isEmpty()) << "nothing counts before the server accepted";

  f.clock.advanceMs(1'500);
  f.fail();
  EXPECT_FALSE(f.shows("feedback-success")) << "a failed send is not shown as sent";
  EXPECT_TRUE(f.shows("feedback-failed"));
  EXPECT_TRUE(f.prefs.writes.isEmpty()) << "and does not count";
  EXPECT_EQ(f.dialog->state().dayCount, 1);
  EXPECT_EQ(f.dialog->input()->toPlainText(), "  字体太小了  ") << "the text stays for another try";
  EXPECT_EQ(f.label(), "提交");
  EXPECT_TRUE(f.dialog->submitButton()->isEnabled());

  QTest::mouseClick(f.dialog->submitButton(), Qt::LeftButton);
  // The answer takes 300 ms, so 60'000 - 300 = 59'700 ms are left when it arrives, shown as 59s.
  f.clock.advanceMs(300);
  f.succeed();
  EXPECT_TRUE(f.shows("feedback-success"));
  EXPECT_FALSE(f.shows("feedback-failed"));
  EXPECT_EQ(f.label(), "59s") << "right after a submission";
  EXPECT_FALSE(f.dialog->submitButton()->isEnabled());
  EXPECT_TRUE(f.dialog->countdownRunning());
  EXPECT_TRUE(f.dialog->input()->toPlainText().isEmpty());
  // The stored time is that of the click, kNowMs + 1'500, and not of the answer 300 ms later; only
  // the accepted send raised the count from 1 to 2.
  EXPECT_EQ(FeedbackState::load(f.prefs), counters(kNowMs + 1'500, "2026-03-07", 2, "fp"));
  settingstest::shoot("settings_feedback_countdown_light", f.host.window);

  f.clock.advanceMs(1'000);
  // Moving the manual clock does not refresh the label, so the tick is made by hand. 58'700 ms are
  // left now, shown as 58s.
  f.dialog->tick();
  EXPECT_EQ(f.label(), "58s");
  // Uses up exactly the 58'700 ms that were left.
  f.clock.advanceMs(58'700);
  f.dialog->tick();
  EXPECT_EQ(f.label(), "提交");
  EXPECT_FALSE(f.dialog->countdownRunning()) << "the timer stops at 0";
  EXPECT_TRUE(f.shows("feedback-success")) << "until the next submission starts";
}

// The accepted send makes the count 5, so the 60 s interval and the daily limit both hold at once.
// The daily limit wins, and its caption takes the place of a countdown.
TEST(FeedbackDialogTest, FifthOfTheDayBlocksUntilTomorrow) {
  FeedbackFixture f(counters(kNowMs - 3'600'000, "2026-03-07", 4, "fp"));
  f.type("第五条");
  f.dialog->submit();
  f.succeed();
  EXPECT_TRUE(f.shows("feedback-daily-limit"));
  EXPECT_FALSE(f.dialog->submitButton()->isEnabled());
  EXPECT_EQ(f.label(), "提交") << "no countdown while the daily limit holds";
  EXPECT_FALSE(f.dialog->countdownRunning());
  settingstest::shoot("settings_feedback_daily_limit_light", f.host.window);
}

// The state right after opening, before anything is typed. With five sends today and the last only
// 10 s ago, the daily limit again goes before the interval, so the label shows no seconds.
TEST(FeedbackDialogTest, StartStatesTable) {
  struct Case {
    const char* what;
    FeedbackState stored;
    bool loggedIn;
    QString fp;
    QString label;
    bool enabled;
    QStringList captions;
  };
  const Case cases[] = {
      {"clock set back ten minutes", counters(kNowMs + 600'000, "2026-03-07", 1, "fp"), true, "fp", "660s", false,
       {}},
      {"another fingerprint's counters", counters(kNowMs - 1'000, "2026-03-07", 5, "old"), true, "fp", "提交", true,
       {}},
      {"not logged in", {}, false, "fp", "提交", false, {"feedback-login-required"}},
      {"five today", counters(kNowMs - 10'000, "2026-03-07", 5, "fp"), true, "fp", "提交", false,
       {"feedback-daily-limit"}},
  };
  for (const Case& c : cases) {
    FeedbackFixture f(c.stored, c.loggedIn, c.fp);
    ASSERT_NE(f.dialog, nullptr) << c.what;
    EXPECT_EQ(f.label(), c.label) << c.what;
    EXPECT_EQ(f.dialog->submitButton()->isEnabled(), c.enabled) << c.what;
    QStringList shown;
    for (const char* key : {"feedback-login-required", "feedback-success", "feedback-daily-limit", "feedback-failed"})
      if (f.shows(key)) shown << key;
    EXPECT_EQ(shown, c.captions) << c.what;
    f.type("想要深色图标");
    // Calls submit() directly, past the disabled button, so a blocked state has to be refused by
    // submit() itself.
    f.dialog->submit();
    EXPECT_EQ(f.sentTexts.size(), c.enabled ? 1 : 0) << c.what;
    // Only the row with the other fingerprint gets here; its stored 5 belonged to "old", so the
    // count restarts at 1 for "fp".
    if (c.enabled) {
      f.succeed();
      EXPECT_EQ(FeedbackState::load(f.prefs), counters(kNowMs, "2026-03-07", 1, "fp"))
          << c.what << ": the new fingerprint's first submission";
    }
  }
}

TEST(FeedbackDialogTest, Screenshots) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    FeedbackFixture ready({}, true, "fp", b);
    ready.type("希望提醒可以按周重复，并且在锁屏时也能弹出。");
    settingstest::shoot(QStringLiteral("settings_feedback_") + settingstest::themeName(b), ready.host.window);
    FeedbackFixture guest({}, false, "fp", b);
    settingstest::shoot(QStringLiteral("settings_feedback_login_") + settingstest::themeName(b), guest.host.window);
  }
}

}  // namespace
}  // namespace app::settings
