/*
 * Adds up the time between calls, crediting each gap with at most the step cap: with a cap of 100,
 * a 5000 ms stall counts as 100.
 */
#include "common/loop_deadline.h"

#include <algorithm>

namespace vorlenta {

LoopDeadline::LoopDeadline(qint64 limitMs, int stepCountsAtMostMs)
    : limitMs_(std::max<qint64>(0, limitMs)), stepCap_(std::max(1, stepCountsAtMostMs)) {
  sinceLook_.start();
}

qint64 LoopDeadline::look() {
  counted_ += std::min<qint64>(sinceLook_.restart(), stepCap_);
  return counted_;
}

bool LoopDeadline::hasExpired() { return look() >= limitMs_; }

void LoopDeadline::restart() {
  counted_ = 0;
  sinceLook_.restart();
}

}  // namespace vorlenta
