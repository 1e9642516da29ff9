#pragma once
// The hourly chime's settings (preference "vorlenta_chime_config"), the voice table and
// the names of the built-in sounds the chime plays.
//
// Stored form: {"enabled": bool, "period": text, "hours": [ascending integers],
// "voice": text}. Reading: a missing key or a text that is not a JSON object gives the
// defaults; a missing or null member takes its default; a member of the wrong type
// (enabled not a boolean, period or voice not a text, hours not an array of numbers)
// makes the whole configuration the defaults. Hours are cut to integers; values
// outside 1..24 are dropped and repeats merge.

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <array>
#include <optional>
#include <set>

namespace app {
class SharedPreferences;
}

namespace app::alarm {

inline constexpr const char* kChimeConfigKey = "vorlenta_chime_config";

struct ChimeConfig {
  bool enabled = false;
  QString period = QStringLiteral("all");  // "all", "day" or "night"
  std::set<int> hours;                      // 1..24; 24 is midnight
  QString voice = QStringLiteral("甜美女声");

  static ChimeConfig fromJson(const QString& text);
  QString toJson() const;
  ChimeConfig copyWith(std::optional<bool> enabled = std::nullopt, std::optional<QString> period = std::nullopt,
                       std::optional<std::set<int>> hours = std::nullopt,
                       std::optional<QString> voice = std::nullopt) const;

  // The stored configuration (read from the store's memory).
  static ChimeConfig load(const SharedPreferences& prefs);
  // Answers true once the preferences write has succeeded.
  QFuture<bool> save(SharedPreferences& prefs) const;
  // True while nothing was ever saved under the key.
  static bool isFirstOpen(const SharedPreferences& prefs);

  friend bool operator==(const ChimeConfig&, const ChimeConfig&) = default;
};

// "day": 7..18; "night": 1..6 and 19..24; anything else: 1..24.
std::set<int> chimeDefaultHours(const QString& period);

struct ChimeVoiceOption {
  const char* id;     // UTF-8
  const char* label;  // the same text as the id
  bool perHour;       // one file per hour ("<id>-HH"), else one file ("<id>")
};

extern const std::array<ChimeVoiceOption, 12> kChimeVoices;

// The voice of that id; an unknown id gives the first voice.
const ChimeVoiceOption& chimeVoiceOption(const QString& id);
// The built-in sound name for the hour (1..24): "<id>-HH" with HH = hour mod 24 in two
// digits for a per-hour voice, else the id; without ".mp3".
QString chimeResourceFor(const QString& voiceId, int hour);
// The preview sound name: "<id>-21" for a per-hour voice, else the id.
QString chimePreviewResource(const QString& voiceId);

// The next full hour after the local time `t` (same date, hour plus one; after 23:00
// the next day at 0:00).
QDateTime nextChimeBoundary(const QDateTime& t);

}  // namespace app::alarm
