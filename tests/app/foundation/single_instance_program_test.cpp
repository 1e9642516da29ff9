// The single-instance rule at the level of the program: two starts of the real
// host with the app, on the fixed port 47623, under the test display (which has no
// tray): the second start brings the first window back, from hidden or minimised.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "support/program_run.h"
#include "support/qt_test_util.h"

namespace {

using testprogram::kGuardPort;
using testprogram::windowVisible;

// The window's _NET_WM_STATE as xprop prints it.
QString windowStateOf(const QString& id) {
  QProcess p;
  p.start("xprop", {"-id", id, "_NET_WM_STATE"});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

class SingleInstanceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(tmp_.isValid());
    env_ = testprogram::environment(tmp_.path(), tmp_.path() + "/data");
  }
  void TearDown() override {
    for (auto& p : procs_) testprogram::stop(*p);
  }

  QProcess& start(const QStringList& args) {
    procs_.push_back(std::make_unique<QProcess>());
    QProcess& p = *procs_.back();
    p.setProcessEnvironment(env_);
    p.start(testprogram::hostExe(), args);
    EXPECT_TRUE(p.waitForStarted(30000));
    return p;
  }
  // The process has ended; the limit only ends a start that hangs (a whole start of the
  // program takes seconds on a busy machine).
  bool finished(QProcess& p) {
    return testutil::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000);
  }
  QByteArray file(const QString& rel) const {
    QFile f(QDir(tmp_.path()).filePath(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir tmp_;
  QProcessEnvironment env_;
  std::vector<std::unique_ptr<QProcess>> procs_;
};

}  // namespace

// The second start wakes the hidden first through its wake socket; where the data folder
// takes no socket (its path leaves no room for a socket name), through its socket in the
// runtime folder, also while another program holds the port; where the data folder's
// instance lock cannot be used (a folder in its place), the runtime folder's lock
// decides who runs. Each way the second start exits 0, with one line that says why (and
// one that says which lock decided), and the first window comes back.
TEST_F(SingleInstanceProgram, SecondStartExitsZeroAndShowsTheHiddenFirst) {
  struct Case {
    const char* what;
    QString data;  // relative to the test's folder
    bool lockFolder;
    bool portTaken;  // a program that is no instance holds the port
    const char* line;
    int lines;  // the second start's lines
  };
  const Case cases[] = {
      {"wake socket in the data folder", "data", false, false,
       "[single-instance] 已有实例在运行（本用户在此数据文件夹的实例应答了问候）→ 已唤醒它，本进程退出", 1},
      {"data folder path too long for a socket, port taken", "data/" + QString(120, 'd'), false, true,
       "[single-instance] 已有实例在运行（本用户在此数据文件夹的实例经运行时文件夹的唤醒通道应答了问候）→ 已唤醒它，本进程退出", 1},
      {"folder in place of the instance lock", "data2", true, false,
       "[single-instance] 已有实例在运行（本用户在此数据文件夹的实例应答了问候）→ 已唤醒它，本进程退出", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTcpServer foreign;  // takes no connection
    if (c.portTaken) {
      ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost), kGuardPort));
      foreign.pauseAccepting();
    }
    const QString data = QDir(tmp_.path()).filePath(c.data);
    ASSERT_TRUE(QDir().mkpath(data));
    if (c.lockFolder) ASSERT_TRUE(QDir().mkdir(QDir(data).filePath("vorlenta_instance.lock")));
    env_.insert("VRLNT_DATA_DIR", data);
    const qsizetype nativeLogBefore = file("vorlenta/native_debug.log").size();
    QProcess& first = start({"--autostart"});
    ASSERT_TRUE(testutil::waitUntil([&] {
      return file("vorlenta/native_debug.log").mid(nativeLogBefore).contains("[AUTOSTART] first frame: autostart -> hide");
    })) << first.readAllStandardError().constData();
    ASSERT_FALSE(windowVisible()) << "started at log-on: in the tray only";

    const QString logFile = QDir(c.data).filePath("vorlenta_debug.log");
    // The first has given up the taken port (its last line) before the second's lines count.
    if (c.portTaken)
      ASSERT_TRUE(testutil::waitUntil([&] { return file(logFile).contains("[single-instance] 无法监听 127.0.0.1:47623"); }))
          << file(logFile).constData();
    const qsizetype logBefore = file(logFile).size();
    QProcess& second = start({});
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(testutil::waitUntil(windowVisible)) << "the second start brings the first window back";
    EXPECT_EQ(first.state(), QProcess::Running);
    const QByteArray log = file(logFile).mid(logBefore);
    EXPECT_EQ(log.count("[single-instance]"), c.lines) << log.constData();
    EXPECT_TRUE(log.contains(c.line)) << log.constData();
    testprogram::stop(first);
    ASSERT_TRUE(testutil::waitUntil([] { return !windowVisible(); }));
  }
}

