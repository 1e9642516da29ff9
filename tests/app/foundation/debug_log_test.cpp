// The debug log: line format, rotation at 2 MiB, no root, concurrent writers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <ctime>
#include <thread>
#include <vector>

#include "app/core/foundation/debug_log.h"
#include "foundation_test_util.h"

using ftest::ScopedEnv;

// Checks the debug log from the single line up to the file. The formatter is tested with fixed
// times and zones. The fixture then points the data root at a temporary folder, where dlog is
// called at the size limit, from several threads, and with no place to write.
TEST(DebugLogLine, Format) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  struct Case {
    int64_t micros;
    const char* message;
    const char* expected;
  };
  // The fraction has three digits when the time falls on a whole millisecond and six otherwise:
  // 123000 µs prints as .123, but 1 µs as .000001. Line feeds inside a message stay.
  const Case cases[] = {
      {0, "[boot] a", "1970-01-01T00:00:00.000 [boot] a\n"},
      {1740816309123000, "[db] ok ✓", "2025-03-01T08:05:09.123 [db] ok ✓\n"},
      {1740816309123456, "x", "2025-03-01T08:05:09.123456 x\n"},
      {1740816309000001, "x", "2025-03-01T08:05:09.000001 x\n"},
      {1740816309123000, "[ERROR] e\nstack #0", "2025-03-01T08:05:09.123 [ERROR] e\nstack #0\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::formatDebugLogLine(c.micros, QString::fromUtf8(c.message)), QByteArray(c.expected)) << c.expected;

  ScopedEnv tz2("TZ", "Asia/Shanghai");
  // The C library may keep the zone it read before, so it has to be told after each change of TZ.
  tzset();
  EXPECT_EQ(app::formatDebugLogLine(0, "x"), QByteArray("1970-01-01T08:00:00.000 x\n")) << "local time, no zone suffix";
}

class DebugLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    env_ = std::make_unique<ScopedEnv>("VRLNT_DATA_DIR", tmp_.path().toUtf8());
    log_ = QDir(tmp_.path()).filePath("vorlenta_debug.log");
  }
  QTemporaryDir tmp_;
  std::unique_ptr<ScopedEnv> env_;
  QString log_;
};

TEST_F(DebugLogFile, RotatesOnlyPastTheLimit) {
  EXPECT_EQ(app::debugLogPath(), std::optional<QString>(log_));
  ASSERT_TRUE(ftest::writeAll(log_ + ".1", "old predecessor\n"));
  // The size is compared before the new line is added. A file at the limit therefore still takes
  // one more line and ends up longer than the limit.
  ASSERT_TRUE(ftest::writeAll(log_, QByteArray(app::kDebugLogRotateBytes, 'a')));

  app::dlog("[t] first");  // exactly 2,097,152 bytes: appended, not rotated
  EXPECT_GT(QFileInfo(log_).size(), app::kDebugLogRotateBytes);
  // The untouched predecessor shows that no rotation took place.
  EXPECT_EQ(ftest::readAll(log_ + ".1"), QByteArray("old predecessor\n"));

  app::dlog("[t] second");  // now longer: rotated first, the old ".1" replaced
  const QByteArray current = ftest::readAll(log_);
  EXPECT_TRUE(current.endsWith(" [t] second\n"));
  EXPECT_EQ(current.count('\n'), 1);
  const QByteArray previous = ftest::readAll(log_ + ".1");
  EXPECT_TRUE(previous.startsWith("aaaa"));
  EXPECT_TRUE(previous.endsWith(" [t] first\n"));
}

TEST_F(DebugLogFile, CreatesTheRootAndKeepsWholeLinesFromManyThreads) {
  // Neither "deep" nor "root" exists yet, so the first write has to create both, with four threads
  // competing for it.
  ScopedEnv sub("VRLNT_DATA_DIR", QDir(tmp_.path()).filePath("deep/root").toUtf8());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) app::dlog(QStringLiteral("[t%1] line %2 ").arg(t).arg(i) + QString(100, 'z'));
    });
  for (auto& th : threads) th.join();
  const QList<QByteArray> lines = ftest::readAll(tmp_.path() + "/deep/root/vorlenta_debug.log").split('\n');
  ASSERT_EQ(lines.size(), 801);  // 800 lines and the empty rest after the last line feed
  // Anchored at both ends, so a line torn or mixed with another thread's fails. The order of the
  // lines is not checked.
  const QRegularExpression re(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[t[0-3]\] line \d+ z{100}$)"));
  for (int i = 0; i < 800; ++i) EXPECT_TRUE(re.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
}

TEST_F(DebugLogFile, NoRootOrUnwritableFileIsSilent) {
  {
    ScopedEnv o("VRLNT_DATA_DIR", QByteArray());
    ScopedEnv l("LOCALAPPDATA", QByteArray());
    ScopedEnv x("XDG_DATA_HOME", QByteArray());
    ScopedEnv h("HOME", QByteArray());
    EXPECT_EQ(app::debugLogPath(), std::nullopt);
    app::dlog("[t] nowhere");  // must not throw or crash
  }
  // The log's name is taken by a folder: the line is dropped, nothing throws.
  ASSERT_TRUE(QDir(tmp_.path()).mkdir("vorlenta_debug.log"));
  app::dlog("[t] cannot be written");
  // A second try shows that a failed write does not break the next call, for example through a
  // lock still held.
  app::dlog("[t] still cannot be written");
  EXPECT_TRUE(QFileInfo(log_).isDir());
}
