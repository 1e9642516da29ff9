// Host pieces that need no display: native log, arguments, engines over the fake app.
#include "support/test_paths.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <cstdlib>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/command_line.h"
#include "host/native_log.h"
#include "support/qt_test_util.h"

using namespace engine;

namespace {

// Overrides one environment variable for the current scope and puts the earlier state back at its
// end. The old value is read in the initialiser list, before the constructor body changes the
// variable.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    // A null array, QByteArray(), unsets the variable, while an empty but non-null one sets it to
    // an empty string.
    if (value.isNull()) qunsetenv(name); else qputenv(name, value);
  }
  ~ScopedEnv() { if (had_) qputenv(name_, old_); else qunsetenv(name_); }
 private:
  // Just the pointer is kept and the destructor uses it again, so the name must outlive the
  // object, as a string literal does.
  const char* name_;
  // Tells a variable that was set to an empty string from one that was not set, so the first is
  // restored and the second removed.
  bool had_;
  QByteArray old_;
};

// A file that cannot be opened reads as empty, so a missing log shows up as a failed content check
// in the caller.
QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

TEST(NativeLog, LineFormatAndLimits) {
  // Hours, minutes and seconds are padded to two digits and milliseconds to three, so 9, 5, 3, 7
  // becomes 09:05:03.007.
  EXPECT_EQ(host::formatNativeLogLine(9, 5, 3, 7, 17, "[SYS] hi"), "09:05:03.007 [17] [SYS] hi\n");

  QTemporaryDir dir;
  ScopedEnv env("LOCALAPPDATA", dir.path().toUtf8());
  const QString path = dir.path() + "/vorlenta/native_debug.log";
  EXPECT_EQ(host::nativeLogPath(), path);

  const std::string longMsg(2000, 'm');
  host::NativeLog("%s", longMsg.c_str());
  QByteArray content = readAll(path);
  ASSERT_TRUE(content.endsWith('\n'));
  const int open = content.indexOf("] ");
  // The size check below counts from this index, and a missing separator (-1) would make that sum
  // meaningless.
  ASSERT_GT(open, 0);
  // The message starts two bytes after the "]" that closes the thread id, and the last byte of the
  // file is the newline; what lies between is the text that was kept.
  EXPECT_EQ(content.size() - (open + 2) - 1, host::kNativeLogMessageMax);  // message cut to 1023 bytes
  EXPECT_LE(content.size(), host::kNativeLogLineMax);

  // Deleting the file while running: the next line creates it again.
  QFile::remove(path);
  host::NativeLog("[AUDIO] %d %s %.2f", 42, "x", 1.5);
  content = readAll(path);
  EXPECT_TRUE(content.endsWith(" [AUDIO] 42 x 1.50\n")) << content.constData();
  EXPECT_EQ(content.count('\n'), 1);

  // Each line carries the local time and the id of the thread that wrote it.
  QFile::remove(path);
  host::NativeLog("[SYS] main");
  pid_t workerId = 0;
  std::thread worker([&] {
    // This is the kernel's thread id, asked for inside the worker because it differs for each
    // thread. The join below makes it readable in the test's thread.
    workerId = static_cast<pid_t>(::syscall(SYS_gettid));
    host::NativeLog("[AUDIO] worker");
  });
  worker.join();
  const QStringList lines = QString::fromUtf8(readAll(path)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  // The groups are hours, minutes, thread id and message text; seconds and milliseconds are
  // matched in form but not captured.
  const QRegularExpression shape(QStringLiteral("^(\\d\\d):(\\d\\d):\\d\\d\\.\\d{3} \\[(\\d+)\\] (.*)$"));
  const auto first = shape.match(lines[0]);
  const auto second = shape.match(lines[1]);
  ASSERT_TRUE(first.hasMatch() && second.hasMatch()) << lines.join('|').toStdString();
  EXPECT_EQ(first.captured(3).toLong(), static_cast<long>(::syscall(SYS_gettid)));
  EXPECT_EQ(first.captured(4), QStringLiteral("[SYS] main"));
  EXPECT_EQ(second.captured(3).toLong(), static_cast<long>(workerId));
  EXPECT_EQ(second.captured(4), QStringLiteral("[AUDIO] worker"));
  const QTime now = QTime::currentTime();
  // Compares minutes of the day with one minute of slack. A line written at 23:59 and checked at
  // 00:00 gives 1439 - 0 = 1439, which the second condition accepts as one minute across midnight.
  const int apart = std::abs(first.captured(1).toInt() * 60 + first.captured(2).toInt() - (now.hour() * 60 + now.minute()));
  EXPECT_TRUE(apart <= 1 || apart >= 24 * 60 - 1) << "local hours and minutes";
}

// The log is the user's alone, whatever the umask; a FIFO in its place never holds
// the caller.
TEST(NativeLog, FileIsTheUsersAloneAndAFifoIsSkipped) {
  QTemporaryDir dir;
  ScopedEnv env("LOCALAPPDATA", dir.path().toUtf8());
  const QByteArray path = QFile::encodeName(dir.path() + "/vorlenta/native_debug.log");
  // With this umask a file created with the usual 0666 would end up as 0644, so finding 0600 below
  // shows that the log asks for its own mode.
  const mode_t old = ::umask(022);
  host::NativeLog("[SYS] first");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(::unlink(path.constData()), 0);
  // A plain blocking open of a FIFO for writing waits until a reader comes. There is none here, so
  // a log that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
  host::NativeLog("[SYS] into a FIFO");  // returns at once: no reader, nothing written
  SUCCEED();
}

TEST(NativeLog, NoFolderWritesNothingAndDoesNotFail) {
  // All three variables are unset together, so no one of them can supply a folder for the log.
  ScopedEnv a("LOCALAPPDATA", QByteArray());
  ScopedEnv b("XDG_DATA_HOME", QByteArray());
  ScopedEnv c("HOME", QByteArray());
  host::NativeLog("[SYS] nowhere");  // must simply return
  SUCCEED();
}

TEST(CommandLine, AutostartArgument) {
  // The argument may stand at any position, but it must match one of the two spellings exactly:
  // other case, one dash, an added value or a leading space do not count.
  struct Case { std::vector<std::string> args; bool autostart; } cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"/autostart"}, true},
      {{"--foo", "--autostart", "x"}, true},
      {{"--Autostart"}, false},
      {{"autostart"}, false},
      {{"-autostart"}, false},
      {{"--autostart=1"}, false},
      {{" --autostart"}, false},
      {{"/AUTOSTART"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::IsAutostartLaunch(c.args), c.autostart) << ::testing::PrintToString(c.args);

  char p0[] = "/opt/vorlenta/vorlenta", p1[] = "--autostart", p2[] = "栖木";
  char* argv[] = {p0, p1, p2};
  EXPECT_EQ(host::CommandLineArgs(3, argv), (std::vector<std::string>{"--autostart", "栖木"}));  // no program path
}

