// LoopDeadline: the time counted is the time in which the thread looked at it often;
// a thread held longer than one step counts one step only.
#include <gtest/gtest.h>

#include <QThread>

#include "common/loop_deadline.h"

namespace {

TEST(LoopDeadline, AHeldThreadCountsOneStepAndLooksAddUp) {
  constexpr int kStepMs = 50;
  vorlenta::LoopDeadline d(2 * kStepMs, kStepMs);
  QThread::msleep(4 * kStepMs);
  EXPECT_EQ(d.look(), kStepMs) << "four steps held count as one";
  EXPECT_FALSE(d.hasExpired());
  QThread::msleep(4 * kStepMs);
  EXPECT_TRUE(d.hasExpired()) << "two steps counted reach the limit";

  d.restart();
  EXPECT_LT(d.look(), kStepMs);
  EXPECT_FALSE(d.hasExpired());
  // Short looks count what passed between them, up to the limit.
  for (int i = 0; i < 40 && !d.hasExpired(); ++i) QThread::msleep(kStepMs / 5);
  EXPECT_TRUE(d.hasExpired());
  EXPECT_GE(d.look(), 2 * kStepMs);
}

}  // namespace
