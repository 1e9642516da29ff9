// The real program (dist/vorlenta with the app) on a private X server with a tray host:
// a reminder of the guest's database falls due while the main window is hidden in the
// tray, its pop-up window appears, and "完成" completes the task in the database. Once the
// program runs, its clock is moved to just before the due minute.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

TEST(AlarmPopupProgram, ADueReminderOpensAPopupWhoseCompleteButtonCompletesTheTask) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";

  // The reminder is due at the start of the next minute (at least 10 s ahead).
  QDateTime due = QDateTime::currentDateTime().addSecs(10);
  due = QDateTime(due.date(), QTime(due.time().hour(), due.time().minute())).addSecs(60);
  QString taskId;
  {
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    ASSERT_FALSE(db->isInMemory());
    app::alarm::AlarmDao dao(db);
    app::alarm::NewTask t;
    t.categoryId = QStringLiteral("sys_default");
    t.title = QStringLiteral("<b>喝水</b>");
    t.repeatConfig = QStringLiteral(R"({"date":"%1","calendar":"solar"})").arg(due.date().toString("yyyy-MM-dd"));
    t.alarmSound = QStringLiteral("none");
    const app::db::Task task = await(dao.addTask(t));
    taskId = task.id;
    await(dao.addReminder(task.id, due.time().toString("HH:mm")));
    await(db->close());
  }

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

  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  const std::optional<app::db::Task> after = await(dao.getTask(taskId));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 1);
  await(db->close());
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
