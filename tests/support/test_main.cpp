// gtest main of the test programs without an application object.
#include <gtest/gtest.h>

#include "support/crash_trace_listener.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  return RUN_ALL_TESTS();
}
