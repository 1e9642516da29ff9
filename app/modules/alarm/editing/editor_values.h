#pragma once
// The task editor's stored settings and the texts of its fields: program settings of
// a "sys_exec" task, the shutdown action, the sound row, category and group names.

#include "app/core/database/tables.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace app::alarm::editing {

inline const QString kCategoryDefault = QStringLiteral("sys_default");
inline const QString kCategoryBirthday = QStringLiteral("sys_birthday");
inline const QString kCategoryShutdown = QStringLiteral("sys_shutdown");
inline const QString kCategoryExec = QStringLiteral("sys_exec");
inline const QString kUngroupedAnchorName = QStringLiteral("__vorlenta_ungrouped__");

struct ExecSettings {
  std::optional<QString> displayName;
  QString runMode = QStringLiteral("normal");  // normal, minimized, maximized, custom
  QString args;
  friend bool operator==(const ExecSettings&, const ExecSettings&) = default;
};
// Unreadable text, a wrong type or an unknown run mode give the defaults.
ExecSettings parseExecSettings(const std::optional<QString>& text);
// {"displayName":…,"runMode":…,"args":…} in this order.
QString execSettingsJson(const ExecSettings& s);
// (value, label) of the run modes in their order on screen.
const std::vector<std::pair<QString, QString>>& runModes();

// "restart" only for {"action": "restart"}; anything else "shutdown".
QString parseShutdownAction(const std::optional<QString>& text);
QString shutdownSettingsJson(const QString& action);
QString shutdownActionLabel(const QString& action);

bool isFixedSysCategory(const QString& categoryId);
// Task type of a new task: 2 shutdown, 3 exec, else 0.
int64_t taskTypeForCategory(const QString& categoryId);

// Sound row texts.
QString alarmSoundLabel(const std::optional<QString>& sound);
QString alarmSoundRepeatLabel(int64_t count);
const std::vector<int>& alarmSoundRepeatCounts();
// The hint for a refused custom sound under the byte limit.
QString soundRefusedText(qint64 byteLimit);
inline const QString kDefaultSoundChoice = QStringLiteral("__vorlenta_default_sound__");
inline const QString kAddSoundChoice = QStringLiteral("__add__");

// "默认分类" / "未分组" when the id matches nothing listed.
QString categoryLabel(const std::vector<db::Category>& categories, const QString& id);
QString groupLabel(const std::vector<db::TaskGroup>& groups, const std::optional<QString>& id);
// Categories the menu offers: user categories and "sys_default", in order.
std::vector<db::Category> categoryMenuEntries(const std::vector<db::Category>& categories);
// Groups the menu offers: without the hidden ungrouped anchor.
std::vector<db::TaskGroup> groupMenuEntries(const std::vector<db::TaskGroup>& groups);

// A program path that exists as a file.
bool programPathExists(const std::optional<QString>& path);

}  // namespace app::alarm::editing
