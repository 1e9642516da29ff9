/*
 * Carries one update check through a chain of asynchronous steps that share a Flow. The announced
 * entry is weighed against the running version, the saved state against the entry, then come the
 * package on disk, the device's rollout weight and the back-off counter, and last a download. Each
 * step either ends the flow's promise or passes the same Flow on, and changed state is saved
 * before the next step starts. A failed save rejects the promise. Continuations hold a QPointer to
 * the checker, so one that fires after its destruction does not touch it.
 */
#include "app/core/update/update_checker.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <mutex>

#include "app/core/api/token_backends.h"
#include "app/core/device/device_fingerprint.h"
#include "app/core/foundation/app_version.h"
#include "app/core/update/update_console.h"
#include "common/futures.h"
#include "common/package_check.h"

namespace app::update {

using namespace vorlenta::futures;

namespace {

// Awaits `f`; on success runs `next`, on failure fails `p` with the same error.
template <class T, class P, class Next>
void then(QFuture<T> f, P p, Next next) {
  whenDone(f, [p, next](QFuture<T> done) {
    if constexpr (std::is_void_v<T>) {
      try {
        // A void future has no value to pass on, but its result is still taken, as that is what
        // rethrows a stored error.
        takeResult(done);
      } catch (...) {
        reject(p, std::current_exception());
        return;
      }
      next();
    } else {
      // Declared outside the try so that `next` runs outside it too: an exception thrown by `next`
      // is not mistaken for a failure of `f`.
      std::optional<T> value;
      try {
        value = takeResult(done);
      } catch (...) {
        reject(p, std::current_exception());
        return;
      }
      next(std::move(*value));
    }
  });
}

// With no flag added, the result means that an update exists but this check neither fetched it nor
// found it ready: the answer while another download runs or a back-off cycle is used up.
UpdateCheckResult withUpdate(const UpdateInfo& u) {
  UpdateCheckResult r;
  r.update = u;
  return r;
}

}  // namespace

const UpdateCheckResult& UpdateCheckResult::nothingNewer() {
  static const UpdateCheckResult r;
  return r;
}

// Doubles per failure: n = 1, 2, 3, 7 give 1, 2, 4, 64, and n = 8 would give 128 and is cut to 72.
// The test for n > 20 also keeps the shift far below the 64 bits of the type.
int64_t backoffCycles(int64_t n) {
  if (n <= 0) return 0;
  if (n > 20) return kMaxSkipCycles;
  return std::min<int64_t>(int64_t(1) << (n - 1), kMaxSkipCycles);
}

// The version is part of the hashed text, so a device draws a new weight for each version but
// keeps it across checks of the same one. The weight lies in 0..99: a head of 0x0000012c is 300
// and gives 0.
int rolloutWeightFor(const QString& identity, const QString& version) {
  const QString hex = device::DeviceFingerprint::sha256Hex(identity + QLatin1Char('|') + version);
  bool ok = false;
  const quint32 head = hex.left(8).toUInt(&ok, 16);
  return static_cast<int>(head % 100u);
}

// The lock covers the first draw, so callers on several threads get the same suffix. A value that
// changed between calls would move the device in and out of a rollout within one run.
QString UpdateChecker::randomStable() {
  static std::mutex m;
  static std::optional<int> suffix;
  std::lock_guard<std::mutex> lock(m);
  if (!suffix) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    suffix = static_cast<int>(us % 1000);
  }
  return QStringLiteral("fallback-%1").arg(*suffix);
}

