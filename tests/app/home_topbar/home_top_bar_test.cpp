// The home top bar: the date text, the marquee's timing and movement, the ticker's
// turns and configuration changes, which links open, the bar's buttons and its
// right-click request, the long announcement following the desktop's animations
// setting, and screenshots in both themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/core/account/public_config.h"
#include "app/modules/home/topbar/announcement_ticker.h"
#include "app/modules/home/topbar/home_top_bar.h"
#include "app/modules/home/topbar/marquee_text.h"
#include "app/modules/home/topbar/topbar_logic.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/settings/settings_test_env.h"
#include "common/clock.h"
#include "support/fake_motion_source.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::home;
using app::account::Announcement;
using testutil::waitUntil;

namespace {

// Takes the duration as given, zero and negatives included, so that the ticker's own fallback is
// what gets tested. By default there is no link.
Announcement note(const char* content, qint64 seconds, const char* link = "", const char* color = "default") {
  Announcement a;
  a.content = QString::fromUtf8(content);
  a.durationSeconds = seconds;
  a.link = QString::fromUtf8(link);
  a.color = QString::fromUtf8(color);
  return a;
}

// Sends a press and its release straight to `w`, with `pos` in that widget's own coordinates.
// sendEvent returns after the handlers have run, so the caller can check the effect on the next
// line. `w` must outlive the press, because the release goes to it as well.
void press(QWidget* w, QPoint pos, Qt::MouseButton button) {
  QMouseEvent p(QEvent::MouseButtonPress, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &p);
  QMouseEvent r(QEvent::MouseButtonRelease, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &r);
}

}  // namespace

// Month and day carry no leading zero, and two spaces stand before the weekday. Monday and Sunday
// are both covered because Qt numbers the days 1 to 7, which makes Sunday the last entry and not
// the first.
TEST(TopBarRules, DateText) {
  EXPECT_EQ(todayText(QDate(2026, 3, 7)), QString::fromUtf8("2026年3月7日  星期六"));
  EXPECT_EQ(todayText(QDate(2026, 12, 14)), QString::fromUtf8("2026年12月14日  星期一"));
  EXPECT_EQ(todayText(QDate(2026, 3, 8)), QString::fromUtf8("2026年3月8日  星期日"));
}

TEST(TopBarRules, MarqueeTiming) {
  // Text 520 wide in a 300 wide view at size 15: the slack is 15 × 0.53 = 7.95, the travel 520 -
  // 300 + 7.95 = 227.95, and at 40 px/s that takes 5698.75 ms, rounded to 5699. Two holds of 2000
  // ms make the cycle 9699.
  const MarqueeTiming t = marqueeTiming(520, 300, 15);
  EXPECT_DOUBLE_EQ(t.inkSlack, 7.95);
  EXPECT_DOUBLE_EQ(t.travel, 227.95);
  EXPECT_EQ(t.scrollMs, 5699);
  EXPECT_EQ(t.cycleMs, 9699);
  EXPECT_DOUBLE_EQ(t.headFrac, 2000.0 / 9699);
  EXPECT_DOUBLE_EQ(t.endFrac, 7699.0 / 9699);
  // Holds 2 s, moves, holds 2 s at the end.
  EXPECT_DOUBLE_EQ(t.offsetAt(0), 0);
  EXPECT_DOUBLE_EQ(t.offsetAt(1999.0 / 9699), 0);
  // offsetAt takes a fraction of the whole cycle, not milliseconds. Halfway through the scroll,
  // 2849.5 ms after the first hold, half the travel is done, so the movement is linear.
  EXPECT_NEAR(t.offsetAt((2000 + 5699 / 2.0) / 9699), 227.95 / 2, 1e-9);
  // 8000 ms is past the end of the scroll at 7699 ms, so the text already rests at the full
  // travel.
  EXPECT_DOUBLE_EQ(t.offsetAt(8000.0 / 9699), 227.95);
  EXPECT_DOUBLE_EQ(t.offsetAt(1), 227.95);
  EXPECT_DOUBLE_EQ(marqueeTiming(100, 99, 0).inkSlack, 7.95);  // no size: 15
  EXPECT_EQ(marqueeTiming(100, 100, 1).scrollMs, 13);         // 0.53 px → 13.25 ms
  // Here the slack of 0.53 cancels the missing 0.53 px, so the travel is about 0; the lower bound
  // keeps the scroll time from becoming zero.
  EXPECT_EQ(marqueeTiming(100, 100.53, 1).scrollMs, 1);       // at least 1 ms
}

