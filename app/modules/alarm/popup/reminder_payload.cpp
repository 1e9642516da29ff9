/*
 * Builds the data a reminder pop-up starts with from a task, its reminder and texts read
 * beforehand. buildReminderPayload calls the smaller rules for snoozing, system action and program
 * name, and toEncodableMap then turns the ordered entries into the map form for the host. JSON
 * columns that are empty, broken or not objects are treated as absent, so each rule falls back to
 * its default.
 */
#include "app/modules/alarm/popup/reminder_payload.h"

#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "common/json.h"

namespace app::alarm {
namespace {

using vorlenta::json::Json;

// Months count as 30 days and years as 365, so lengths are approximate. An unknown unit gives 0
// and adds nothing to the interval.
qint64 minutesPerUnit(const std::string& unit) {
  if (unit == "year") return 525600;
  if (unit == "month") return 43200;
  if (unit == "week") return 10080;
  if (unit == "day") return 1440;
  if (unit == "hour") return 60;
  if (unit == "minute") return 1;
  return 0;
}

// The JSON object of a non-empty text column, if it holds one.
std::optional<Json> objectOf(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  std::optional<Json> json = vorlenta::json::parse(text->toStdString());
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

std::optional<QString> textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::vector<std::pair<int, bool>> buildCanSnooze(const db::Task& task) {
  const RepeatRule rule = RepeatRule::fromConfig(static_cast<int>(task.repeatType), task.repeatConfig);
  std::vector<std::pair<int, bool>> offer;
  // An interval rule without a mode counts as regular.
  const bool regularInterval =
      rule.type == RepeatType::interval && rule.intervalMode.value_or(QStringLiteral("regular")) == "regular";
  qint64 length = 0;
  if (regularInterval && rule.parts && rule.parts->is_object()) {
    // The units add up: 1 hour and 30 minutes make 90. Counts that are not integers are skipped.
    for (const auto& [unit, count] : rule.parts->items())
      if (count.is_number_integer()) length += minutesPerUnit(unit) * count.get<qint64>();
  }
  // The comparison is strict: an interval of 20 minutes offers 5 and 10 but not 20. All five
  // lengths stay in the list, each with its flag. A regular interval without usable parts has
  // length 0 and offers none.
  for (int minutes : kSnoozeMinutes) offer.emplace_back(minutes, !regularInterval || minutes < length);
  return offer;
}

QString systemActionOf(const db::Task& task) {
  // The task type alone decides here; the category is not looked at.
  if (task.taskType == 2) {
    const std::optional<Json> params = objectOf(task.shutdownParams);
    // Missing or unreadable parameters, or any other action, mean "shutdown".
    if (params && textMember(*params, "action") == QStringLiteral("restart")) return QStringLiteral("restart");
    return QStringLiteral("shutdown");
  }
  if (task.taskType == 3) return QStringLiteral("exec");
  return {};
}

QString execDisplayNameOf(const db::Task& task) {
  if (task.taskType != 3) return {};
  if (const std::optional<Json> params = objectOf(task.execParams)) {
    // A display name of nothing but blanks is empty after trimming, so the file name is used
    // instead.
    const QString name = textMember(*params, "displayName").value_or(QString()).trimmed();
    if (!name.isEmpty()) return name;
  }
  const QString path = task.execPath.value_or(QString());
  // Without a slash both searches give -1 and the whole path is the name.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return path.mid(cut + 1);
}

std::pair<QString, QString> execRunModeAndArgs(const db::Task& task) {
  QString runMode = QStringLiteral("normal");
  QString args;
  if (const std::optional<Json> params = objectOf(task.execParams)) {
    // The default applies when the member is missing or not a string; an empty string is kept as
    // it is.
    runMode = textMember(*params, "runMode").value_or(runMode);
    args = textMember(*params, "args").value_or(args);
  }
  return {runMode, args};
}

QString blankMissingImages(const QString& editorDelta) {
  // Most details have no such image, so this text test spares them the parsing and leaves their
  // text exactly as it was.
  if (!editorDelta.contains(QStringLiteral("\"image\":\"missing\""))) return editorDelta;
  std::optional<Json> ops = vorlenta::json::parse(editorDelta.toStdString());
  if (!ops || !ops->is_array()) return editorDelta;
  for (Json& op : *ops) {
    // The changes are made in the parsed copy, so returning here also discards images already
    // blanked.
    if (!op.is_object()) return editorDelta;
    auto insert = op.find("insert");
    if (insert == op.end() || !insert->is_object()) continue;
    auto image = insert->find("image");
    if (image != insert->end() && image->is_string() && image->get<std::string>() == "missing") *image = "";
  }
  return QString::fromStdString(vorlenta::json::dump(*ops));
}

OrderedPayload buildReminderPayload(const db::Task& task, const db::Reminder& reminder, const PayloadInputs& inputs,
                                    const vorlenta::Clock& clock) {
  using engine::EncodableMap;
  using engine::EncodableValue;
  auto text = [](const QString& s) { return EncodableValue(s.toStdString()); };
  const int priority = static_cast<int>(task.priority);
  // Priority 0 gets an empty text without asking for a label.
  const QString priorityText = priority == 0 ? QString() : Priority::fromCode(priority).label();
  const RepeatRule rule = RepeatRule::fromConfig(static_cast<int>(task.repeatType), task.repeatConfig);
  EncodableMap canSnooze;
  // The keys are the minutes as text, such as "5" or "30", not numbers.
  for (const auto& [minutes, offered] : buildCanSnooze(task)) canSnooze[EncodableValue(std::to_string(minutes))] = offered;
  const QString sysAction = systemActionOf(task);
  QString shutdownText;
  if (task.taskType == 2)
    shutdownText = sysAction == QLatin1String("restart") ? QStringLiteral("即将重启") : QStringLiteral("即将关机");

  return {
      {"taskId", text(task.id)},
      {"reminderId", text(reminder.id)},
      {"title", text(task.title)},
      {"icon", text(task.icon.value_or(QString()))},
      {"priority", EncodableValue(priority)},
      {"priorityText", text(priorityText)},
      {"categoryName", text(inputs.categoryName)},
      {"groupName", text(inputs.groupName)},
      {"cycleText", text(rule.reminderCyclePrefix(clock))},
      {"triggerText", text(reminder.time)},
      {"advanceText", text(formatAdvance(reminder.advance))},
      {"detailDelta", text(inputs.detailDelta)},
      {"attachments", text(inputs.attachments)},
      {"muteState", EncodableValue(inputs.muteState)},
      {"canSnooze", EncodableValue(canSnooze)},
      {"sysAction", text(sysAction)},
      {"execDisplayName", text(execDisplayNameOf(task))},
      {"shutdownText", text(shutdownText)},
  };
}

engine::EncodableMap toEncodableMap(const OrderedPayload& payload) {
  engine::EncodableMap map;
  for (const auto& [key, value] : payload) map[engine::EncodableValue(key)] = value;
  return map;
}

}  // namespace app::alarm
