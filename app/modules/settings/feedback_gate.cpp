/*
 * Decides whether a feedback text may be sent, using a small counter record kept in the
 * preferences store. evaluate and afterSubmit both pass the record through forDevice first, so
 * counts made for another device neither block nor add up. evaluate changes nothing: the caller
 * has to save the record from afterSubmit once a send was accepted.
 */
#include "app/modules/settings/feedback_gate.h"

#include <memory>

#include "app/core/api/token_backends.h"
#include "common/futures.h"

namespace app::settings {

namespace futures = vorlenta::futures;

FeedbackState FeedbackState::load(const api::PreferenceStore& prefs) {
  FeedbackState s;
  s.lastAt = prefs.getInt(QString::fromLatin1(kLastAtKey)).value_or(0);
  s.day = prefs.getString(QString::fromLatin1(kDayKey)).value_or(QString());
  s.dayCount = prefs.getInt(QString::fromLatin1(kDayCountKey)).value_or(0);
  s.device = prefs.getString(QString::fromLatin1(kDeviceKey)).value_or(QString());
  return s;
}

QFuture<bool> FeedbackState::save(api::PreferenceStore& prefs) const {
  // The writes can outlast this object, as save may be called on a temporary, so the steps hold a
  // copy. The store is held by pointer and must live until the future completes.
  const FeedbackState s = *this;
  auto ok = std::make_shared<bool>(true);
  auto write = [ok](std::function<QFuture<bool>()> call) -> futures::Step {
    return [ok, call = std::move(call)](futures::Next next) {
      futures::whenDone(call(), [ok, next](QFuture<bool> f) {
        try {
          if (!futures::takeResult(f)) *ok = false;
        } catch (...) {
          *ok = false;
        }
        // Runs after a failed write too: the failure is only noted in ok, and the remaining fields
        // are still written.
        next(nullptr);
      });
    };
  };
  api::PreferenceStore* store = &prefs;
  std::vector<futures::Step> steps{
      write([store, s] { return store->setInt(QString::fromLatin1(kLastAtKey), s.lastAt); }),
      write([store, s] { return store->setString(QString::fromLatin1(kDayKey), s.day); }),
      write([store, s] { return store->setInt(QString::fromLatin1(kDayCountKey), s.dayCount); }),
      write([store, s] { return store->setString(QString::fromLatin1(kDeviceKey), s.device); }),
  };
  auto p = futures::makePromise<bool>();
  futures::whenDone(futures::runSteps(std::move(steps)), [p, ok](QFuture<void>) { futures::resolve(p, *ok); });
  return p->future();
}

FeedbackState FeedbackState::forDevice(const std::optional<QString>& device) const {
  if (!device || device->isEmpty() || *device == this->device) return *this;
  FeedbackState fresh;
  fresh.device = *device;
  return fresh;
}

FeedbackState FeedbackState::afterSubmit(const QDateTime& now, const std::optional<QString>& device) const {
  const FeedbackState s = forDevice(device);
  const QString today = FeedbackGate::dayKey(now);
  FeedbackState next;
  next.lastAt = now.toMSecsSinceEpoch();
  next.day = today;
  // With 2 counted today the result is 3; a record from an earlier day starts again at 1.
  next.dayCount = s.day == today ? s.dayCount + 1 : 1;
  next.device = (device && !device->isEmpty()) ? *device : s.device;
  return next;
}

FeedbackDecision FeedbackGate::evaluate(const std::optional<QString>& device, const QDateTime& now,
                                        const FeedbackState& state) {
  const FeedbackState s = state.forDevice(device);
  if (s.lastAt > 0) {
    const std::chrono::milliseconds elapsed{now.toMSecsSinceEpoch() - s.lastAt};
    // 15 s after the last submission the wait is 45,000 ms. The gap is tested before the day's
    // limit, so right after a fifth submission the reason is interval.
    if (elapsed < kMinGap) return {false, FeedbackBlockReason::interval, kMinGap - elapsed};
  }
  if (s.day == dayKey(now) && s.dayCount >= kDailyLimit)
    return {false, FeedbackBlockReason::dailyLimit, untilTomorrow(now)};
  return {};
}

QString FeedbackGate::two(int n) { return n > 9 ? QString::number(n) : QStringLiteral("0") + QString::number(n); }

QString FeedbackGate::dayKey(const QDateTime& t) {
  const QDate d = t.toLocalTime().date();
  return QString::number(d.year()) + '-' + two(d.month()) + '-' + two(d.day());
}

std::chrono::milliseconds FeedbackGate::untilTomorrow(const QDateTime& t) {
  const QDateTime local = t.toLocalTime();
  const QDateTime midnight = local.date().startOfDay();
  // At 18:00 on a 24-hour day, 64,800,000 ms have passed since midnight, which leaves 21,600,000
  // ms, or six hours.
  return std::chrono::milliseconds(midnight.toMSecsSinceEpoch() + 86'400'000 - local.toMSecsSinceEpoch());
}

}  // namespace app::settings
