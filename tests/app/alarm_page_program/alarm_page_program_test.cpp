// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic mouse and keyboard input as a user would: on the reminders page, quick add
// "测试提醒" with the date chip set to a time about two minutes ahead; its pop-up window
// appears when the time comes; "完成" closes it; the sidebar's 已完成 counts the task.
// Once the reminder is set, the program's clock is moved to just before the due minute.
//
// Every step waits for what the screen shows next (pixels of the control it expects),
// with generous limits, so a loaded machine only makes it slower.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "support/alarm_program.h"
#include "support/private_xvfb.h"
#include "support/program_clock.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::colourNear;
using testprogram::grabScreen;
using testprogram::key;
using testprogram::popupWindow;
using testprogram::typeText;
using testprogram::windowGeometry;

using testutil::await;

// Fixed layout of the main window and the reminders page (logical pixels).
constexpr int kTitleBar = 35;
constexpr int kSideNav = 92;
constexpr int kListLeft = 316;  // the task list pane within the page
// The quick date picker opened from the date chip: its top-left within the page, and
// its parts within it for a month of five week rows (each more row moves them down).
constexpr int kPickerLeft = kListLeft + 12;
constexpr int kPickerTop = 119;
constexpr int kPickerHeight = 600;
constexpr int kWeekRow = 38;

const QColor kAccent(0x3B, 0x6E, 0xE8);

// Whether a pixel of the colour is within `radius` of the point on the screen.
bool colourAround(const QPoint& p, const QColor& colour, int radius = 4, int tolerance = 24) {
  const QImage screen = grabScreen();
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      if (screen.rect().contains(q) && colourNear(screen.pixelColor(q), colour, tolerance)) return true;
    }
  }
  return false;
}

// Week rows of the month grid the picker opens on (Monday first).
int weekRows(const QDate& day) {
  const QDate first(day.year(), day.month(), 1);
  return (first.dayOfWeek() - 1 + day.daysInMonth() + 6) / 7;
}

