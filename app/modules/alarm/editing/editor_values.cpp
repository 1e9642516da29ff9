/*
 * Converts between the text a task stores and the values and labels its editor shows. Program and
 * shutdown settings go through JSON, and the readers fall back to defaults, so a damaged setting
 * still opens as an editable one. The remaining functions turn ids, counts and paths into labels,
 * menu lists or yes/no answers. They keep no state apart from two constant tables, and runModes()
 * serves both as the list on screen and as the check on stored run modes.
 */
#include "app/modules/alarm/editing/editor_values.h"

#include "common/json.h"

#include <QFileInfo>

namespace app::alarm::editing {
namespace json = vorlenta::json;

// Each key is checked separately, so one bad value leaves its own field at the default and the
// others are still read.
ExecSettings parseExecSettings(const std::optional<QString>& text) {
  ExecSettings s;
  if (!text || text->isEmpty()) return s;
  const auto parsed = json::parse(text->toStdString());
  if (!parsed || !parsed->is_object()) return s;
  const json::Json& doc = *parsed;
  if (auto it = doc.find("displayName"); it != doc.end() && it->is_string()) {
    s.displayName = QString::fromStdString(it->get<std::string>());
  }
  if (auto it = doc.find("runMode"); it != doc.end() && it->is_string()) {
    const QString mode = QString::fromStdString(it->get<std::string>());
    // Accepts just the values listed in runModes(): a stored "fullscreen" matches nothing and
    // leaves "normal". A new mode therefore has to be added to that table before it can be read
    // back.
    for (const auto& [value, label] : runModes()) {
      if (value == mode) s.runMode = mode;
    }
  }
  if (auto it = doc.find("args"); it != doc.end() && it->is_string()) {
    s.args = QString::fromStdString(it->get<std::string>());
  }
  return s;
}

QString execSettingsJson(const ExecSettings& s) {
  json::Json o = json::Json::object();
  // A missing name is written as null, which parseExecSettings skips as a non-string, so it comes
  // back as no name.
  o["displayName"] = s.displayName ? json::Json(s.displayName->toStdString()) : json::Json(nullptr);
  o["runMode"] = s.runMode.toStdString();
  o["args"] = s.args.toStdString();
  return QString::fromStdString(o.dump());
}

const std::vector<std::pair<QString, QString>>& runModes() {
  static const std::vector<std::pair<QString, QString>> modes = {
      {QStringLiteral("normal"), QStringLiteral("常规")},
      {QStringLiteral("minimized"), QStringLiteral("最小化")},
      {QStringLiteral("maximized"), QStringLiteral("最大化")},
      {QStringLiteral("custom"), QStringLiteral("自定义参数")}};
  return modes;
}

QString parseShutdownAction(const std::optional<QString>& text) {
  if (text && !text->isEmpty()) {
    const auto doc = json::parse(text->toStdString());
    if (doc && doc->is_object()) {
      const auto it = doc->find("action");
      if (it != doc->end() && it->is_string() && it->get<std::string>() == "restart") return QStringLiteral("restart");
    }
  }
  return QStringLiteral("shutdown");
}

QString shutdownSettingsJson(const QString& action) {
  json::Json o = json::Json::object();
  // Any value except "restart" is written as "shutdown", the same fallback as in
  // parseShutdownAction.
  o["action"] = action == QLatin1String("restart") ? "restart" : "shutdown";
  return QString::fromStdString(o.dump());
}

QString shutdownActionLabel(const QString& action) {
  return action == QLatin1String("restart") ? QStringLiteral("重启") : QStringLiteral("关机");
}

// `sys_default` is not among these ids, although it is a system category that categoryMenuEntries
// still offers.
bool isFixedSysCategory(const QString& id) {
  return id == kCategoryBirthday || id == kCategoryShutdown || id == kCategoryExec;
}

int64_t taskTypeForCategory(const QString& id) {
  if (id == kCategoryShutdown) return 2;
  if (id == kCategoryExec) return 3;
  return 0;
}

QString alarmSoundLabel(const std::optional<QString>& sound) {
  if (!sound) return QStringLiteral("默认声音");
  if (*sound == QLatin1String("none")) return QStringLiteral("无");
  // The prefix "内置:" is three UTF-16 units long, so mid(3) leaves the bare name: "内置:A" becomes
  // "A". Change the number together with the prefix.
  if (sound->startsWith(QStringLiteral("内置:"))) return sound->mid(3);
  return *sound;
}

QString alarmSoundRepeatLabel(int64_t count) {
  switch (count) {
    case 0:
      return QStringLiteral("连续响铃");
    case 1:
      return QStringLiteral("响铃一次");
    case 2:
      return QStringLiteral("响铃二次");
    case 3:
      return QStringLiteral("响铃三次");
    case 5:
      return QStringLiteral("响铃五次");
    // Covers 10 from alarmSoundRepeatCounts() and also every unlisted count, such as 4. A count
    // added to that list needs its own case here.
    default:
      return QStringLiteral("响铃十次");
  }
}

const std::vector<int>& alarmSoundRepeatCounts() {
  static const std::vector<int> counts = {0, 1, 2, 3, 5, 10};
  return counts;
}

QString soundRefusedText(qint64 byteLimit) {
  const QString head = QStringLiteral("音频格式不支持或大小超过 ");
  // The division below drops the remainder, so a limit under 1048576 bytes would read "0 MB";
  // 5242880 gives "5 MB".
  if (byteLimit < 1048576) return head + QStringLiteral("上限");
  return head + QString::number(byteLimit / 1048576) + QStringLiteral(" MB");
}

QString categoryLabel(const std::vector<db::Category>& categories, const QString& id) {
  for (const auto& c : categories) {
    if (c.id == id) return c.name;
  }
  return QStringLiteral("默认分类");
}

QString groupLabel(const std::vector<db::TaskGroup>& groups, const std::optional<QString>& id) {
  if (!id) return QStringLiteral("未分组");
  for (const auto& g : groups) {
    // The anchor group is stored like any other, but its internal name must not reach the screen,
    // so a task in it reads "未分组".
    if (g.id == *id && g.name != kUngroupedAnchorName) return g.name;
  }
  return QStringLiteral("未分组");
}

std::vector<db::Category> categoryMenuEntries(const std::vector<db::Category>& categories) {
  std::vector<db::Category> out;
  for (const auto& c : categories) {
    if (!c.isSystem || c.id == kCategoryDefault) out.push_back(c);
  }
  return out;
}

std::vector<db::TaskGroup> groupMenuEntries(const std::vector<db::TaskGroup>& groups) {
  std::vector<db::TaskGroup> out;
  for (const auto& g : groups) {
    if (g.name != kUngroupedAnchorName) out.push_back(g);
  }
  return out;
}

bool programPathExists(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return false;
  const QFileInfo info(*path);
  // A directory also exists, so isFile() is needed to turn it down.
  return info.exists() && info.isFile();
}

}  // namespace app::alarm::editing