// A positive duration is turned into milliseconds; zero and negative ones fall back to 5 seconds.
TEST(TopBarRules, TickerDelaysAndLinks) {
  EXPECT_EQ(tickerDelayMs(3), 3000);
  EXPECT_EQ(tickerDelayMs(0), 5000);
  EXPECT_EQ(tickerDelayMs(-2), 5000);
  struct Case {
    const char* link;
    bool opens;
  };
  const Case cases[] = {{"https://example.com/news", true},
                        {"  http://example.com  ", true},
                        {"mailto:team@example.com", true},
                        {"HTTPS://EXAMPLE.COM", true},
                        {"", false},
                        {"   ", false},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"example.com", false},
                        {"https://", false},
                        {"vorlenta://open", false},
                        {"/home/user/run.desktop", false}};
  for (const Case& c : cases) EXPECT_EQ(announcementLinkTarget(c.link).has_value(), c.opens) << c.link;
}

// Calls showNext by hand in place of the timer, so the test never waits for a turn; pendingDelayMs
// tells what the timer was set to, with -1 for no turn pending.
TEST(AnnouncementTicker, TurnsEachForItsOwnTime) {
  AnnouncementTicker ticker(nullptr, {});
  EXPECT_FALSE(ticker.isVisibleTo(nullptr));
  EXPECT_EQ(ticker.sizeHint(), QSize(0, 0));
  EXPECT_EQ(ticker.pendingDelayMs(), -1);
  ticker.setAnnouncements({note("第一条", 3), note("第二条", 0)});
  EXPECT_EQ(ticker.index(), 0);
  EXPECT_EQ(ticker.pendingDelayMs(), 3000);
  EXPECT_EQ(ticker.marquee()->text(), QString::fromUtf8("第一条"));
  ticker.showNext();
  EXPECT_EQ(ticker.index(), 1);
  EXPECT_EQ(ticker.pendingDelayMs(), 5000);
  EXPECT_EQ(ticker.marquee()->text(), QString::fromUtf8("第二条"));
  // The turn after the last announcement wraps round to the first, and its own 3 s apply again.
  ticker.showNext();
  EXPECT_EQ(ticker.index(), 0);
  EXPECT_EQ(ticker.pendingDelayMs(), 3000);
  // A change while the second of three is shown: the first of the new list, its timer.
  ticker.setAnnouncements({note("a", 1), note("b", 2), note("c", 3)});
  ticker.showNext();
  ASSERT_EQ(ticker.index(), 1);
  // Index 1 would still be valid in the new list of two, so getting 0 shows that the ticker starts
  // over and does not merely limit the old index.
  ticker.setAnnouncements({note("x", 7), note("y", 8)});
  EXPECT_EQ(ticker.index(), 0);
  EXPECT_EQ(ticker.pendingDelayMs(), 7000);
  EXPECT_EQ(ticker.marquee()->text(), "x");
  // One announcement: the same marquee keeps running across turns.
  ticker.setAnnouncements({note("only", 1)});
  MarqueeText* m = ticker.marquee();
  // The pointer must stay the same: a new marquee would begin again with its opening hold, and a
  // long text with a short duration might never be read to its end.
  ticker.showNext();
  EXPECT_EQ(ticker.marquee(), m);
  // An emptied list brings back the starting state: no pending turn and no space taken.
  ticker.setAnnouncements({});
  EXPECT_EQ(ticker.pendingDelayMs(), -1);
  EXPECT_EQ(ticker.sizeHint(), QSize(0, 0));
}

