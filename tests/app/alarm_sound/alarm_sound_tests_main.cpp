// The test run gets its own zone and its own home, data and config folders before
// anything reads them; the event loop of the application serves the futures and the
// host channel (the fake engine context holds a widget).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include "support/crash_trace_listener.h"
#include "support/zoned_home.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  testenv::useZonedHome(home.path(), "Asia/Shanghai");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
