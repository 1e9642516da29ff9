// The real program (dist/vorlenta with the app) on a private X server with a tray host:
// a reminder of the guest's database falls due while the main window is hidden in the
// tray, its pop-up window appears, and "完成" completes the task in the database. Once the
// program runs, its clock is moved to just before the due minute.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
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

using testprogram::popupWindow;
using testprogram::windowGeometry;

using testutil::await;

// A tray host (an XEmbed system tray, trayer) on the test's display, stopped with the
// object. While the program's icon sits in it, an autostart start keeps the main window
// hidden whoever asks to show it (a second start of the program included).
class TrayHost {
 public:
  ~TrayHost() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  // False when trayer is missing or does not come up.
  bool start() {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) return false;
    process_.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--SetDockType", "true", "--expand", "false"});
    return process_.waitForStarted(5000) && testutil::waitUntil([&] { return panel().isValid(); }, 10000);
  }
  // The tray's panel on the screen (invalid until it is shown).
  QRect panel() {
    const QString wid = testprogram::programWindows(process_.processId()).value(0);
    return wid.isEmpty() ? QRect() : windowGeometry(wid);
  }
  // True when one of the process's windows sits inside the panel: its icon is docked.
  bool holdsIconOf(qint64 pid) {
    const QRect p = panel();
    for (const QString& wid : testprogram::programWindows(pid))
      if (p.isValid() && p.contains(windowGeometry(wid))) return true;
    return false;
  }

 private:
  QProcess process_;
};

// The start of the next minute that is at least 10 s ahead.
QDateTime nextDueMinute() {
  const QDateTime soon = QDateTime::currentDateTime().addSecs(10);
  return QDateTime(soon.date(), QTime(soon.time().hour(), soon.time().minute())).addSecs(60);
}

// A task of the guest's database under `data`, due at `due` without a sound; its id.
QString addDueTask(const QString& data, const QDateTime& due) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  EXPECT_FALSE(db->isInMemory());
  app::alarm::AlarmDao dao(db);
  app::alarm::NewTask t;
  t.categoryId = QStringLiteral("sys_default");
  t.title = QStringLiteral("<b>喝水</b>");
  t.repeatConfig = QStringLiteral(R"({"date":"%1","calendar":"solar"})").arg(due.date().toString("yyyy-MM-dd"));
  t.alarmSound = QStringLiteral("none");
  const app::db::Task task = await(dao.addTask(t));
  await(dao.addReminder(task.id, due.time().toString("HH:mm")));
  await(db->close());
  return task.id;
}

// The status of the task `id` of the guest's database under `data` (-1 when gone).
int taskStatus(const QString& data, const QString& id) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  const std::optional<app::db::Task> task = await(dao.getTask(id));
  await(db->close());
  return task ? task->status : -1;
}

TEST(AlarmPopupProgram, ADueReminderOpensAPopupWhoseCompleteButtonCompletesTheTask) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";

  // The reminder is due at the start of the next minute (at least 10 s ahead).
  const QDateTime due = nextDueMinute();
  const QString taskId = addDueTask(data, due);
  ASSERT_FALSE(taskId.isEmpty());

  TrayHost tray;
  const bool withTray = tray.start();
  if (!withTray) std::printf("no tray host (trayer): the main window's stay in the tray is not checked\n");

  testprogram::ProgramClock clock(tmp.path());
  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), data);
  clock.addTo(env);
  program.setProcessEnvironment(env);
  program.start(testprogram::hostExe(), {QStringLiteral("--autostart")});
  ASSERT_TRUE(program.waitForStarted(30000));
  if (withTray) {
    EXPECT_TRUE(testutil::waitUntil([&] { return tray.holdsIconOf(program.processId()); }))
        << "the program's icon did not appear in the tray";
  }

  // The program's clock moves to 3 s before the due minute (on the real clock without
  // libfaketime).
  const bool moved = clock.jumpTo(due.addSecs(-3));
  const QDateTime dueHere = moved ? QDateTime::currentDateTime().addSecs(3) : due;
  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = popupWindow(program.processId())).isEmpty(); },
                                  int(QDateTime::currentDateTime().msecsTo(dueHere)) + 30000))
      << "no pop-up appeared";
  const qint64 lateMs = dueHere.msecsTo(QDateTime::currentDateTime());
  std::printf("pop-up visible %lld ms after the due second\n", static_cast<long long>(lateMs));
  if (withTray) EXPECT_FALSE(testprogram::windowVisible()) << "the main window stays in the tray";
  testprogram::pauseFor(500);  // let it draw
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_reminder_popup")).isEmpty());

  // "完成" sits at the left of the centred bottom row.
  const QRect g = windowGeometry(wid);
  testprogram::clickAt(QPoint(g.x() + 140, g.y() + 568));
  EXPECT_TRUE(testutil::waitUntil([&] { return popupWindow(program.processId()).isEmpty(); }))
      << "the pop-up stayed open";
  testprogram::pauseFor(1000);  // the status write
  testprogram::stop(program);
  EXPECT_EQ(taskStatus(data, taskId), 1);
}

// With the toolkit's pixels scaled, the pop-up (600 x 600 logical pixels) is capped at
// the screen's work area and lies inside it; its button bar is laid out at the bottom of
// the capped window, on the screen, and its "完成" completes the task.
TEST(AlarmPopupProgram, OnAScaledScreenThePopUpFitsTheWorkAreaAndItsButtonsAnswer) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();  // this test runs unscaled
  for (double scale : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    const QDateTime due = nextDueMinute();
    const QString taskId = addDueTask(data, due);
    ASSERT_FALSE(taskId.isEmpty());

    testprogram::ProgramClock clock(tmp.path());
    QProcess program;
    QProcessEnvironment env = testprogram::environment(tmp.path(), data);
    env.insert("QT_SCALE_FACTOR", QString::number(scale));
    clock.addTo(env);
    program.setProcessEnvironment(env);
    program.start(testprogram::hostExe(), {QStringLiteral("--autostart")});
    ASSERT_TRUE(program.waitForStarted(30000));
    const bool moved = clock.jumpTo(due.addSecs(-3));
    const QDateTime dueHere = moved ? QDateTime::currentDateTime().addSecs(3) : due;

    // The pop-up: as large as 600 logical pixels make, within the work area.
    const QSize expected = QSize(int(600 * scale), int(600 * scale)).boundedTo(work.size());
    QString wid;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
          for (const QString& w : testprogram::programWindows(program.processId()))
            if (windowGeometry(w).size() == expected) wid = w;
          return !wid.isEmpty();
        },
        int(QDateTime::currentDateTime().msecsTo(dueHere)) + 30000))
        << "no pop-up of " << expected.width() << "x" << expected.height() << " appeared";
    testprogram::pauseFor(500);  // let it draw
    const QRect g = windowGeometry(wid);
    EXPECT_TRUE(work.contains(g)) << "pop-up at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_reminder_popup_at_%1").arg(int(scale * 100))).isEmpty());

    // "完成" sits at the left of the centred bottom row, 32 logical pixels above the
    // window's bottom edge.
    const QPoint complete(g.x() + int(140 * scale), g.y() + g.height() - int(32 * scale));
    ASSERT_TRUE(work.contains(complete));
    testprogram::clickAt(complete);
    EXPECT_TRUE(testutil::waitUntil([&] {
      for (const QString& w : testprogram::programWindows(program.processId()))
        if (w == wid) return false;
      return true;
    })) << "the pop-up stayed open";
    testprogram::pauseFor(1000);  // the status write
    testprogram::stop(program);
    EXPECT_EQ(taskStatus(data, taskId), 1);
  }
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