class FakeAppEngine : public ::testing::Test {
 protected:
  // The library is loaded at the first call and shared by the tests of this process. A failed load
  // is kept as null too, which is why each test asserts on it before it dereferences the pointer.
  static AppLibrary* library() {
    static AppLibrary* lib = [] {
      QString err;
      const QString path = testBinaryDir() + "/fake_dist/data/libapp.so";
      AppLibrary* l = AppLoader::load(path, &err);
      EXPECT_NE(l, nullptr) << err.toStdString();
      return l;
    }();
    return lib;
  }
};

TEST_F(FakeAppEngine, MainGetsArgumentsSecondaryNone) {
  ASSERT_NE(library(), nullptr);
  EngineProject project;
  project.entrypointArgs = {"--autostart", "a b"};
  QString err;
  auto main = Engine::create(*library(), kEntryMain, project, &err);
  ASSERT_NE(main, nullptr) << err.toStdString();
  // The popup gets the same project as the main engine, arguments included, so its empty list
  // below comes from the entry point and not from a different project.
  auto popup = Engine::create(*library(), kEntryReminderWindow, project, &err);
  ASSERT_NE(popup, nullptr);

  // The result and the flag are shared with the callback, so an answer that comes after the wait
  // has given up still writes to live memory.
  auto ask = [](Engine& e) {
    auto out = std::make_shared<EncodableValue>();
    auto done = std::make_shared<bool>(false);
    MethodChannel ch(e.hostMessenger(), "test/echo");
    ch.invokeMethod("args", {}, std::make_unique<CallbackMethodResult>(
        [out, done](const EncodableValue* v) { if (v) *out = *v; *done = true; }, nullptr, nullptr));
    EXPECT_TRUE(testutil::waitUntil([&] { return *done; }));
    return *out;
  };
  EXPECT_EQ(ask(*main), EncodableValue(EncodableList{"--autostart", "a b"}));
  EXPECT_EQ(ask(*popup), EncodableValue(EncodableList{}));
}

