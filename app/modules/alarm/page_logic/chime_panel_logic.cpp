/*
 * Computes the next chime configuration from the current one, which stays untouched.
 */
#include "app/modules/alarm/page_logic/chime_panel_logic.h"

namespace app::alarm {

ChimeConfig chimeToggleEnabled(const ChimeConfig& config, bool on, bool firstOpen) {
  ChimeConfig next = config;
  if (on && next.hours.empty() && firstOpen) next.hours = chimeDefaultHours(next.period);
  next.enabled = on;
  return next;
}

std::optional<ChimeConfig> chimeSelectPeriod(const ChimeConfig& config, const QString& period) {
  if (period == config.period) return std::nullopt;
  return config.copyWith(std::nullopt, period, chimeDefaultHours(period));
}

ChimeConfig chimeToggleHour(const ChimeConfig& config, int hour) {
  if (hour < 1 || hour > 24) return config;
  ChimeConfig next = config;
  // A failed erase means the hour was absent, so it is inserted: {8, 9} becomes {8} with 9 and {8,
  // 9, 10} with 10.
  if (!next.hours.erase(hour)) next.hours.insert(hour);
  return next;
}

}  // namespace app::alarm
