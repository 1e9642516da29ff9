// The real program (dist/vorlenta with the app) on a private X server: a reminder of
// the guest's database falls due while the main window is hidden in the tray, its
// pop-up window appears, and "完成" completes the task in the database.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::windowGeometry;
using testprogram::xdotool;

using testutil::await;

// A visible 600 x 600 window of the program (the reminder pop-up), or empty.
QString popupWindow(qint64 pid) {
  for (const QString& wid : xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
    if (wid.isEmpty()) continue;
    const QRect g = windowGeometry(wid);
    if (g.width() == 600 && g.height() == 600) return wid;
  }
  return {};
}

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

  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), data));
  program.start(testprogram::hostExe(), {QStringLiteral("--autostart")});
  ASSERT_TRUE(program.waitForStarted(5000));

  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = popupWindow(program.processId())).isEmpty(); },
                                  int(QDateTime::currentDateTime().msecsTo(due)) + 30000))
      << "no pop-up appeared";
  const qint64 lateMs = due.msecsTo(QDateTime::currentDateTime());
  std::printf("pop-up visible %lld ms after the due second\n", static_cast<long long>(lateMs));
  EXPECT_FALSE(testprogram::windowVisible()) << "the main window stays in the tray";
  testutil::waitUntil([] { return false; }, 500);  // let it draw
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_reminder_popup")).isEmpty());

  // "完成" sits at the left of the centred bottom row.
  const QRect g = windowGeometry(wid);
  xdotool({"mousemove", "--sync", QString::number(g.x() + 140), QString::number(g.y() + 568)});
  xdotool({"click", "1"});
  EXPECT_TRUE(testutil::waitUntil([&] { return popupWindow(program.processId()).isEmpty(); }, 10000))
      << "the pop-up stayed open";
  testutil::waitUntil([] { return false; }, 1000);  // the status write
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
