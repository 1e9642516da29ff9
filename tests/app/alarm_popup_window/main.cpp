// Widget tests of the reminder pop-up: a QApplication (offscreen unless a display is
// set) in its own zone and home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "support/crash_trace_listener.h"
#include "support/zoned_home.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  testenv::useZonedHome(home.path(), "Asia/Shanghai");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
