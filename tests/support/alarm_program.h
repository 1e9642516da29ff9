#pragma once
// What walks through the reminders read back: the pop-up window of a due reminder on
// the test display, and the tasks the program left in the guest database.
#include <QObject>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "app/modules/alarm/data/alarm_dao.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"

namespace testprogram {

// A visible 600 x 600 window of the program (the reminder pop-up), or empty.
inline QString popupWindow(qint64 pid) {
  for (const QString& wid : programWindows(pid)) {
    const QRect g = windowGeometry(wid);
    if (g.width() == 600 && g.height() == 600) return wid;
  }
  return {};
}

// The tasks of the database that are not deleted, as the first read of the task list
// gives them (waits up to 20 s for it).
inline std::vector<app::db::Task> liveTasks(app::alarm::AlarmDao& dao) {
  std::optional<std::vector<app::db::Task>> rows;
  QObject context;
  auto watch = dao.watchTasks(&context, [&](const std::vector<app::db::Task>& r) { rows = r; });
  EXPECT_TRUE(testutil::waitUntil([&] { return rows.has_value(); })) << "the task list was not read";
  watch.cancel();
  std::vector<app::db::Task> live;
  for (const app::db::Task& t : rows.value_or(std::vector<app::db::Task>()))
    if (!t.deletedAt) live.push_back(t);
  return live;
}

}  // namespace testprogram
