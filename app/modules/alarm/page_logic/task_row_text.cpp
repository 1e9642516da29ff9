/*
 * Turns a task and its fire time into the short texts of a row and the entries of its menu.
 * taskSubtitle joins the pieces: the shutdown or program label, the date or repeat rule, the clock
 * time and the relative time. The functions depend on their arguments alone, apart from the local
 * time zone used to format times.
 */
#include "app/modules/alarm/page_logic/task_row_text.h"

#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/models/repeat_type.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace app::alarm {
namespace {

const QString kSep = QStringLiteral("  ·  ");

QJsonObject jsonObject(const std::optional<QString>& text) {
  // Missing, broken or non-object JSON all give an empty object, so callers can look up keys
  // without checks and get empty strings.
  if (!text) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

}  // namespace

QString relativeTime(int64_t fireAt, int64_t now) {
  const int64_t d = fireAt - now;
  // A past time gives a negative difference and lands here too. The later divisions round down:
  // 7199 seconds is still 1 hour, 86400 is 1 day.
  if (d < 60) return QStringLiteral("即将");
  if (d < 3600) return QString::number(d / 60) + QStringLiteral("分钟后");
  if (d >= 86400) return QString::number(d / 86400) + QStringLiteral("天后");
  return QString::number(d / 3600) + QStringLiteral("小时后");
}

std::optional<QString> shutdownActionLabel(const db::Task& task) {
  if (task.taskType != 2 && task.categoryId != QLatin1String("sys_shutdown")) return std::nullopt;
  if (!task.shutdownParams || task.shutdownParams->isEmpty()) return QStringLiteral("关机");
  // Any action other than "restart", or parameters that cannot be parsed, give the shutdown label.
  return jsonObject(task.shutdownParams).value(QLatin1String("action")).toString() == QLatin1String("restart")
             ? QStringLiteral("重启")
             : QStringLiteral("关机");
}

std::optional<QString> execLabel(const db::Task& task) {
  if (task.taskType != 3 && task.categoryId != QLatin1String("sys_exec")) return std::nullopt;
  if (!task.execPath || task.execPath->isEmpty()) return std::nullopt;
  const QJsonObject params = jsonObject(task.execParams);
  QString name = params.value(QLatin1String("displayName")).toString();
  if (name.isEmpty()) {
    const QString& path = *task.execPath;
    // Either kind of slash may separate the path. Without one, both searches give -1, so the cut
    // below starts at 0 and keeps the whole text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    name = path.mid(cut + 1);
  }
  const QString mode = params.value(QLatin1String("runMode")).toString();
  QString modeText;
  if (mode == QLatin1String("minimized")) modeText = QStringLiteral("最小化");
  else if (mode == QLatin1String("maximized")) modeText = QStringLiteral("最大化");
  else if (mode == QLatin1String("custom")) modeText = QStringLiteral("自定义");
  // A missing or different run mode adds nothing, so just the name is shown.
  return modeText.isEmpty() ? name : name + QStringLiteral(" · ") + modeText;
}

QString taskSubtitle(const db::Task& task, std::optional<int64_t> fireAt, const QDateTime& now) {
  if (!fireAt) return {};
  QString prefix;
  // The shutdown label wins when a task qualifies for both.
  if (auto s = shutdownActionLabel(task)) prefix = *s + kSep;
  else if (auto e = execLabel(task)) prefix = *e + kSep;
  const QDateTime at = QDateTime::fromSecsSinceEpoch(*fireAt);
  QString repeat;
  if (RepeatType::fromCode(int(task.repeatType)) == RepeatType::once) {
    // The year appears just for a one-time task that fires in another year than the current one.
    repeat = at.toString(at.date().year() == now.date().year() ? QStringLiteral("MM/dd") : QStringLiteral("yyyy/MM/dd"));
  } else {
    repeat = RepeatRule::fromConfig(int(task.repeatType), task.repeatConfig).describe();
  }
  return prefix + repeat + QLatin1Char(' ') + at.toString(QStringLiteral("HH:mm")) + kSep +
         relativeTime(*fireAt, now.toSecsSinceEpoch());
}

QString recentTimePrefix(const db::Task& task, std::optional<int64_t> fireAt) {
  if (!fireAt) return {};
  return RepeatRule::fromConfig(int(task.repeatType), task.repeatConfig).describe() + QLatin1Char(' ') +
         QDateTime::fromSecsSinceEpoch(*fireAt).toString(QStringLiteral("HH:mm"));
}

QString shortChipName(const QString& name) {
  // QString counts UTF-16 units, so the length is measured in code points instead.
  const std::u32string cps = name.toStdU32String();
  if (cps.size() <= 4) return name;
  return QString::fromStdU32String(cps.substr(0, 4)) + QStringLiteral("…");
}

std::vector<TaskMenuEntry> taskMenuEntries(const db::Task& task) {
  auto e = [](const char* text, const char* action, bool enabled = true) {
    return TaskMenuEntry{QString::fromUtf8(text), QString::fromLatin1(action), enabled};
  };
  switch (task.status) {
    case 0:
      return {e("开始专注", "focus", false), e("优先级 ▸", "priority"), e("移动到 ▸", "move"),
              task.isPinned ? e("取消置顶", "pin") : e("置顶", "pin"), e("复制", "copy"), e("编辑", "edit"),
              e("删除", "delete")};
    case 1: return {e("取消完成", "uncomplete"), e("删除", "delete")};
    default: return {e("恢复", "restore"), e("彻底删除", "purge")};
  }
}

// Each entry counts 46 and the frame 16: the seven entries of status 0 give 338, two entries give
// 108.
int taskMenuHeightHint(const db::Task& task) { return int(taskMenuEntries(task).size()) * 46 + 16; }

}  // namespace app::alarm
