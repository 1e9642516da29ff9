/*
 * Gives the wall-clock time in milliseconds since the epoch through one shared instance, built on
 * first use.
 */
#include "common/clock.h"

namespace vorlenta {
namespace {
class SystemClock : public Clock {
 public:
  int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}
}  // namespace vorlenta
