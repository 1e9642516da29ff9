#pragma once
// LoopDeadline: a time limit that counts only the time in which the calling thread's
// event loop turns. Each look at it adds the time since the previous look, at most
// `stepCountsAtMostMs`: a longer gap is the thread held by work of its own (a large
// text laid out, a body encoded), which is work under way, not a wait that hangs.
// The owner looks at it from a timer that fires well within the step's cap.
//
//   LoopDeadline hang(45000);
//   // on each tick:
//   if (hang.hasExpired()) giveUp();

#include <QElapsedTimer>

namespace vorlenta {

class LoopDeadline {
 public:
  static constexpr int kStepCountsAtMostMs = 200;

  // Starts counting now.
  explicit LoopDeadline(qint64 limitMs, int stepCountsAtMostMs = kStepCountsAtMostMs);

  // Counts the time since the previous look and answers whether the limit has passed.
  bool hasExpired();
  // Counts the time since the previous look and answers the time counted in all.
  qint64 look();
  // Counts anew from zero, from now.
  void restart();
  qint64 limitMs() const { return limitMs_; }

 private:
  qint64 limitMs_;
  int stepCap_;
  QElapsedTimer sinceLook_;
  qint64 counted_ = 0;
};

}  // namespace vorlenta
