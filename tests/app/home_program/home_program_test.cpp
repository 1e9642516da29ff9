// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic input: the home board shows the desktop folder of the test's home in its
// desktop card; a file created there appears on the card; a double click opens it
// through the system action (an xdg-open of the test's own records the start); a
// reminder ticked on the reminders card is done in the reminders data.
//
// Every step waits for what the screen shows next, with generous limits, so a loaded
// machine only makes it slower. The time a new file takes to appear is printed.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "app/core/database/open_database.h"
#include "app/core/database/tables.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "support/alarm_program.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using namespace testprogram;
using testutil::await;

// Fixed layout of the home page (logical pixels).
constexpr int kTopBar = 42;   // the home top bar: 8 above a 34 px row
constexpr int kMargin = 16;   // the canvas's margin around its card grid
constexpr int kCardTitle = 40;  // a card's title bar, about

// The seeded layout's reminders card and desktop card for a canvas of `size` (the
// default layout: four columns above, the desktop card two columns wide below).
struct SeededCards {
  QRect schedule;
  QRect desktop;
};
SeededCards seededCards(QSize canvas) {
  const double gw = std::floor((canvas.width() - 2 * kMargin) / 10.0) * 10;
  const double gh = std::floor((canvas.height() - 2 * kMargin) / 10.0) * 10;
  const double c = std::floor((gw - 30) / 4 / 10) * 10;
  const double s = c + 10;
  const double lower = std::floor((gh - 20) / 2 / 10) * 10;
  const double upper = gh - 20 - lower;
  return {QRect(0, 0, int(c), int(upper)), QRect(0, int(upper + 20), int(2 * s - 10), int(lower))};
}

bool blank(const QColor& c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; }

// How many pixels of the rectangle are not near white (the card's surface).
int inked(const QImage& screen, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (!blank(screen.pixelColor(x, y))) ++n;
  return n;
}

// The first row of the column below `from` (at most `depth` down) that is not near white.
std::optional<int> firstInkBelow(const QImage& screen, QPoint from, int depth) {
  for (int y = from.y(); y < from.y() + depth; ++y)
    if (!blank(screen.pixelColor(from.x(), y))) return y;
  return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(content);
}

QStringList lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out = QString::fromUtf8(f.readAll()).split('\n');
  out.removeAll(QString());
  return out;
}

