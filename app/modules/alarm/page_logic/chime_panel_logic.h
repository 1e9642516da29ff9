#pragma once
// The rules of the chime panel: the switch, the period chips and the hour cells, each
// giving the configuration to show and save.

#include "app/modules/alarm/sound/chime_config.h"

#include <optional>

namespace app::alarm {

// Turning the chime on while no hour is chosen and nothing was ever saved first fills
// the hours of the period; then `enabled` takes the switch's value.
ChimeConfig chimeToggleEnabled(const ChimeConfig& config, bool on, bool firstOpen);
// Another period replaces the hours by its preset; the current period changes nothing
// (none).
std::optional<ChimeConfig> chimeSelectPeriod(const ChimeConfig& config, const QString& period);
// Adds or removes one hour (1..24); the period stays. An hour outside 1..24 changes
// nothing.
ChimeConfig chimeToggleHour(const ChimeConfig& config, int hour);

}  // namespace app::alarm
