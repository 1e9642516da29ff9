// The zone is fixed before any test touches local time; tests that need another
// zone switch with alarm_test::TzScope.
#include <gtest/gtest.h>

#include "support/crash_trace_listener.h"
#include "tz_util.h"

int main(int argc, char** argv) {
  alarm_test::setZone("Asia/Shanghai");
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  return RUN_ALL_TESTS();
}
