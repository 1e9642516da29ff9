// The real host program under the test display: window title, first-frame show,
// autostart hiding, the start-up probe and the capture pre-warm after the first frame,
// exit codes, quit requests from outside and the quit sequence.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/channels/app_lifecycle.h"
#include "common/quit_request.h"
#include "support/qt_test_util.h"

namespace {

QString distDir() { return testBinaryDir() + "/dist"; }
// The host with the fake app library (tests/support/fake_app.cpp).
QString fakeDistDir() { return testBinaryDir() + "/fake_dist"; }

// Limits that only end a hung test: on a loaded machine a start or a quit of the whole
// program takes many seconds.
constexpr int kProcessLimitMs = 120000;
constexpr int kToolLimitMs = 60000;

// The window's _NET_WM_STATE as xprop prints it.
QString windowState(const QString& id) {
  QProcess p;
  p.start("xprop", {"-id", id, "_NET_WM_STATE"});
  p.waitForFinished(kToolLimitMs);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Window ids of windows with exactly this title (visible only when asked).
QStringList findWindows(const QString& title, bool onlyVisible) {
  QProcess p;
  QStringList args{"search"};
  if (onlyVisible) args << "--onlyvisible";
  args << "--name" << ("^" + title + "$");
  p.start("xdotool", args);
  p.waitForFinished(kToolLimitMs);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
    ASSERT_TRUE(tmp_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    // The program keeps files under the home and XDG folders too (its key, its
    // preferences): all of them point into the test's own folder.
    env_.insert("HOME", tmp_.path() + "/home");
    env_.insert("XDG_CONFIG_HOME", tmp_.path() + "/home/.config");
    env_.insert("XDG_DATA_HOME", tmp_.path() + "/home/.local/share");
    env_.insert("XDG_CACHE_HOME", tmp_.path() + "/home/.cache");
    env_.insert("XDG_STATE_HOME", tmp_.path() + "/home/.local/state");
    env_.insert("LOCALAPPDATA", tmp_.path());
    env_.insert("VRLNT_DATA_DIR", tmp_.path() + "/data");
    env_.insert("XDG_RUNTIME_DIR", tmp_.path() + "/run");
    env_.remove("QT_QPA_PLATFORM");
    QDir().mkpath(tmp_.path() + "/home");
    QDir().mkpath(tmp_.path() + "/run");
    ::chmod(QFile::encodeName(tmp_.path() + "/run").constData(), 0700);
  }
  void TearDown() override {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(kProcessLimitMs);
    }
  }
  void start(const QString& exe, const QStringList& args) {
    proc_.setProcessEnvironment(env_);
    proc_.start(exe, args);
    ASSERT_TRUE(proc_.waitForStarted(kProcessLimitMs));
  }
  QString quitSocket() const { return tmp_.path() + "/run/vorlenta-quit-request-" + QString::number(::getuid()); }
  // Sends the quit request line; answers what the host wrote back.
  QByteArray requestQuit() {
    QLocalSocket s;
    s.connectToServer(quitSocket());
    if (!s.waitForConnected(kProcessLimitMs)) return "no connection";
    s.write("quit\n");
    s.flush();
    QByteArray answer;
    testutil::waitUntil([&] {
      answer += s.readAll();
      return answer.endsWith('\n') || s.state() == QLocalSocket::UnconnectedState;
    }, kProcessLimitMs);
    return answer;
  }
  QByteArray nativeLog() {
    QFile f(tmp_.path() + "/vorlenta/native_debug.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir tmp_;
  QProcessEnvironment env_;
  QProcess proc_;
};

}  // namespace

TEST_F(HostProcess, ShowsTheMainWindowAndQuitsOnRequest) {
  start(distDir() + "/vorlenta", {});
  ASSERT_TRUE(testutil::waitUntil([&] { return !findWindows("栖木工作台", true).isEmpty(); }))
      << proc_.readAllStandardError().constData();
  const QString id = findWindows("栖木工作台", true).first();
  EXPECT_TRUE(testutil::waitUntil([&] {
    const QString state = windowState(id);
    return state.contains("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
  })) << "shown maximised: " << windowState(id).toStdString();
  EXPECT_TRUE(testutil::waitUntil([&] { return nativeLog().contains("[AUTOSTART] first frame: normal -> show maximized"); }));
  testutil::signalProcess(proc_, SIGTERM);
  ASSERT_TRUE(proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc_.exitCode(), 0);
}

TEST_F(HostProcess, AutostartStaysHidden) {
  start(distDir() + "/vorlenta", {"--autostart"});
  ASSERT_TRUE(testutil::waitUntil([&] { return nativeLog().contains("[AUTOSTART] first frame: autostart -> hide"); }));
  testutil::waitUntil([] { return false; }, 500);
  EXPECT_TRUE(findWindows("栖木工作台", true).isEmpty());
  testutil::signalProcess(proc_, SIGTERM);
  ASSERT_TRUE(proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitCode(), 0);
}

// With the start-up probe the program reports its first painted frame on standard
// output; the capture engines are pre-warmed only after it, the media decoder is not
// loaded by then, and with "exit" the program ends right after the line.
TEST_F(HostProcess, TheStartupProbeReportsTheFirstPaintBeforeThePrewarm) {
  env_.insert("VRLNT_STARTUP_PROBE", "1");
  start(distDir() + "/vorlenta", {});
  QByteArray out;
  ASSERT_TRUE(testutil::waitUntil([&] {
    out += proc_.readAllStandardOutput();
    return out.contains("[startup] first frame painted ");
  }, kProcessLimitMs)) << proc_.readAllStandardError().constData();
  EXPECT_FALSE(nativeLog().contains("[ANNOTATE] ensure engine (prewarm)")) << "pre-warmed before the first frame";
  // The media decoder's libraries wait for the first sound that needs them.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(proc_.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("libavcodec")) << "the media decoder was loaded at start";
  EXPECT_TRUE(testutil::waitUntil([&] {
    const QByteArray log = nativeLog();
    return log.contains("[ANNOTATE] engine prewarmed") && log.contains("[PINTOOLBAR] prewarmed offscreen");
  }, kProcessLimitMs)) << nativeLog().constData();
  testutil::signalProcess(proc_, SIGTERM);
  ASSERT_TRUE(proc_.waitForFinished(kProcessLimitMs));

  env_.insert("VRLNT_STARTUP_PROBE", "exit");
  start(distDir() + "/vorlenta", {});
  ASSERT_TRUE(proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc_.exitCode(), 0);
  EXPECT_TRUE(proc_.readAllStandardOutput().contains("[startup] first frame painted "));
}

TEST_F(HostProcess, MissingAppLibraryExitsWithOneAndNoWindow) {
  // A copy of the host without its data folder.
  const QString exe = tmp_.path() + "/bin/vorlenta";
  QDir().mkpath(tmp_.path() + "/bin");
  ASSERT_TRUE(QFile::copy(distDir() + "/vorlenta", exe));
  start(exe, {});
  ASSERT_TRUE(proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitCode(), 1);
  EXPECT_TRUE(findWindows("栖木工作台", false).isEmpty());
}

TEST_F(HostProcess, QuitRequestsFromOutsideRunOneQuitSequence) {
  // The app's answer ends the wait, which the host's log tells; without one the limit
  // ends it, and never earlier. How long the process takes past that depends on load.
  constexpr qint64 kLimit = vorlenta::channels::app_lifecycle::kBeforeExitWaitMs;
  struct Case { const char* lifecycle; bool waitsForTheLimit; } cases[] = {
      {"never", true},   // the app never answers: the time limit ends it
      {"none", false},   // not implemented: that answer ends it
  };
  for (const auto& c : cases) {
    const QString events = tmp_.path() + "/events-" + c.lifecycle + ".txt";
    env_.insert("VL_FAKE_LIFECYCLE", c.lifecycle);
    env_.insert("VL_FAKE_EVENT_LOG", events);
    ::unlink(QFile::encodeName(tmp_.path() + "/vorlenta/native_debug.log").constData());
    start(fakeDistDir() + "/vorlenta", {});
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(quitSocket()); })) << c.lifecycle;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(quitSocket()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(requestQuit(), QByteArray("ok\n")) << c.lifecycle;
    testutil::signalProcess(proc_, SIGTERM);  // a second request while waiting
    // An app that answers at once may already be gone, and waitForFinished is false then.
    ASSERT_TRUE(proc_.state() == QProcess::NotRunning || proc_.waitForFinished(kProcessLimitMs)) << c.lifecycle;
    if (c.waitsForTheLimit) EXPECT_GE(clock.elapsed(), kLimit * 9 / 10) << c.lifecycle;  // a coarse timer may fire up to 5 % early
    const QByteArray log = nativeLog();
    EXPECT_EQ(log.contains("[SYS] quit: beforeExit answered"), !c.waitsForTheLimit) << c.lifecycle;
    EXPECT_EQ(log.contains("[SYS] quit: no answer to beforeExit within " + QByteArray::number(kLimit) + " ms"),
              c.waitsForTheLimit)
        << c.lifecycle;
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc_.exitCode(), 0);
    QFile f(events);
    const QByteArray lines = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    EXPECT_EQ(lines.count("beforeExit\n"), std::string(c.lifecycle) == "none" ? 0 : 1) << lines.constData();
    EXPECT_TRUE(log.contains("[AUTOSTART] external quit request received"));
    EXPECT_FALSE(QFile::exists(quitSocket())) << "the socket goes with the program";
  }
}