TEST_F(FakeAppEngine, UnknownEntryPointAndMissingLibrary) {
  ASSERT_NE(library(), nullptr);
  QString err;
  EXPECT_EQ(Engine::create(*library(), kEntryAnnotateWindow, {}, &err), nullptr);  // the fake has no such entry
  EXPECT_FALSE(err.isEmpty());
  // Cleared so that the last check proves the loader wrote a message of its own.
  err.clear();
  EXPECT_EQ(AppLoader::load("/nonexistent/data/libapp.so", &err), nullptr);
  EXPECT_FALSE(err.isEmpty());
}

TEST_F(FakeAppEngine, NextFrameRunsOnceEvenWhileHidden) {
  ASSERT_NE(library(), nullptr);
  auto e = Engine::create(*library(), kEntryMain, {}, nullptr);
  ASSERT_NE(e, nullptr);
  int frames = 0;
  e->setNextFrameCallback([&] { ++frames; });
  e->forceRedraw();
  e->forceRedraw();
  EXPECT_EQ(frames, 0) << "the frame comes on a later turn";
  ASSERT_TRUE(testutil::waitUntil([&] { return frames == 1; }));
  // The callback was used up by the first frame, so this redraw must not raise the count again.
  e->forceRedraw();
  testutil::drainEvents();
  EXPECT_EQ(frames, 1);
}

TEST_F(FakeAppEngine, NoFrameBeforeTheAppHasDrawn) {
  ASSERT_NE(library(), nullptr);
  auto e = Engine::create(*library(), kEntryUpdateWindow, {}, nullptr);
  ASSERT_NE(e, nullptr);
  int frames = 0;
  e->setNextFrameCallback([&] { ++frames; });
  e->forceRedraw();
  testutil::drainEvents();
  EXPECT_EQ(frames, 0) << "a forced redraw before the app's first content gives no frame";
  MethodChannel ch(e->hostMessenger(), "test/echo");
  // The callback set above is still waiting after the redraw that gave no frame, and the app's
  // first drawing is what fires it.
  ch.invokeMethod("draw");
  ASSERT_TRUE(testutil::waitUntil([&] { return frames == 1; }));
}

TEST_F(FakeAppEngine, DestroyingAnEngineWithCallsInFlightIsSafe) {
  ASSERT_NE(library(), nullptr);
  auto e = Engine::create(*library(), kEntryMain, {}, nullptr);
  ASSERT_NE(e, nullptr);
  bool answered = false;
  MethodChannel ch(e->hostMessenger(), "test/echo");
  for (int i = 0; i < 10; ++i)
    ch.invokeMethod("x", EncodableValue(i), std::make_unique<CallbackMethodResult>(
        [&](const EncodableValue*) { answered = true; }, nullptr, nullptr));
  e->forceRedraw();
  // The test runs no events between the ten calls and this reset, so the answers are still
  // outstanding when the engine goes. The drain afterwards would deliver one that had been left
  // queued.
  e.reset();
  testutil::drainEvents();
  EXPECT_FALSE(answered);
}