// Without a tray (the test display has none) the window's close button minimises the
// window; a second start brings it back restored, in front, with the keyboard.
TEST_F(SingleInstanceProgram, SecondStartRestoresTheMinimisedFirstToTheFront) {
  QProcess& first = start({});
  const testprogram::ShownWindow shown = testprogram::waitForMainWindow(QSize(1000, 600));
  ASSERT_FALSE(shown.id.isEmpty()) << first.readAllStandardError().constData();
  // The close button at the right end of the title bar; clicked until the app has
  // drawn its title bar and answers it.
  const QPoint closeButton = shown.geometry.topLeft() + QPoint(shown.geometry.width() - 25, 15);
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        testprogram::clickAt(closeButton);
        return testutil::waitUntil([] { return !windowVisible(); }, 1000);
      },
      40000))
      << "the close button put the window away";
  EXPECT_TRUE(file("vorlenta/native_debug.log").contains("[TRAY] no system tray: window minimised instead of hidden"));
  EXPECT_TRUE(windowStateOf(shown.id).contains("_NET_WM_STATE_HIDDEN")) << windowStateOf(shown.id).toStdString();

  QProcess& second = start({});
  ASSERT_TRUE(finished(second));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testutil::waitUntil(windowVisible)) << "the second start brings the window back";
  EXPECT_TRUE(testutil::waitUntil([&] { return !windowStateOf(shown.id).contains("_NET_WM_STATE_HIDDEN"); }))
      << "restored, not left minimised: " << windowStateOf(shown.id).toStdString();
  EXPECT_TRUE(windowStateOf(shown.id).contains("_NET_WM_STATE_MAXIMIZED_VERT")) << "at the size it had";
  EXPECT_TRUE(testutil::waitUntil([&] { return testprogram::xdotool({"getactivewindow"}) == shown.id; }))
      << "in front with the keyboard";
  EXPECT_EQ(first.state(), QProcess::Running);
}

// A program that holds the port and says nothing neither stops the first start nor lets
// a second one run beside it: the second start brings the first window back and exits.
TEST_F(SingleInstanceProgram, ForeignListenerOnThePortDoesNotStopTheStart) {
  QTcpServer foreign;  // accepts and never says a word
  ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost), kGuardPort));
  std::vector<QTcpSocket*> peers;
  QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = foreign.nextPendingConnection()) peers.push_back(s);
  });

  QProcess& app = start({"--autostart"});
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return file("vorlenta/native_debug.log").contains("[AUTOSTART] first frame: autostart -> hide"); }))
      << app.readAllStandardError().constData();
  EXPECT_EQ(app.state(), QProcess::Running);
  EXPECT_TRUE(file("data/vorlenta_debug.log").contains("[single-instance] 端口 47623 已被占用"));

  QProcess& second = start({});
  ASSERT_TRUE(finished(second));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testutil::waitUntil(windowVisible)) << "the second start brings the first window back";
  EXPECT_EQ(app.state(), QProcess::Running);
  const QByteArray log = file("data/vorlenta_debug.log");
  EXPECT_TRUE(log.contains("→ 已唤醒它，本进程退出")) << log.constData();
  EXPECT_FALSE(log.contains("wake failed")) << log.constData();
}