UpdateChecker::UpdateChecker(api::PreferenceStore& prefs, CheckerOptions options, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      options_(std::move(options)),
      downloader_(new UpdateDownloader(options_.downloader, this)) {
  // Lets DownloadProgress travel through queued signal connections, which copy their arguments by
  // registered type.
  qRegisterMetaType<app::update::DownloadProgress>();
}

UpdateChecker::~UpdateChecker() = default;

// Takes effect at the next check: a check already under way works on its own copy of the entry.
void UpdateChecker::setUpdateEntry(const std::optional<vorlenta::json::Json>& updateObject) {
  update_ = updateObject ? UpdateInfo::fromJson(*updateObject) : std::nullopt;
}

QString UpdateChecker::runningVersion() const {
  return options_.runningVersion ? options_.runningVersion() : AppVersion::value();
}

// A fingerprint that fails, is absent or is empty does not fail the future. The fallback identity
// is used instead, and the weight then holds for this run only.
QFuture<int> UpdateChecker::rolloutWeight(const QString& version) {
  if (!options_.fingerprint) return QtFuture::makeReadyFuture(rolloutWeightFor(randomStable(), version));
  auto p = makePromise<int>();
  whenDone(options_.fingerprint->get(), [p, version](QFuture<std::optional<QString>> done) {
    std::optional<QString> fp;
    try {
      fp = takeResult(done);
    } catch (...) {
    }
    const QString identity = fp && !fp->isEmpty() ? *fp : randomStable();
    resolve(p, rolloutWeightFor(identity, version));
  });
  return p->future();
}

// Tries the cheapest proof first. Without a declared hash, a recorded one is enough; a recorded
// hash equal to the declared one passes without reading the file; otherwise the file is hashed.
QFuture<bool> UpdateChecker::cacheStillValid(const UpdateState& state, const UpdateInfo& update) {
  const QString expected = update.sha256.trimmed().toLower();
  if (expected.isEmpty()) return QtFuture::makeReadyFuture(!state.pkgSha256.isEmpty());
  if (!state.pkgSha256.isEmpty() && state.pkgSha256 == expected) return QtFuture::makeReadyFuture(true);
  auto p = makePromise<bool>();
  const QString path = state.pkgPath;
  // Runs on a pool thread and captures only the path, so no member of the checker is touched
  // there.
  QFuture<std::pair<std::optional<QString>, QString>> hashing = QtConcurrent::run([path] {
    QString error;
    std::optional<QString> h = vorlenta::update::sha256OfFile(path, &error);
    return std::make_pair(h, error);
  });
  QPointer<UpdateChecker> self(this);
  then(hashing, p, [self, p, state, expected](std::pair<std::optional<QString>, QString> r) {
    if (!r.first) {
      consoleLine(QStringLiteral("[update] 缓存包 sha256 计算失败: %1").arg(r.second));
      resolve(p, false);
      return;
    }
    if (*r.first != expected || !self) {
      resolve(p, false);
      return;
    }
    // Records the computed hash so that the next check can compare without reading the file. The
    // answer waits for the save, and a failed save becomes the error of this future.
    then(state.copyWith({.pkgSha256 = *r.first}).save(self->prefs_), p, [p] { resolve(p, true); });
  });
  return p->future();
}

// Asks about the file's presence first, then its hash, and only then runs the full verification,
// which unpacks the archive.
QFuture<bool> UpdateChecker::localPackageUsable(const UpdateState& state, const UpdateInfo& update) {
  if (!state.ready || state.pkgPath.isEmpty() || !QFileInfo(state.pkgPath).isFile())
    return QtFuture::makeReadyFuture(false);
  auto p = makePromise<bool>();
  then(cacheStillValid(state, update), p, [p, state, update](bool valid) {
    if (!valid) {
      resolve(p, false);
      return;
    }
    then(UpdateDownloader::verify(state.pkgPath, update), p, [p](bool ok) { resolve(p, ok); });
  });
  return p->future();
}

// ---------------------------------------------------------------------------------
// check

struct UpdateChecker::Flow {
  PromisePtr<UpdateCheckResult> promise;
  bool manual = false;
  // Copied when the check starts, so a new entry set meanwhile does not change this check.
  UpdateInfo info;
  UpdateState state;
};

// The result is stored before the promise resolves, so whoever reacts to the future already sees
// it in lastResult(). A rejected check does not come through here and leaves the earlier result in
// place.
void UpdateChecker::settle(const std::shared_ptr<Flow>& flow, const UpdateCheckResult& result) {
  lastResult_ = result;
  resolve(flow->promise, result);
}

// Three cases end early through clearState: no version announced, an entry that is not offered,
// and a version not above the running one.
QFuture<UpdateCheckResult> UpdateChecker::check(bool manual) {
  auto flow = std::make_shared<Flow>();
  flow->promise = makePromise<UpdateCheckResult>();
  flow->manual = manual;
  QFuture<UpdateCheckResult> future = flow->promise->future();

  if (!update_ || update_->version.trimmed().isEmpty()) {
    clearState(flow);
    return future;
  }
  flow->info = *update_;
  if (!flow->info.isOffered()) {
    consoleLine(QStringLiteral("[update] 更新不予提供：%1").arg(flow->info.refusal()));
    clearState(flow);
    return future;
  }
  const QString running = runningVersion();
  // If versionKnown refuses the running version, no comparison is made and the check goes on as if
  // the update were newer.
  if (versionKnown(running) && compareVersions(flow->info.version, running) <= 0) {
    clearState(flow);
    return future;
  }
  flow->state = UpdateState::load(prefs_);
  // The saved package and counters belong to one version. For another version the state is cleared
  // and saved before afterState looks at it.
  if (flow->state.latest != flow->info.version) {
    flow->state = flow->state.copyWith({.latest = flow->info.version}).cleared();
    QPointer<UpdateChecker> self(this);
    then(flow->state.save(prefs_), flow->promise, [self, flow] {
      if (self) self->afterState(flow);
    });
    return future;
  }
  afterState(flow);
  return future;
}

// A valid package on disk ends the check here, before the rollout is asked: what was already
// downloaded is reported ready whatever the device's weight.
void UpdateChecker::afterState(const std::shared_ptr<Flow>& flow) {
  const UpdateState& s = flow->state;
  if (!(s.ready && !s.pkgPath.isEmpty() && QFileInfo(s.pkgPath).isFile())) {
    afterCache(flow);
    return;
  }
  QPointer<UpdateChecker> self(this);
  then(cacheStillValid(s, flow->info), flow->promise, [self, flow](bool valid) {
    if (!self) return;
    if (valid) {
      flow->state = UpdateState::load(self->prefs_);  // it may hold the newly recorded hash
      UpdateCheckResult r = withUpdate(flow->info);
      r.ready = true;
      self->settle(flow, r);
      return;
    }
    consoleLine(QStringLiteral("[update] 缓存包与后台声明不符 → 作废，重新下载"));
    // The file goes before its record is saved. Should the save fail, the next check finds a
    // record without a file and moves on to afterCache.
    QFile::remove(flow->state.pkgPath);
    flow->state = flow->state.copyWith({.pkgPath = QString(), .ready = false, .pkgSha256 = QString()});
    then(flow->state.save(self->prefs_), flow->promise, [self, flow] {
      if (self) self->afterCache(flow);
    });
  });
}

void UpdateChecker::afterCache(const std::shared_ptr<Flow>& flow) {
  QPointer<UpdateChecker> self(this);
  then(rolloutWeight(flow->info.version), flow->promise, [self, flow](int weight) {
    if (!self) return;
    // Weights run from 0 to 99, so a rollout of 30 admits 0 to 29, 100 admits every device and 0
    // admits none.
    if (weight >= flow->info.rollout) {
      UpdateCheckResult r = withUpdate(flow->info);
      r.notInRollout = true;
      self->settle(flow, r);
      return;
    }
    self->afterRollout(flow);
  });
}

void UpdateChecker::afterRollout(const std::shared_ptr<Flow>& flow) {
  QPointer<UpdateChecker> self(this);
  auto goOn = [self, flow] {
    if (!self) return;
    // Tested after any save has finished, since another check may have started its download during
    // that wait.
    if (self->downloading_) {
      self->settle(flow, withUpdate(flow->info));
      return;
    }
    self->doDownload(flow);
  };
  // A manual check does not wait out the back-off: both counters drop to 0, and later failures
  // count from 1 again.
  if (flow->manual) {
    flow->state = flow->state.copyWith({.failCount = 0, .skipCycles = 0});
    then(flow->state.save(prefs_), flow->promise, goOn);
    return;
  }
  // Each automatic check uses up one cycle. With skipCycles 2, two checks answer without
  // downloading (2 to 1, 1 to 0) and the third downloads.
  if (flow->state.skipCycles > 0) {
    flow->state = flow->state.copyWith({.skipCycles = flow->state.skipCycles - 1});
    then(flow->state.save(prefs_), flow->promise, [self, flow] {
      if (self) self->settle(flow, withUpdate(flow->info));
    });
    return;
  }
  goOn();
}

void UpdateChecker::doDownload(const std::shared_ptr<Flow>& flow) {
  downloading_ = true;
  QPointer<UpdateChecker> self(this);
  // Ends the download phase: the latch opens whatever the outcome.
  auto end = [self, flow](const UpdateCheckResult& r) {
    if (!self) return;
    // The latch opens before the promise resolves, so a check started in reaction to the result
    // can download again.
    self->downloading_ = false;
    self->settle(flow, r);
  };
  auto endWithError = [self, flow](std::exception_ptr e) {
    if (self) self->downloading_ = false;
    reject(flow->promise, e);
  };
  // Saves `s`, then ends with `r`.
  auto saveThen = [self, end, endWithError](const UpdateState& s, const UpdateCheckResult& r) {
    if (!self) return;
    // The latch stays closed until the save is done, so a check in between cannot start a download
    // from counters that are not yet written.
    whenDone(s.save(self->prefs_), [end, endWithError, r](QFuture<void> done) {
      try {
        takeResult(done);
      } catch (...) {
        endWithError(std::current_exception());
        return;
      }
      end(r);
    });
  };

  QFuture<DownloadResult> download = downloader_->download(flow->info, [self](const DownloadProgress& p) {
    if (self) emit self->progress(p);
  });
  whenDone(download, [self, flow, saveThen, endWithError](QFuture<DownloadResult> done) {
    if (!self) return;
    DownloadResult result;
    try {
      result = takeResult(done);
    } catch (...) {
      endWithError(std::current_exception());
      return;
    }
    const UpdateInfo& u = flow->info;
    if (result.ok) {
      const QString file = result.file;
      QFuture<QString> hashing = QtConcurrent::run([file] {
        QString error;
        const std::optional<QString> h = vorlenta::update::sha256OfFile(file, &error);
        // A failed hash is not a failed download: the package is recorded as ready with an empty
        // hash, and the next check hashes the file again.
        if (!h) consoleLine(QStringLiteral("[update] 下载后记 sha256 失败: %1").arg(error));
        return h.value_or(QString());
      });
      whenDone(hashing, [self, flow, saveThen, file](QFuture<QString> hashed) {
        if (!self) return;
        QString sha;
        try {
          sha = takeResult(hashed);
        } catch (...) {
        }
        const UpdateState s = flow->state.copyWith({.latest = flow->info.version,
                                                    .pkgPath = file,
                                                    .ready = true,
                                                    .failCount = 0,
                                                    .skipCycles = 0,
                                                    .pkgSha256 = sha});
        UpdateCheckResult r = withUpdate(flow->info);
        r.ready = true;
        saveThen(s, r);
      });
      return;
    }
    // Asked before anything is counted, because a cancelled download also arrives with ok false.
    // Both counters keep their values.
    if (self->downloader_->cancelled()) {
      consoleLine(QStringLiteral("[update] 用户取消下载 → 不算失败"));
      const UpdateState s =
          flow->state.copyWith({.latest = u.version, .pkgPath = QString(), .ready = false, .pkgSha256 = QString()});
      UpdateCheckResult r = withUpdate(u);
      r.cancelled = true;
      r.error = result.error;
      saveThen(s, r);
      return;
    }
    const int64_t n = flow->state.failCount + 1;
    UpdateCheckResult r = withUpdate(u);
    r.failed = true;
    r.error = result.error;
    // The 72nd failure in a row is reported with gaveUp, while the saved counters return to 0, so
    // the next automatic check has no cycle to wait out.
    if (n >= kGiveUpAfterFailures) {
      r.failCount = kGiveUpAfterFailures;
      r.gaveUp = true;
      saveThen(flow->state.copyWith({.latest = u.version, .lastFailedVersion = u.version, .failCount = 0, .skipCycles = 0}),
               r);
      return;
    }
    // A third failure, for example, stores failCount 3 and skipCycles 4.
    r.failCount = n;
    saveThen(flow->state.copyWith(
                 {.latest = u.version, .lastFailedVersion = u.version, .failCount = n, .skipCycles = backoffCycles(n)}),
             r);
  });
}

// Loads the state itself, because check comes here before flow->state is filled.
void UpdateChecker::clearState(const std::shared_ptr<Flow>& flow) {
  QPointer<UpdateChecker> self(this);
  then(UpdateState::load(prefs_).cleared().save(prefs_), flow->promise, [self, flow] {
    if (self) self->settle(flow, UpdateCheckResult::nothingNewer());
  });
}

}  // namespace app::update
