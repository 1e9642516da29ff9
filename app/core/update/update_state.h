#pragma once
// UpdateState: the one small persisted record of the update pipeline, and the version
// comparison every update decision uses.
//
// Stored under the preference key "vorlenta_update_state" as the text of one JSON
// object with exactly the keys latest, lastFailedVersion, pkgPath, ready, failCount,
// skipCycles, pkgSha256 (in that order). An unreadable stored value loads as the
// default record and is left untouched until the next save.
//
// The preferences answer reads from memory, so `load` is synchronous; `save` answers
// when the value reached the disk and fails when it did not.

#include <QFuture>
#include <QString>
#include <cstdint>
#include <optional>

namespace app::api {
class PreferenceStore;
}

namespace app::update {

// -1, 0 or 1. Each text is trimmed and split at "."; each part counts as the run of
// digits at its very beginning (0 when it does not begin with a digit); the longer
// list decides, a missing part counting 0. Digit runs of any length compare exactly.
int compareVersions(const QString& a, const QString& b);
// compareVersions(candidate, current) > 0.
bool hasNewerVersion(const QString& candidate, const QString& current);

// True when `version` names a running version: neither empty nor "0.0.0".
bool versionKnown(const QString& version);

struct UpdateState {
  QString latest;
  QString lastFailedVersion;
  QString pkgPath;
  bool ready = false;
  int64_t failCount = 0;
  int64_t skipCycles = 0;
  QString pkgSha256;

  // The fields copyWith may change; an absent one keeps the current value.
  struct Changes {
    std::optional<QString> latest = std::nullopt;
    std::optional<QString> lastFailedVersion = std::nullopt;
    std::optional<QString> pkgPath = std::nullopt;
    std::optional<bool> ready = std::nullopt;
    std::optional<int64_t> failCount = std::nullopt;
    std::optional<int64_t> skipCycles = std::nullopt;
    std::optional<QString> pkgSha256 = std::nullopt;
  };

  // The shared default record: no update activity.
  static const UpdateState& defaults();

  UpdateState copyWith(const Changes& c) const;
  // Failure tracking reset (lastFailedVersion, failCount, skipCycles); the package
  // fields and latest stay.
  UpdateState cleared() const;

  // The stored form, and its reading (any failure gives the default record).
  QString toJsonText() const;
  static UpdateState fromJsonText(const QString& text);

  static UpdateState load(const api::PreferenceStore& prefs);
  QFuture<void> save(api::PreferenceStore& prefs) const;

  bool operator==(const UpdateState&) const = default;
};

// Start-up clean-up: when `runningVersion` is known and has reached the recorded ready
// package's version, the record keeps only `latest`. The package file stays (the
// stale-version clean-up removes old folders).
QFuture<void> markInstalledIfUpgraded(api::PreferenceStore& prefs, const QString& runningVersion);
QFuture<void> markInstalled(api::PreferenceStore& prefs);

}  // namespace app::update
