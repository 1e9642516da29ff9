// Starts of the real program over hostile preferences files, under the test display:
// the window shows every time, and the file is kept (a damaged one moved aside).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/program_run.h"
#include "support/qt_test_util.h"

namespace {

// True needs the whole of `data` written, as write() answers the count of bytes or -1. A hostile
// file that came out short therefore makes its case skip instead of testing something else.
bool writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, so a missing log fails the checks below instead of
// passing them.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(HostilePrefsProgram, WindowShowsAndTheFileIsKept) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  // 100000 bytes of well-formed JSON: the only trouble with it is its depth.
  const QByteArray deep = QByteArray(50000, '[') + QByteArray(50000, ']');
  struct Case {
    const char* name;
    std::function<bool(const QString& file)> make;  // false: cannot be shown here
    bool damaged;                                   // moved aside, as it was
  };
  const Case cases[] = {
      {"valid JSON nested 50000 levels deep", [&](const QString& f) { return writeFile(f, deep); }, true},
      {"a FIFO", [](const QString& f) { return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; }, false},
      {"a folder", [](const QString& f) { return QDir().mkdir(f); }, false},
      {"no read permission",
       [](const QString& f) {
         // Root reads a file even at mode 0, so the case would prove nothing there. The check
         // comes first and no file is made.
         return ::geteuid() != 0 && writeFile(f, R"({"vl.vorlenta_user_id":7})") &&
                ::chmod(QFile::encodeName(f).constData(), 0) == 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir data(tmp.path() + "/data");
    ASSERT_TRUE(data.mkpath("."));
    const QString file = data.filePath("shared_preferences.json");
    if (!c.make(file)) {
      std::printf("[ skipped  ] %s (running as root)\n", c.name);
      continue;
    }
    // Kind and size come from stat, which needs no read permission on the file itself. For the
    // FIFO both flags are false, and they must still be false afterwards.
    const bool wasDir = QFileInfo(file).isDir();
    const bool wasFile = QFileInfo(file).isFile();
    const qint64 sizeBefore = QFileInfo(file).size();

    QProcess app;
    app.setProcessEnvironment(testprogram::environment(tmp.path(), data.path()));
    app.start(testprogram::hostExe(), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    EXPECT_TRUE(testutil::waitUntil(testprogram::windowVisible, 20000)) << app.readAllStandardError().constData();
    EXPECT_EQ(app.state(), QProcess::Running);
    testprogram::stop(app);

    const QByteArray log = readFile(data.filePath("vorlenta_debug.log"));
    if (c.damaged) {
      // The end of the name varies, hence the wildcard. ASSERT on the count guards aside[0] below.
      const QStringList aside = data.entryList({"shared_preferences.json.corrupt-*"}, QDir::Files);
      ASSERT_EQ(aside.size(), 1) << log.constData();
      // EXPECT_TRUE over == keeps a mismatch from printing two texts of 100000 bytes.
      EXPECT_TRUE(readFile(data.filePath(aside[0])) == deep);
    } else {
      const QFileInfo after(file);
      EXPECT_TRUE(after.exists());
      EXPECT_EQ(after.isDir(), wasDir);
      EXPECT_EQ(after.isFile(), wasFile);
      // The unreadable file's content cannot be compared here, so an unchanged size stands in for
      // it.
      EXPECT_EQ(after.size(), sizeBefore);
      EXPECT_TRUE(log.contains("[prefs] 偏好文件无法读取（")) << log.constData();
    }
  }
}