TEST(AlarmPageProgram, QuickAddedReminderPopsUpAndItsCompletionIsCounted) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  // The reminder is set for the whole minute at least 150 s ahead, on today's date.
  const QDateTime start = QDateTime::currentDateTime();
  QDateTime due = start.addSecs(150);
  due = QDateTime(due.date(), QTime(due.time().hour(), due.time().minute())).addSecs(60);
  if (due.date() != start.date()) GTEST_SKIP() << "too close to midnight for a reminder today";

  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  testprogram::ProgramClock clock(tmp.path());
  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), data);
  clock.addTo(env);
  program.setProcessEnvironment(env);
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(10000));

  const testprogram::ShownWindow shown = testprogram::waitForMainWindow(QSize(kSideNav + kListLeft + 600, 500));
  ASSERT_FALSE(shown.id.isEmpty()) << "no main window";
  const QRect g = shown.geometry;
  const QPoint page(g.x() + kSideNav, g.y() + kTitleBar);
  const int pageHeight = g.height() - kTitleBar;

  // 闹钟日程, the second tile of the side navigation; its page shows the date chip.
  const QPoint dateChip = page + QPoint(kListLeft + 12 + 24, 100);
  const QPoint picker = page + QPoint(kPickerLeft, std::min(kPickerTop, pageHeight - 8 - kPickerHeight));
  const int extra = (weekRows(start.date()) - 5) * kWeekRow;
  const QPoint okButton = picker + QPoint(195, 467 + extra);
  // The date chip opens the picker; its "确定" is a filled accent button. A picker opened
  // while the page is still coming in may close again: the walk starts over then. A
  // press outside an open picker closes it, so the chip is clicked again only while no
  // picker shows, and a click the program takes late has its time to open one.
  const auto pickerOpen = [&] { return colourAround(okButton, kAccent, 3, 16); };
  ASSERT_TRUE(testutil::waitUntil([&] {
    if (!pickerOpen()) {
      clickAt(QPoint(g.x() + 46, g.y() + kTitleBar + 8 + 63 + 30));
      testprogram::pauseFor(1500);
      if (!pickerOpen()) clickAt(dateChip);
    }
    if (!testutil::waitUntil(pickerOpen, 15000)) return false;
    testprogram::pauseFor(1000);
    return pickerOpen();
  }, 120000)) << "the date picker did not open";
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_picker"));

  // 时间 → the time list; the custom hour and minute fields under it, then Enter. A click
  // while the picker is still coming in may be lost: it is repeated until the list shows.
  const QPoint hour = picker + QPoint(354, 291 + extra);
  const QPoint minute = picker + QPoint(407, 291 + extra);
  ASSERT_TRUE(testutil::waitUntil([&] {
    clickAt(picker + QPoint(160, 333 + extra));
    return testutil::waitUntil([&] { return colourAround(picker + QPoint(560, 291 + extra), kAccent, 4, 40); }, 5000);
  }, 60000)) << "the time list did not open (its 自定义 button)";
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_time_list"));
  clickAt(hour);
  key("ctrl+a");
  typeText(due.toString("HH"));
  clickAt(minute);
  key("ctrl+a");
  typeText(due.toString("mm"));
  key("Return");
  // Back on the main panel: Enter confirms; the chip is highlighted with the accent.
  ASSERT_TRUE(testutil::waitUntil([&] { return !colourAround(picker + QPoint(560, 291 + extra), kAccent, 4, 40); }));
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_time_set"));
  clickAt(okButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !colourAround(okButton, kAccent, 3, 16); }))
      << "the picker stayed open";
  ASSERT_TRUE(testutil::waitUntil([&] { return colourAround(page + QPoint(kListLeft + 12, 100), kAccent, 2, 30); }))
      << "the date chip is not highlighted";

  // The title, then Enter.
  clickAt(page + QPoint(kListLeft + 200, 64));
  typeText(QStringLiteral("测试提醒"));
  key("Return");
  testprogram::pauseFor(1000);  // let the row draw for the picture
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_added"));

  QString popup;
  ASSERT_GT(QDateTime::currentDateTime().msecsTo(due), 0) << "the walk took longer than the lead time";
  // The program's clock moves to 3 s before the due minute (on the real clock without
  // libfaketime), and the program's own tick finds the reminder due.
  const bool moved = clock.jumpTo(due.addSecs(-3));
  const QDateTime dueHere = moved ? QDateTime::currentDateTime().addSecs(3) : due;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(popup = popupWindow(program.processId())).isEmpty(); },
                                  int(QDateTime::currentDateTime().msecsTo(dueHere)) + 90000))
      << "no pop-up appeared";
  std::printf("pop-up visible %lld ms after the due minute\n",
              static_cast<long long>(dueHere.msecsTo(QDateTime::currentDateTime())));
  testprogram::pauseFor(500);  // let it draw
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_popup"));

  // "完成" sits at the left of the pop-up's centred bottom row.
  const QRect pg = windowGeometry(popup);
  clickAt(QPoint(pg.x() + 140, pg.y() + 568));
  EXPECT_TRUE(testutil::waitUntil([&] { return popupWindow(program.processId()).isEmpty(); }))
      << "the pop-up stayed open";
  testprogram::pauseFor(1500);  // the sidebar's counts follow the write
  testutil::saveScreenScreenshot(QStringLiteral("program_quick_add_completed"));
  testprogram::stop(program);

  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  int completed = 0;
  QString title;
  for (const app::db::Task& t : testprogram::liveTasks(dao)) {
    if (t.status == 1) {
      ++completed;
      title = t.title;
    }
  }
  EXPECT_EQ(completed, 1) << "已完成 counts the one task";
  EXPECT_EQ(title, QStringLiteral("测试提醒"));
  await(db->close());
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
