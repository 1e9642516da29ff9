/*
 * Checks the short texts shown for a task: relative time, subtitle, time prefix, chip name and
 * menu entries with their height hint. The code under test takes its input as arguments, the
 * current time included, so the expected strings can be exact. The two table tests stream the
 * offset or the case name, which tells the failing row.
 */
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace page_test;

namespace {

TEST(RelativeTime, Table) {
  // Units round down: 3599 s gives 59 minutes, and 200000 s (about 2.3 days) gives 2 days. A time
  // already past reads the same as one less than a minute ahead.
  const struct {
    int64_t d;
    const char* text;
  } cases[] = {{-5, "即将"},     {0, "即将"},        {59, "即将"},       {60, "1分钟后"}, {3599, "59分钟后"},
               {3600, "1小时后"}, {86399, "23小时后"}, {86400, "1天后"}, {200000, "2天后"}};
  for (const auto& c : cases) EXPECT_EQ(relativeTime(1000000 + c.d, 1000000), QString::fromUtf8(c.text)) << c.d;
}

TEST(TaskSubtitle, Table) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(at("2026-03-04 09:30"));
  struct Case {
    const char* name;
    int taskType;
    const char* category;
    std::optional<QString> shutdown;
    std::optional<QString> path;
    std::optional<QString> exec;
    int repeatType;
    const char* repeatConfig;
    // Without a fire time the expected subtitle is empty, not a bare rule or date.
    std::optional<int64_t> fire;
    int status;
    const char* expected;
  };
  // Either the task type or the system category selects the shutdown or exec wording. Parameters
  // that are empty, not JSON or not an object ("[1]") fall back to the plain shutdown word or the
  // file name, and an empty path drops that part with its separator.
  const Case cases[] = {
      {"OnceThisYear", 0, "c", {}, {}, {}, 0, "{}", at("2026-03-05 09:30"), 0, "03/05 09:30  ·  1天后"},
      {"OnceNextYear", 0, "c", {}, {}, {}, 0, "{}", at("2027-03-05 09:30"), 0, "2027/03/05 09:30  ·  366天后"},
      {"NoFire", 0, "c", {}, {}, {}, 0, "{}", std::nullopt, 0, ""},
      {"Daily", 0, "c", {}, {}, {}, 1, "{}", at("2026-03-04 10:00"), 0, "每天 10:00  ·  30分钟后"},
      {"Restart", 2, "c", QStringLiteral("{\"action\":\"restart\"}"), {}, {}, 0, "{}", at("2026-03-04 09:30"), 0,
       "重启  ·  03/04 09:30  ·  即将"},
      {"ShutdownEmpty", 0, "sys_shutdown", QString(), {}, {}, 0, "{}", at("2026-03-04 09:31"), 0,
       "关机  ·  03/04 09:31  ·  1分钟后"},
      {"ShutdownBroken", 2, "c", QStringLiteral("not json"), {}, {}, 0, "{}", at("2026-03-04 09:31"), 0,
       "关机  ·  03/04 09:31  ·  1分钟后"},
      {"ExecMaximized", 3, "c", {}, QStringLiteral("C:\\x\\y.exe"), QStringLiteral("{\"runMode\":\"maximized\"}"), 0,
       "{}", at("2026-03-04 11:30"), 0, "y.exe · 最大化  ·  03/04 11:30  ·  2小时后"},
      {"ExecDisplayName", 0, "sys_exec", {}, QStringLiteral("/usr/bin/x"),
       QStringLiteral("{\"displayName\":\"编辑器\",\"runMode\":\"normal\"}"), 0, "{}", at("2026-03-04 11:30"), 0,
       "编辑器  ·  03/04 11:30  ·  2小时后"},
      {"ExecBrokenParams", 3, "c", {}, QStringLiteral("noslash"), QStringLiteral("[1]"), 0, "{}",
       at("2026-03-04 11:30"), 0, "noslash  ·  03/04 11:30  ·  2小时后"},
      {"ExecWithoutPath", 3, "c", {}, QString(), {}, 0, "{}", at("2026-03-04 11:30"), 0, "03/04 11:30  ·  2小时后"},
  };
  for (const Case& c : cases) {
    app::db::Task t = task("t", c.category);
    t.taskType = c.taskType;
    t.shutdownParams = c.shutdown;
    t.execPath = c.path;
    t.execParams = c.exec;
    t.repeatType = c.repeatType;
    t.repeatConfig = QString::fromLatin1(c.repeatConfig);
    t.status = c.status;
    EXPECT_EQ(taskSubtitle(t, c.fire, now), QString::fromUtf8(c.expected)) << c.name;
  }
}

TEST(RecentTimePrefix, RuleAndTime) {
  app::db::Task t = task("t");
  t.repeatType = 1;
  EXPECT_EQ(recentTimePrefix(t, at("2026-03-04 08:05")), QStringLiteral("每天 08:05"));
  // The repeat rule alone gives no prefix; a time is needed too.
  EXPECT_EQ(recentTimePrefix(t, std::nullopt), QString());
}

TEST(ShortChipName, FourCharactersKept) {
  EXPECT_EQ(shortChipName(QStringLiteral("四个字符")), QStringLiteral("四个字符"));
  EXPECT_EQ(shortChipName(QStringLiteral("五个字符名")), QStringLiteral("五个字符…"));
  // Emoji are whole characters: never half of a surrogate pair.
  EXPECT_EQ(shortChipName(QStringLiteral("😀😀😀😀😀")), QStringLiteral("😀😀😀😀…"));
  EXPECT_EQ(shortChipName(QString()), QString());
}

TEST(TaskMenuEntries, ByStatus) {
  auto texts = [](const app::db::Task& t) {
    QStringList out;
    // Disabled entries are put in parentheses, so one string checks order, text and enabled state.
    for (const TaskMenuEntry& e : taskMenuEntries(t)) out << (e.enabled ? e.text : "(" + e.text + ")");
    return out.join(QLatin1Char('|'));
  };
  app::db::Task t = task("t");
  EXPECT_EQ(texts(t), QStringLiteral("(开始专注)|优先级 ▸|移动到 ▸|置顶|复制|编辑|删除"));
  EXPECT_EQ(taskMenuHeightHint(t), 338);
  t.isPinned = true;
  EXPECT_EQ(texts(t), QStringLiteral("(开始专注)|优先级 ▸|移动到 ▸|取消置顶|复制|编辑|删除"));
  // The task is still pinned here, yet a completed task's menu offers no pin entry. The hint falls
  // with the entries: 338 for seven, 108 for two.
  t.status = 1;
  EXPECT_EQ(texts(t), QStringLiteral("取消完成|删除"));
  EXPECT_EQ(taskMenuHeightHint(t), 108);
  t.status = 2;
  EXPECT_EQ(texts(t), QStringLiteral("恢复|彻底删除"));
  EXPECT_EQ(taskMenuHeightHint(t), 108);
}

}  // namespace
