#pragma once
// The start data of a reminder pop-up and the rules it is built by: which snooze
// lengths a task offers, the system action of a shutdown or program task, the
// program's display name and the detail's missing images. Pure functions; the
// bridge reads the rows and hands them in.

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/database/tables.h"
#include "common/clock.h"
#include "engine/encodable_value.h"

namespace app::alarm {

// The snooze lengths in minutes, in the order offered.
inline constexpr int kSnoozeMinutes[] = {5, 10, 20, 30, 60};

// Snooze length → offered. A regular interval rule offers only the lengths shorter
// than its interval; every other rule offers all five.
std::vector<std::pair<int, bool>> buildCanSnooze(const db::Task& task);

// "shutdown", "restart" (task type 2), "exec" (task type 3) or "".
QString systemActionOf(const db::Task& task);
// Task type 3: the trimmed "displayName" of its exec parameters, else the file name
// of its path; "" otherwise.
QString execDisplayNameOf(const db::Task& task);
// "runMode" (default "normal") and "args" (default "") of a program task.
std::pair<QString, QString> execRunModeAndArgs(const db::Task& task);

// Images whose file was missing ("image": "missing") get an empty "image"; text that
// is not a list of objects stays unchanged.
QString blankMissingImages(const QString& editorDelta);

// What the payload is built from besides the task and the reminder.
struct PayloadInputs {
  QString categoryName;
  QString groupName;
  QString detailDelta = QStringLiteral("[]");  // editor form
  QString attachments = QStringLiteral("[]");
  bool muteState = false;
};

// The payload as ordered entries (18 keys in their fixed order).
using OrderedPayload = std::vector<std::pair<std::string, engine::EncodableValue>>;
OrderedPayload buildReminderPayload(const db::Task& task, const db::Reminder& reminder, const PayloadInputs& inputs,
                                    const vorlenta::Clock& clock = vorlenta::Clock::system());
engine::EncodableMap toEncodableMap(const OrderedPayload& payload);

}  // namespace app::alarm
