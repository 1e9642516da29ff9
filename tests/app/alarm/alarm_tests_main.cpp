// The test run gets its own zone and its own home, data and config folders before
// anything reads them; the event loop of QCoreApplication serves the futures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  const QByteArray root = QFile::encodeName(home.path());
  setenv("HOME", root.constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("VRLNT_DATA_DIR", (root + "/vorlenta").constData(), 1);
  unsetenv("LOCALAPPDATA");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  QDir().mkpath(home.path() + QStringLiteral("/vorlenta"));
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
