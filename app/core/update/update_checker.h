#pragma once
// UpdateChecker: decides, each time it is asked, what to do about the update the
// public configuration announces: nothing (nothing newer, or this device is outside the
// staged rollout), report a downloaded package as ready, wait out a back-off, or
// download now. It owns the one download that may run at a time, forwards its progress,
// and counts failed downloads with an exponential back-off (given up after 72 in a row).
//
// Inputs: the public configuration's update entry (setUpdateEntry, fed by whoever holds
// the configuration; the checker never reads it itself), the persisted UpdateState, the
// device fingerprint and the running version. The check is started by the prompts and
// the check-update dialog; the sync cycle never awaits it.
//
// An entry whose package address is not https or that declares no valid sha256 is not
// offered: the check answers "nothing newer" for it.
//
// Names: `_cacheStillValid` is cacheStillValid, `_doDownload` doDownload, `_clearState`
// clearState, `_progress` the signal `progress`, `_downloading` downloading().

#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/update/update_downloader.h"
#include "app/core/update/update_info.h"
#include "app/core/update/update_state.h"
#include "common/json.h"

namespace app::api {
class PreferenceStore;
}
namespace app::device {
class DeviceFingerprint;
}

namespace app::update {

struct UpdateCheckResult {
  std::optional<UpdateInfo> update;
  bool ready = false;
  bool cancelled = false;
  bool notInRollout = false;
  bool failed = false;
  int64_t failCount = 0;
  bool gaveUp = false;
  std::optional<QString> error;

  // The shared "nothing newer" outcome.
  static const UpdateCheckResult& nothingNewer();
  bool operator==(const UpdateCheckResult&) const = default;
};

inline constexpr int64_t kGiveUpAfterFailures = 72;
inline constexpr int64_t kMaxSkipCycles = 72;

// Cycles to skip after the n-th failure in a row: 0 for n <= 0, 72 for n > 20, else
// min(2^(n-1), 72).
int64_t backoffCycles(int64_t n);

// uint32 of the first 8 hex digits of sha256(identity + "|" + version), modulo 100.
int rolloutWeightFor(const QString& identity, const QString& version);

struct CheckerOptions {
  device::DeviceFingerprint* fingerprint = nullptr;  // none: every call uses the fallback identity
  std::function<QString()> runningVersion;           // empty: AppVersion::value
  DownloaderOptions downloader;
};

class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  explicit UpdateChecker(api::PreferenceStore& prefs, CheckerOptions options = {}, QObject* parent = nullptr);
  ~UpdateChecker() override;

  // The public configuration's "update" member (none or a non-object: no update).
  void setUpdateEntry(const std::optional<vorlenta::json::Json>& updateObject);
  void setUpdateInfo(const std::optional<UpdateInfo>& update) { update_ = update; }
  const std::optional<UpdateInfo>& updateInfo() const { return update_; }

  QFuture<UpdateCheckResult> check(bool manual = false);
  QFuture<int> rolloutWeight(const QString& version);
  // The recorded package is present, matches the declared hash and passes the full
  // verification. Changes the record only through cacheStillValid.
  QFuture<bool> localPackageUsable(const UpdateState& state, const UpdateInfo& update);
  QFuture<bool> cacheStillValid(const UpdateState& state, const UpdateInfo& update);
  void cancelDownload() { downloader_->cancel(); }

  const std::optional<UpdateCheckResult>& lastResult() const { return lastResult_; }
  bool downloading() const { return downloading_; }
  UpdateDownloader& downloader() { return *downloader_; }

  // The fallback identity of this run ("fallback-<0..999>"), drawn once.
  static QString randomStable();

 signals:
  void progress(const app::update::DownloadProgress& progress);

 private:
  struct Flow;
  void afterState(const std::shared_ptr<Flow>& flow);
  void afterCache(const std::shared_ptr<Flow>& flow);
  void afterRollout(const std::shared_ptr<Flow>& flow);
  void doDownload(const std::shared_ptr<Flow>& flow);
  void clearState(const std::shared_ptr<Flow>& flow);
  void settle(const std::shared_ptr<Flow>& flow, const UpdateCheckResult& result);
  QString runningVersion() const;

  api::PreferenceStore& prefs_;
  CheckerOptions options_;
  UpdateDownloader* downloader_;
  std::optional<UpdateInfo> update_;
  std::optional<UpdateCheckResult> lastResult_;
  bool downloading_ = false;
};

}  // namespace app::update

Q_DECLARE_METATYPE(app::update::DownloadProgress)
