#pragma once
// The time source of every piece of logic that reads the time. Production code
// uses Clock::system(); tests pass a ManualClock.

#include <QDateTime>
#include <atomic>
#include <cstdint>

namespace vorlenta {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch (UTC).
  virtual int64_t nowMs() const = 0;
  int64_t nowSeconds() const { return nowMs() / 1000; }
  // The current time in the computer's local zone.
  QDateTime nowLocal() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

  static const Clock& system();
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t ms = 0) : ms_(ms) {}
  int64_t nowMs() const override { return ms_.load(); }
  void setMs(int64_t ms) { ms_.store(ms); }
  void advanceMs(int64_t d) { ms_.fetch_add(d); }
  void setLocal(const QDateTime& t) { ms_.store(t.toMSecsSinceEpoch()); }

 private:
  std::atomic<int64_t> ms_;
};

}  // namespace vorlenta
