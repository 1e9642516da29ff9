// The single-instance rule at the level of the program: two starts of the real
// host with the app, on the fixed port 47623, under the test display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <vector>

#include "support/qt_test_util.h"

namespace {

constexpr quint16 kGuardPort = 47623;
const QString kTitle = QStringLiteral("栖木工作台");

QString hostExe() { return QStringLiteral(VORLENTA_BINARY_DIR) + "/dist/vorlenta"; }

bool windowVisible() {
  QProcess p;
  p.start("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"});
  p.waitForFinished(5000);
  return !p.readAllStandardOutput().trimmed().isEmpty();
}

class SingleInstanceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
    {
      QTcpServer probe;
      if (!probe.listen(QHostAddress(QHostAddress::LocalHost), kGuardPort))
        GTEST_SKIP() << "port 47623 is in use on this machine";
    }
    ASSERT_TRUE(tmp_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("HOME", tmp_.path() + "/home");
    env_.insert("XDG_CONFIG_HOME", tmp_.path() + "/home/.config");
    env_.insert("XDG_DATA_HOME", tmp_.path() + "/home/.local/share");
    env_.insert("LOCALAPPDATA", tmp_.path());
    env_.insert("VRLNT_DATA_DIR", tmp_.path() + "/data");
    env_.remove("QT_QPA_PLATFORM");
  }
  void TearDown() override {
    for (auto& p : procs_) {
      if (p->state() == QProcess::NotRunning) continue;
      ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
      if (!p->waitForFinished(10000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QProcess& start(const QStringList& args) {
    procs_.push_back(std::make_unique<QProcess>());
    QProcess& p = *procs_.back();
    p.setProcessEnvironment(env_);
    p.start(hostExe(), args);
    EXPECT_TRUE(p.waitForStarted(5000));
    return p;
  }
  bool finished(QProcess& p, int timeoutMs) {
    return testutil::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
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

TEST_F(SingleInstanceProgram, SecondStartExitsZeroAndShowsTheHiddenFirst) {
  QProcess& first = start({"--autostart"});
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return file("vorlenta/native_debug.log").contains("[AUTOSTART] first frame: autostart -> hide"); }, 20000))
      << first.readAllStandardError().constData();
  testutil::waitUntil([] { return false; }, 300);
  ASSERT_FALSE(windowVisible()) << "started at log-on: in the tray only";

  QProcess& second = start({});
  ASSERT_TRUE(finished(second, 20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testutil::waitUntil(windowVisible, 10000)) << "the second start brings the first window back";
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_FALSE(file("data/vorlenta_debug.log").contains("[single-instance]"));
}

TEST_F(SingleInstanceProgram, ForeignListenerOnThePortDoesNotStopTheStart) {
  QTcpServer foreign;  // accepts and never says a word
  ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost), kGuardPort));
  std::vector<QTcpSocket*> peers;
  QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = foreign.nextPendingConnection()) peers.push_back(s);
  });

  QProcess& app = start({});
  EXPECT_TRUE(testutil::waitUntil(windowVisible, 20000)) << app.readAllStandardError().constData();
  EXPECT_EQ(app.state(), QProcess::Running);
  EXPECT_TRUE(file("data/vorlenta_debug.log").contains("[single-instance] wake failed: 端口 47623"));
}
