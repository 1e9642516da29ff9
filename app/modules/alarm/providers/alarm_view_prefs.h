#pragma once
// The stored list views of the reminders page: preference "alarm_view_prefs", a JSON
// object mapping a selection id (or "__all__" for no selection) to the positions of
// groupBy, sortBy and order, e.g. {"virtual:recent":[0,1,1]}.

#include "app/modules/alarm/providers/alarm_view_types.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace app::alarm {

inline constexpr const char* kAlarmViewPrefsKey = "alarm_view_prefs";
// The key of the list view when nothing is selected.
inline constexpr const char* kNoSelectionKey = "__all__";

// Selection id → list view, in insertion order (the order in which it is stored).
class AlarmViewPrefsMap {
 public:
  using Entry = std::pair<QString, AlarmViewPrefs>;

  const AlarmViewPrefs* find(const QString& key) const;
  // Replaces the entry of `key` in its place, or appends a new one.
  void set(const QString& key, const AlarmViewPrefs& prefs);
  bool isEmpty() const { return entries_.empty(); }
  int size() const { return int(entries_.size()); }
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const AlarmViewPrefsMap&, const AlarmViewPrefsMap&) = default;

 private:
  std::vector<Entry> entries_;
};

// The key of a selection: the selection id, or "__all__" for none.
QString viewPrefsKey(const std::optional<QString>& selection);

// Reads the stored text. Entries whose value is not an array of at least three
// integers within range (groupBy 0..4, sortBy 0..4, order 0..1) are skipped;
// elements after the third are ignored. None when the text is missing, empty, not a
// JSON object, or no entry could be taken: the current value then stays.
std::optional<AlarmViewPrefsMap> parseAlarmViewPrefs(const QString& text);

// The stored text: each entry as its three positions, in the map's order.
QString serializeAlarmViewPrefs(const AlarmViewPrefsMap& map);

}  // namespace app::alarm