// From the moment a quit is asked for, the quit-request socket answers that the program
// is quitting, also while the GUI thread is held (by a save) when the signal comes, and
// it goes on answering so through the program's last exit steps, until the process ends:
// a process outside that waits for the quit never takes the program for one that no
// longer quits.
TEST_F(HostProcess, TheQuitSocketSaysQuittingFromTheSignalUntilTheProcessEnds) {
  const QString events = tmp_.path() + "/events.txt";
  const QString releaseHold = tmp_.path() + "/release-hold";
  const QString releaseStop = tmp_.path() + "/release-stop";
  env_.insert("VL_FAKE_LIFECYCLE", "answer");
  env_.insert("VL_FAKE_EVENT_LOG", events);
  env_.insert("VL_FAKE_HOLD_UNTIL_FILE", releaseHold);
  env_.insert("VL_FAKE_STOP_UNTIL_FILE", releaseStop);
  const auto eventLog = [&] {
    QFile f(events);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const auto release = [](const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  const auto status = [&] {
    QLocalSocket s;
    s.connectToServer(quitSocket());
    if (!s.waitForConnected(kProcessLimitMs)) return QByteArray("no connection");
    s.write(vorlenta::quit_request::kStatusLine);
    s.flush();
    QByteArray answer;
    testutil::waitUntil([&] {
      answer += s.readAll();
      return answer.endsWith('\n') || s.state() == QLocalSocket::UnconnectedState;
    }, kProcessLimitMs);
    return answer;
  };
  start(fakeDistDir() + "/vorlenta", {});
  ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(quitSocket()) && eventLog().contains("event holding"); },
                                  kProcessLimitMs))
      << eventLog().constData();
  EXPECT_EQ(status(), QByteArray("running\n"));
  testutil::signalProcess(proc_, SIGTERM);
  EXPECT_TRUE(testutil::waitUntil([&] { return status().startsWith("quitting "); }, kProcessLimitMs))
      << "the GUI thread is held: " << status().constData();
  release(releaseHold);
  ASSERT_TRUE(testutil::waitUntil([&] { return eventLog().contains("event stopping"); }, kProcessLimitMs))
      << eventLog().constData();
  EXPECT_TRUE(status().startsWith("quitting ")) << "in the last exit steps: " << status().constData();
  release(releaseStop);
  ASSERT_TRUE(proc_.state() == QProcess::NotRunning || proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc_.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(quitSocket())) << "the socket goes with the program";
}

