// gtest main with a QApplication that lives for the whole test run. The platform
// comes from QT_QPA_PLATFORM (offscreen for most tests, xcb under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
