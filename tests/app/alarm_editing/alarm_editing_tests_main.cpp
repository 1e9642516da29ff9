/*
 * Sets up a temporary home and time zone, then runs the tests under a QApplication for widgets.
 */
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
