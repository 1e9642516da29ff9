/*
 * Keeps one list view per selection and converts the whole map to and from its JSON text. Parsing
 * drops a bad entry on its own and keeps the rest. Both directions use the enums' integer values,
 * so renumbering an enum changes the meaning of text already stored.
 */
#include "app/modules/alarm/providers/alarm_view_prefs.h"

#include "app/core/richdoc/delta_json.h"

namespace app::alarm {
namespace {

using vorlenta::json::Json;

// An integer element within [0, count); none for reals, texts and values out of range.
std::optional<int> position(const Json& v, int count) {
  // 2.0 is refused as well, since the parser holds it as a real. Unsigned values are compared in
  // their own type, so one beyond int64_t is not converted first.
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u >= uint64_t(count)) return std::nullopt;
    return int(u);
  }
  const auto i = v.get<int64_t>();
  if (i < 0 || i >= count) return std::nullopt;
  return int(i);
}

}  // namespace

// The pointer reaches into the entry vector: a later set() that appends may move the entries and
// leave it dangling.
const AlarmViewPrefs* AlarmViewPrefsMap::find(const QString& key) const {
  for (const Entry& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

void AlarmViewPrefsMap::set(const QString& key, const AlarmViewPrefs& prefs) {
  for (Entry& e : entries_) {
    if (e.first == key) {
      e.second = prefs;
      return;
    }
  }
  entries_.emplace_back(key, prefs);
}

QString viewPrefsKey(const std::optional<QString>& selection) {
  return selection ? *selection : QString::fromLatin1(kNoSelectionKey);
}

std::optional<AlarmViewPrefsMap> parseAlarmViewPrefs(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QByteArray utf8 = text.toUtf8();
  std::optional<Json> doc = richdoc::parseJsonBounded(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!doc || !doc->is_object()) return std::nullopt;
  AlarmViewPrefsMap map;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const Json& v = it.value();
    if (!v.is_array() || v.size() < 3) continue;
    const auto g = position(v[0], kGroupByCount);
    const auto s = position(v[1], kSortByCount);
    const auto o = position(v[2], kSortOrderCount);
    if (!g || !s || !o) continue;
    // [0,1,1] becomes groupName, updatedAt, desc: the grouping comes first in the array.
    map.set(QString::fromStdString(it.key()),
            AlarmViewPrefs{static_cast<GroupBy>(*g), static_cast<SortBy>(*s), static_cast<SortOrder>(*o)});
  }
  // For {"a":[9,0,0]} the only entry fails the groupBy range, so the result is none.
  if (map.isEmpty()) return std::nullopt;
  return map;
}

QString serializeAlarmViewPrefs(const AlarmViewPrefsMap& map) {
  Json doc = Json::object();
  for (const auto& [key, prefs] : map.entries()) {
    doc[key.toStdString()] =
        Json::array({int(prefs.groupBy), int(prefs.sortBy), int(prefs.order)});
  }
  return QString::fromStdString(vorlenta::json::dump(doc));
}

}  // namespace app::alarm
