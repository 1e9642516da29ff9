#pragma once
// The client-side rate gate of feedback: one submission per 60 seconds and five per
// local calendar day for each device. FeedbackState is the counter record kept in the
// preferences store; FeedbackGate is pure arithmetic over it.

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace app::api {
class PreferenceStore;
}

namespace app::settings {

struct FeedbackState {
  static constexpr const char* kLastAtKey = "vorlenta_feedback_last_at";
  static constexpr const char* kDayKey = "vorlenta_feedback_day";
  static constexpr const char* kDayCountKey = "vorlenta_feedback_day_count";
  static constexpr const char* kDeviceKey = "vorlenta_feedback_device";

  int64_t lastAt = 0;  // ms since the epoch of the last submission; 0: never
  QString day;         // FeedbackGate::dayKey of the counted submissions; empty: none
  int64_t dayCount = 0;
  QString device;      // the fingerprint the counters belong to; empty: none

  // Absent integers read as 0, absent texts as empty.
  static FeedbackState load(const api::PreferenceStore& prefs);
  // Writes lastAt, day, dayCount and device in this order, each write awaited; the
  // future tells whether all of them succeeded.
  QFuture<bool> save(api::PreferenceStore& prefs) const;

  // The counters for `device`: unchanged for none, an empty text or the same device;
  // fresh counters for another device.
  FeedbackState forDevice(const std::optional<QString>& device) const;
  // The counters after a submission at `now`.
  FeedbackState afterSubmit(const QDateTime& now, const std::optional<QString>& device) const;

  friend bool operator==(const FeedbackState&, const FeedbackState&) = default;
};

enum class FeedbackBlockReason { none, interval, dailyLimit };

struct FeedbackDecision {
  bool allowed = true;
  FeedbackBlockReason reason = FeedbackBlockReason::none;
  std::chrono::milliseconds wait{0};
  friend bool operator==(const FeedbackDecision&, const FeedbackDecision&) = default;
};

struct FeedbackGate {
  static constexpr std::chrono::milliseconds kMinGap{60'000};
  static constexpr int kDailyLimit = 5;

  static FeedbackDecision evaluate(const std::optional<QString>& device, const QDateTime& now,
                                   const FeedbackState& state);
  // "YYYY-MM-DD" of the local calendar day of `t`.
  static QString dayKey(const QDateTime& t);
  // `n` in decimal, with a leading "0" when it is below 10.
  static QString two(int n);
  // Local midnight at the start of `t`'s day plus 86 400 s, minus `t`.
  static std::chrono::milliseconds untilTomorrow(const QDateTime& t);
};

}  // namespace app::settings