TEST_F(HostProcess, QuitClosesTheDatabase) {
  start(distDir() + "/vorlenta", {});
  ASSERT_TRUE(testutil::waitUntil([&] { return !findWindows("栖木工作台", true).isEmpty(); }))
      << proc_.readAllStandardError().constData();
  auto databaseFiles = [&] {
    QStringList found;
    QDirIterator it(tmp_.path() + "/data", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      if (f.contains("vorlenta.db")) found << f;
    }
    return found;
  };
  if (!testutil::waitUntil([&] { return !databaseFiles().isEmpty(); }, kProcessLimitMs))
    GTEST_SKIP() << "the app opened no database file: nothing to check";
  ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(quitSocket()); }));
  EXPECT_EQ(requestQuit(), QByteArray("ok\n"));
  ASSERT_TRUE(proc_.state() == QProcess::NotRunning || proc_.waitForFinished(kProcessLimitMs));
  EXPECT_EQ(proc_.exitCode(), 0);
  for (const QString& f : databaseFiles()) EXPECT_FALSE(f.endsWith("-wal")) << f.toStdString() << " left behind";
}

// A FIFO that no one writes, or a 2 GB sparse file, as "pins.json": the program starts,
// answers a quit request and ends; the list is never waited on (a program held in the
// open of the FIFO would answer nothing) nor read whole (by its first frame, past the
// list's restore, it has read a small part of the file's size in all).
TEST_F(HostProcess, AnUnreadablePinListNeitherHoldsNorFloodsTheStart) {
  struct Kind {
    const char* name;
    bool fifo;
  } kinds[] = {{"FIFO", true}, {"2 GB sparse file", false}};
  constexpr qint64 kFileBytes = 2LL << 30;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const QString folder = tmp_.path() + "/vorlenta";
    QDir().mkpath(folder);
    const QByteArray list = QFile::encodeName(folder + "/pins.json");
    ::unlink(list.constData());
    if (k.fifo) {
      ASSERT_EQ(::mkfifo(list.constData(), 0600), 0);
    } else {
      const int fd = ::open(list.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, kFileBytes), 0);
      ::close(fd);
    }
    ::unlink(QFile::encodeName(tmp_.path() + "/vorlenta/native_debug.log").constData());
    start(fakeDistDir() + "/vorlenta", {});
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(quitSocket()); }));
    ASSERT_TRUE(testutil::waitUntil([&] { return nativeLog().contains("[SYS] all native channels registered"); }));
    ASSERT_TRUE(testutil::waitUntil([&] { return nativeLog().contains("[AUTOSTART] first frame: "); }, kProcessLimitMs));
    const qint64 read = testutil::bytesReadByProcess(proc_.processId());
    ASSERT_GE(read, 0) << "no /proc/<pid>/io";
    EXPECT_LT(read, kFileBytes / 4) << "the list was read whole";
    EXPECT_EQ(requestQuit(), QByteArray("ok\n"));
    ASSERT_TRUE(proc_.state() == QProcess::NotRunning || proc_.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(proc_.exitCode(), 0);
  }
}
