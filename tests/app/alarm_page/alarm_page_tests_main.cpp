// The reminders page tests run in a fixed zone with their own home folders; the
// widget tests need a QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "support/zoned_home.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  testenv::useZonedHome(home.path(), "Asia/Shanghai");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