TEST(AnnouncementTicker, FollowsThePublicConfiguration) {
  settingstest::MemoryPrefs prefs;
  app::account::PublicConfig config(prefs);
  // With nothing stored in the preferences there is no announcement yet, so the ticker is idle
  // until the configuration is applied.
  AnnouncementTicker ticker(&config, {});
  EXPECT_EQ(ticker.pendingDelayMs(), -1);
  const auto json = app::api::Json::parse(
      R"({"announcements":[{"content":"新版本上线","duration_seconds":4,"link":"https://example.com"}]})");
  ASSERT_TRUE(config.apply(json));
  // Read without running the event loop: the ticker has to take over the new list within apply().
  EXPECT_EQ(ticker.marquee()->text(), QString::fromUtf8("新版本上线"));
  EXPECT_EQ(ticker.pendingDelayMs(), 4000);
  EXPECT_TRUE(ticker.clickable());
}

TEST(AnnouncementTicker, OnlySafeLinksOpen) {
  std::vector<QUrl> opened;
  // The callback stands in for opening the link and records the URL, so nothing is launched.
  AnnouncementTicker ticker(nullptr, [&](const QUrl& u) { opened.push_back(u); });
  ticker.resize(300, 24);
  struct Case {
    const char* link;
    bool opens;
  };
  const Case cases[] = {{"https://example.com/a", true}, {"   ", false}, {"file:///etc/passwd", false},
                        {"mailto:a@example.com", true}};
  for (const Case& c : cases) {
    opened.clear();
    ticker.setAnnouncements({note("公告", 5, c.link)});
    ticker.resize(300, 24);
    // The cursor and the click must agree: a link that is refused shows the plain arrow and
    // ignores the press.
    EXPECT_EQ(ticker.cursor().shape(), c.opens ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.link;
    press(&ticker, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.link;
  }
}

TEST(MarqueeText, ScrollsOnlyWhenTheTextIsWider) {
  QFont font;
  font.setPixelSize(15);
  MarqueeText m(QString(60, QChar(0x6C49)), font, Qt::black);  // far wider than 300
  m.resize(300, 24);
  m.show();
  ASSERT_TRUE(m.animating());
  ASSERT_TRUE(waitUntil([&] { return m.paintCount() > 0; })) << "the first paint of the shown text";
  // The 4000 ms are the two holds of 2 s, one at each end.
  EXPECT_EQ(m.timing().cycleMs, m.timing().scrollMs + 4000);
  EXPECT_DOUBLE_EQ(m.timing().travel, m.textWidth() - 300 + 15 * 0.53);
  // Paints only when the text moves by a pixel: none during the 2 s hold.
  m.setCurrentTimeMs(100);
  testutil::drainEvents();
  const int held = m.paintCount();
  m.setCurrentTimeMs(1500);
  testutil::drainEvents();
  EXPECT_EQ(m.paintCount(), held);
  m.setCurrentTimeMs(2000 + 1000);
  EXPECT_NEAR(m.offset(), 40.0, 0.5);  // 1 s at 40 px/s, read at once: the text moves on in real time
  EXPECT_SOON(m.paintCount() > held) << m.paintCount();
  // Wide enough now: it stops at the start.
  m.resize(int(m.textWidth()) + 10, 24);
  EXPECT_FALSE(m.animating());
  EXPECT_EQ(m.offset(), 0);
  // Animations off: never scrolls.
  m.resize(300, 24);
  EXPECT_TRUE(m.animating());
  // The text is still too wide at this point, so the switch alone must stop it.
  m.setAnimationsEnabled(false);
  EXPECT_FALSE(m.animating());
}

TEST(HomeTopBar, ButtonsAndRequests) {
  vorlenta::ManualClock clock;
  // A fixed local time makes the date text predictable. The clock is declared before the bar,
  // which holds a pointer to it, and so outlives it.
  clock.setLocal(QDateTime(QDate(2026, 3, 7), QTime(9, 0)));
  TopBarServices services;
  services.clock = &clock;
  HomeTopBar bar(services);
  bar.resize(900, bar.sizeHint().height());
  bar.show();
  // home_program_test.cpp builds its screen positions on this same height, in kTopBar, and has to
  // change along with it.
  EXPECT_EQ(bar.height(), 42);
  EXPECT_EQ(bar.dateText(), QString::fromUtf8("2026年3月7日  星期六"));
  std::vector<bool> toggles;
  int adds = 0;
  std::vector<QPointF> menus;
  QObject::connect(&bar, &HomeTopBar::editingToggleRequested, [&](bool on) { toggles.push_back(on); });
  QObject::connect(&bar, &HomeTopBar::addCardRequested, [&] { ++adds; });
  QObject::connect(&bar, &HomeTopBar::blankMenuRequested, [&](QPointF p) { menus.push_back(p); });
  EXPECT_TRUE(bar.editButton()->isVisible());
  // The signal carries the wanted state, true for entering edit mode and false for leaving it. The
  // test plays the page's part and answers with setEditing.
  press(bar.editButton(), QPoint(12, 12), Qt::LeftButton);
  ASSERT_EQ(toggles.size(), 1);
  EXPECT_EQ(toggles[0], true);
  bar.setEditing(true);
  EXPECT_FALSE(bar.editButton()->isVisible());
  EXPECT_EQ(bar.addButton()->label(), QString::fromUtf8("添加新卡片"));
  EXPECT_EQ(bar.doneButton()->label(), QString::fromUtf8("退出编辑"));
  // The edit button must be gone at once, while the two edit-mode buttons may take a moment to
  // show; they are pressed only once visible.
  ASSERT_TRUE(waitUntil([&] { return bar.addButton()->isVisible() && bar.doneButton()->isVisible(); }));
  press(bar.addButton(), bar.addButton()->rect().center(), Qt::LeftButton);
  EXPECT_EQ(adds, 1);
  press(bar.doneButton(), bar.doneButton()->rect().center(), Qt::LeftButton);
  ASSERT_EQ(toggles.size(), 2);
  EXPECT_EQ(toggles[1], false);
  // A right press anywhere, on a button too, asks for the blank menu at the pointer.
  press(&bar, QPoint(400, 20), Qt::RightButton);
  press(bar.addButton(), QPoint(20, 10), Qt::RightButton);
  ASSERT_EQ(menus.size(), 2);
  // The request carries global coordinates, so the point in the bar is mapped before comparing.
  EXPECT_EQ(menus[0], QPointF(bar.mapToGlobal(QPoint(400, 20))));
}

// The desktop turns animations off and on while the bar is shown; a new
// announcement shown while they are off does not scroll either.
TEST(HomeTopBar, LongAnnouncementFollowsTheDesktopsAnimationsSetting) {
  settingstest::MemoryPrefs prefs;
  app::account::PublicConfig config(prefs);
  ASSERT_TRUE(config.apply(app::api::Json::parse(
      R"({"announcements":[{"content":"栖木工作台 新版本已发布：首页支持自由排列卡片与桌面图标，欢迎体验并反馈意见","duration_seconds":8}]})")));
  testutil::FakeMotionDesktop desktop{std::nullopt, {}};  // no setting: animations on
  app::platform::AnimationSwitch motion(desktop.source());
  TopBarServices services;
  services.config = &config;
  services.animations = &motion;
  HomeTopBar bar(services);
  bar.resize(900, bar.sizeHint().height());
  bar.show();
  ASSERT_TRUE(waitUntil([&] { return bar.ticker()->marquee() && bar.ticker()->marquee()->animating(); }));

  // Checked without waiting: the report has to reach the running marquee directly, stop it and put
  // the text back at its start.
  desktop.report(false);
  EXPECT_FALSE(bar.ticker()->marquee()->animating());
  EXPECT_EQ(bar.ticker()->marquee()->offset(), 0);
  ASSERT_TRUE(config.apply(app::api::Json::parse(
      R"({"announcements":[{"content":"服务器将于今晚 23:00 至次日 01:00 进行维护升级，期间同步功能暂停使用","duration_seconds":8}]})")));
  // The marquee may be replaced when the announcement changes, so it is fetched anew each time and
  // tested for null, and the new text shows that the change has arrived.
  ASSERT_TRUE(waitUntil([&] {
    return bar.ticker()->marquee() && bar.ticker()->marquee()->text().startsWith(QString::fromUtf8("服务器"));
  }));
  // Lets queued work run first, so that a scroll started late would be caught by the check below.
  testutil::drainEvents();
  EXPECT_FALSE(bar.ticker()->marquee()->animating()) << "a new announcement starts cut too";

  desktop.report(true);
  // Turning animations on again starts the announcement now shown, without a new configuration.
  EXPECT_TRUE(bar.ticker()->marquee()->animating());
}

TEST(HomeTopBar, Screenshots) {
  settingstest::MemoryPrefs prefs;
  app::account::PublicConfig config(prefs);
  ASSERT_TRUE(config.apply(app::api::Json::parse(
      R"({"announcements":[{"content":"栖木工作台 新版本已发布：首页支持自由排列卡片与桌面图标，欢迎体验并反馈意见","color":"blue","duration_seconds":8}]})")));
  vorlenta::ManualClock clock;
  clock.setLocal(QDateTime(QDate(2026, 3, 7), QTime(9, 0)));
  for (const bool dark : {false, true}) {
    QWidget page;
    page.setStyleSheet(dark ? "background: #1C1C1E;" : "background: #F5F5F7;");
    app::widgets::setThemeBrightness(&page, dark ? app::widgets::Brightness::dark : app::widgets::Brightness::light);
    // The page owns the bar and deletes it at the end of each round; the configuration and the
    // clock are shared by both rounds and outlive it.
    auto* bar = new HomeTopBar({&config, {}, &clock, nullptr}, &page);
    page.resize(900, bar->height());
    bar->resize(900, bar->height());
    bar->setEditing(dark);  // the dark shot shows the edit-mode buttons
    page.show();
    ASSERT_TRUE(waitUntil([&] { return bar->ticker()->marquee() != nullptr; })) << "the announcement is shown";
    // The ticker reaches its width of 300 only after a while, and the announcement scrolls because
    // it is wider than that.
    EXPECT_SOON_EQ(bar->ticker()->width(), 300);
    EXPECT_SOON(bar->ticker()->marquee()->animating());
    // 4000 ms is 2 s after the opening hold, about 80 px along at 40 px/s, so both pictures show
    // the text at nearly the same place.
    bar->ticker()->marquee()->setCurrentTimeMs(4000);  // mid-scroll
    testutil::drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(dark ? "home_top_bar_dark" : "home_top_bar_light", page).isEmpty());
  }
}
