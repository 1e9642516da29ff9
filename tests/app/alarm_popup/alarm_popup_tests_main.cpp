// The test run gets its own zone and its own home, data and config folders before
// anything reads them; the event loop of QCoreApplication serves the futures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/zoned_home.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  testenv::useZonedHome(home.path(), "Asia/Shanghai");
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
