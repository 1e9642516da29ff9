// gtest main with a QApplication that lives for the whole test run. The platform
// comes from QT_QPA_PLATFORM (offscreen for most tests, xcb under Xvfb); with
// neither a platform nor a display set, offscreen is used.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/crash_trace_listener.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