TEST(HomeProgram, DesktopCardListsOpensAndFollowsTheDesktopAndTicksAReminder) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  // The user's desktop folder (no user-dirs.dirs: $HOME/Desktop) with one file.
  const QString desktop = tmp.path() + "/home/Desktop";
  ASSERT_TRUE(QDir().mkpath(desktop));
  const QString first = desktop + "/a-notes.txt";
  writeFile(first, "notes\n");
  // An xdg-open of our own, first on PATH, records what it is asked to open.
  const QString opened = tmp.path() + "/opened.log";
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/bin"));
  writeFile(tmp.path() + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\n");
  QFile::setPermissions(tmp.path() + "/bin/xdg-open", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
  // One open reminder in the guest database.
  {
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    db->runSync([](app::db::Executor& x) {
      app::db::TasksCompanion t;
      t.id = QStringLiteral("task-home");
      t.title = QStringLiteral("首页提醒");
      t.categoryId = QStringLiteral("sys_default");
      t.createdAt = int64_t(100);
      t.updatedAt = int64_t(100);
      x.insert(app::db::TasksCompanion::insert(t));
    });
    await(db->close());
  }

  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), data);
  env.insert("PATH", tmp.path() + "/bin:" + env.value("PATH"));
  program.setProcessEnvironment(env);
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString wid = waitForMainWindow(QSize(900, 500)).id;
  ASSERT_FALSE(wid.isEmpty()) << "no main window";
  testprogram::pauseFor(1500);  // the window settles at its size before the board seeds
  const QRect g = windowGeometry(wid);
  const QPoint canvas(g.x() + kSideNav, g.y() + kTitleBar + kTopBar);
  const SeededCards cards = seededCards(QSize(g.width() - kSideNav, g.height() - kTitleBar - kTopBar));
  const QPoint origin = canvas + QPoint(kMargin, kMargin);
  const QRect desktopCard = cards.desktop.translated(origin);
  const QRect scheduleCard = cards.schedule.translated(origin);

  // The desktop card: the first icon cell (8 px body inset, 8 px icon inset, 100 × 118
  // medium cells) is drawn; the second stays empty.
  const QRect cell1(desktopCard.left() + 16 + 14, desktopCard.top() + kCardTitle + 2, 72, 70);
  const QRect cell2 = cell1.translated(100, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return inked(grabScreen(), cell1) > 100; }, 60000))
      << "the desktop card shows no icon";
  testprogram::pauseFor(500);
  EXPECT_LT(inked(grabScreen(), cell2), 10) << "one entry on the desktop";
  testutil::saveScreenScreenshot(QStringLiteral("program_home_board"));

  // A file created on the desktop appears in the second cell.
  QElapsedTimer appear;
  appear.start();
  writeFile(desktop + "/b-new.txt", "new\n");
  ASSERT_TRUE(testutil::waitUntil([&] { return inked(grabScreen(), cell2) > 100; }))
      << "the new file did not appear";
  std::printf("new desktop file on the card after %lld ms\n", static_cast<long long>(appear.elapsed()));
  testutil::saveScreenScreenshot(QStringLiteral("program_home_desktop_new_file"));

  // A double click on the first icon opens it through the system action.
  const QPoint icon = cell1.center();
  xdotool({"mousemove", "--sync", QString::number(icon.x()), QString::number(icon.y())});
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(testutil::waitUntil([&] { return lines(opened).contains(first); }))
      << "xdg-open was not asked for " << first.toStdString() << "; asked: "
      << lines(opened).join(", ").toStdString();

  // The reminders card's check box: the first ink below the title bar at its column.
  const QPoint boxColumn(scheduleCard.left() + 8 + 8 + 8 + 8, scheduleCard.top() + kCardTitle - 6);
  std::optional<int> boxTop;
  ASSERT_TRUE(testutil::waitUntil([&] { return (boxTop = firstInkBelow(grabScreen(), boxColumn, 60)).has_value(); },
                                  20000))
      << "the reminders card shows no check box";
  clickAt(QPoint(boxColumn.x(), *boxTop + 7));
  testprogram::pauseFor(200);
  testutil::saveScreenScreenshot(QStringLiteral("program_home_task_ticked"));
  // Once done, the task leaves the card: its check box goes.
  ASSERT_TRUE(testutil::waitUntil([&] { return !firstInkBelow(grabScreen(), boxColumn, 60).has_value(); }))
      << "the ticked reminder stayed on the card";
  testutil::saveScreenScreenshot(QStringLiteral("program_home_task_done"));
  // The top bar's pencil (24 px, 16 px from the page's right edge) enters edit mode.
  clickAt(QPoint(g.right() - 16 - 12, g.y() + kTitleBar + 8 + 17));
  testprogram::pauseFor(800);
  testutil::saveScreenScreenshot(QStringLiteral("program_home_edit_mode"));
  // The reminders page, the second tile of the side navigation, counts it under 已完成.
  clickAt(QPoint(g.x() + 46, g.y() + kTitleBar + 8 + 63 + 30));
  testprogram::pauseFor(1500);
  testutil::saveScreenScreenshot(QStringLiteral("program_home_task_on_reminders_page"));
  testprogram::stop(program);

  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  bool done = false;
  for (const app::db::Task& t : testprogram::liveTasks(dao))
    if (t.id == QStringLiteral("task-home")) done = t.status == 1;
  EXPECT_TRUE(done) << "the reminder is done in the reminders data";
  await(db->close());
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
