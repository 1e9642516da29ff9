/*
 * Reads and writes the chime's settings as JSON and works out which sound belongs to an hour and
 * when the next hour begins. Loading goes from the preference text through fromJson to read, which
 * gives up on the first member of a wrong type; saving goes back through toJson. Hours run from 1
 * to 24 in the settings, while the sound names use 00 to 23, and chimeResourceFor converts between
 * them.
 */
#include "app/modules/alarm/sound/chime_config.h"

#include <cmath>

#include "app/core/foundation/shared_preferences.h"
#include "common/json.h"

namespace app::alarm {
namespace {

namespace json = vorlenta::json;
using json::Json;

// Both ends are included. The hours are added to those in into, which lets the night join two
// ranges.
std::set<int> hourRange(int from, int to, std::set<int> into = {}) {
  for (int h = from; h <= to; ++h) into.insert(h);
  return into;
}

// The configuration in the object, or none when a member has the wrong type.
std::optional<ChimeConfig> read(const Json& object) {
  ChimeConfig config;
  // Gives null for a missing and for a JSON null member, so the caller keeps the default. The
  // pointer refers into object and is valid as long as that is.
  const auto member = [&](const char* key) -> const Json* {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  };
  if (const Json* v = member("enabled")) {
    if (!v->is_boolean()) return std::nullopt;
    config.enabled = v->get<bool>();
  }
  if (const Json* v = member("period")) {
    if (!v->is_string()) return std::nullopt;
    config.period = QString::fromStdString(v->get<std::string>());
  }
  if (const Json* v = member("voice")) {
    if (!v->is_string()) return std::nullopt;
    config.voice = QString::fromStdString(v->get<std::string>());
  }
  if (const Json* v = member("hours")) {
    if (!v->is_array()) return std::nullopt;
    for (const Json& item : *v) {
      if (!item.is_number()) return std::nullopt;
      // Cut towards zero; compared as a number first, so huge values never convert.
      const double hour = std::trunc(item.get<double>());
      // 7.9 counts as 7 and 24.5 as 24; 0.9 becomes 0 and is dropped, as is 25.
      if (hour >= 1 && hour <= 24) config.hours.insert(int(hour));
    }
  }
  return config;
}

}  // namespace

ChimeConfig ChimeConfig::fromJson(const QString& text) {
  const std::optional<Json> parsed = json::parse(text.toStdString());
  if (!parsed || !parsed->is_object()) return {};
  return read(*parsed).value_or(ChimeConfig{});
}

QString ChimeConfig::toJson() const {
  Json hoursJson = Json::array();
  // The set iterates in ascending order, which gives the stored array its order.
  for (int h : hours) hoursJson.push_back(h);
  Json object = Json::object();
  object["enabled"] = enabled;
  object["period"] = period.toStdString();
  object["hours"] = std::move(hoursJson);
  object["voice"] = voice.toStdString();
  return QString::fromStdString(json::dump(object));
}

// An empty optional keeps the current value. To clear the hours, pass std::set<int>{}; a bare {}
// makes an empty optional and changes nothing.
ChimeConfig ChimeConfig::copyWith(std::optional<bool> enabledArg, std::optional<QString> periodArg,
                                  std::optional<std::set<int>> hoursArg, std::optional<QString> voiceArg) const {
  ChimeConfig next = *this;
  if (enabledArg) next.enabled = *enabledArg;
  if (periodArg) next.period = *periodArg;
  if (hoursArg) next.hours = *hoursArg;
  if (voiceArg) next.voice = *voiceArg;
  return next;
}

ChimeConfig ChimeConfig::load(const SharedPreferences& prefs) {
  const std::optional<QString> text = prefs.getString(QLatin1String(kChimeConfigKey));
  return text ? fromJson(*text) : ChimeConfig{};
}

QFuture<bool> ChimeConfig::save(SharedPreferences& prefs) const {
  return prefs.setString(QLatin1String(kChimeConfigKey), toJson());
}

// Looks at the key alone: a stored text that cannot be read loads as the defaults but no longer
// counts as a first opening.
bool ChimeConfig::isFirstOpen(const SharedPreferences& prefs) {
  return !prefs.containsKey(QLatin1String(kChimeConfigKey));
}

std::set<int> chimeDefaultHours(const QString& period) {
  if (period == QLatin1String("day")) return hourRange(7, 18);
  // Midnight is 24 here, not 0, so the night is 1..6 plus 19..24: twelve hours, the ones that the
  // day leaves out.
  if (period == QLatin1String("night")) return hourRange(19, 24, hourRange(1, 6));
  return hourRange(1, 24);
}

// The first entry is the fallback for unknown ids. The ids are stored in the settings and form the
// sound names, so a changed id turns saved choices into the fallback.
const std::array<ChimeVoiceOption, 12> kChimeVoices{{
    {"甜美女声", "甜美女声", true},
    {"御姐女声", "御姐女声", true},
    {"标准国语女声", "标准国语女声", true},
    {"青年男声", "青年男声", true},
    {"磁性男声", "磁性男声", true},
    {"风铃", "风铃", false},
    {"报时钟", "报时钟", false},
    {"两声报时", "两声报时", false},
    {"三声报时", "三声报时", false},
    {"四声报时", "四声报时", false},
    {"旧时钟报时", "旧时钟报时", false},
    {"火车整点报时", "火车整点报时", false},
}};

const ChimeVoiceOption& chimeVoiceOption(const QString& id) {
  for (const ChimeVoiceOption& v : kChimeVoices) {
    if (id == QString::fromUtf8(v.id)) return v;
  }
  return kChimeVoices.front();
}

QString chimeResourceFor(const QString& voiceId, int hour) {
  const ChimeVoiceOption& v = chimeVoiceOption(voiceId);
  const QString id = QString::fromUtf8(v.id);
  if (!v.perHour) return id;
  // Hour 24 gives "-00" and 7 gives "-07"; adding 24 before the second modulo brings negative
  // values into range, so -1 gives "-23".
  return id + QLatin1Char('-') + QStringLiteral("%1").arg(((hour % 24) + 24) % 24, 2, 10, QLatin1Char('0'));
}

QString chimePreviewResource(const QString& voiceId) {
  const ChimeVoiceOption& v = chimeVoiceOption(voiceId);
  const QString id = QString::fromUtf8(v.id);
  return v.perHour ? id + QStringLiteral("-21") : id;
}

QDateTime nextChimeBoundary(const QDateTime& t) {
  const QDate date = t.date();
  const int hour = t.time().hour();
  // The result lies after t even on a full hour: 14:00 gives 15:00. If the clocks jump from 2:00
  // to 3:00, 1:20 gives 3:00.
  QDateTime next = hour == 23 ? QDateTime(date.addDays(1), QTime(0, 0)) : QDateTime(date, QTime(hour + 1, 0));
  // A full hour that the clocks skip (a daylight-saving gap): an hour after the last
  // full hour instead.
  if (!next.isValid() || next <= t) next = QDateTime(date, QTime(hour, 0)).addSecs(3600);
  return next;
}

}  // namespace app::alarm
