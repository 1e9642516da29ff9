// gtest main for test programs that run in the zone "Asia/Shanghai" with a home, data
// and config folders of their own, set before anything reads them. The application
// object serves the event loop (the futures): a QApplication where the program is
// built with ZONED_TEST_MAIN_WIDGETS (widget tests), a QCoreApplication otherwise.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#ifdef ZONED_TEST_MAIN_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "support/crash_trace_listener.h"
#include "support/zoned_home.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  testenv::useZonedHome(home.path(), "Asia/Shanghai");
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
