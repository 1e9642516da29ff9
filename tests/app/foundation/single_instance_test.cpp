// The single-instance guard within one process and across two processes.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/core/foundation/single_instance_guard.h"
#include "foundation_test_util.h"
#include "support/qt_test_util.h"

using app::SingleInstanceGuard;
using testutil::drainEvents;
using testutil::waitUntil;

namespace {

struct Outcome {
  bool done = false;
  bool first = false;
};

struct HelperRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray log;
};

// Runs the guard in a second process on `port` with its own data root. The
// helper is driven asynchronously so that this process's guard can answer it.
HelperRun runSecondProcess(quint16 port) {
  QTemporaryDir tmp;
  QProcess helper;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VRLNT_DATA_DIR", tmp.path());
  helper.setProcessEnvironment(env);
  helper.start(FOUNDATION_HELPER, {"guard", QString::number(port)});
  HelperRun run;
  if (!helper.waitForStarted(10000)) return run;
  if (!waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 20000)) {
    helper.kill();
    helper.waitForFinished();
    return run;
  }
  run.exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
  run.out = helper.readAllStandardOutput();
  run.log = ftest::readAll(QDir(tmp.path()).filePath("vorlenta_debug.log"));
  return run;
}

}  // namespace

TEST(SingleInstance, SecondGuardInProcessWakesTheFirstOnce) {
  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a, b;
  SingleInstanceGuard first(port);
  first.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_TRUE(a.first);
  EXPECT_TRUE(first.holdsPort());

  SingleInstanceGuard second(port);
  second.ensure([] { ADD_FAILURE() << "the second guard never wakes"; }, [&](bool f) { b = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return b.done; }));
  EXPECT_FALSE(b.first);
  EXPECT_FALSE(second.holdsPort());
  ASSERT_TRUE(waitUntil([&] { return wakes >= 1; }));
  drainEvents(20);
  EXPECT_EQ(wakes, 1);
}

TEST(SingleInstance, SecondProcessExitsZeroAndWakesTheFirstExactlyOnce) {
  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a;
  SingleInstanceGuard first(port);
  first.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done && a.first; }));

  for (int start = 1; start <= 2; ++start) {
    const HelperRun run = runSecondProcess(port);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray("SECOND\n"));
    // The second start says why it ended: exactly one line, and it is this one.
    EXPECT_EQ(run.log.count('\n'), 1) << run.log.constData();
    EXPECT_TRUE(run.log.contains("[single-instance] 已有实例在运行（端口 " + QByteArray::number(port)))
        << run.log.constData();
    EXPECT_TRUE(run.log.contains("→ 已唤醒它，本进程退出")) << run.log.constData();
    ASSERT_TRUE(waitUntil([&] { return wakes >= start; }));
    drainEvents(20);
    EXPECT_EQ(wakes, start) << "one wake per start";
  }
}

TEST(SingleInstance, ForeignPortHolderDoesNotStopTheStart) {
  struct Case {
    const char* name;
    bool closeAtOnce;  // else: accept and keep silent until the guard gives up
    QByteArray says;
  };
  const Case cases[] = {
      {"silent listener", false, {}},
      {"listener that hangs up", true, {}},
      {"listener that speaks another protocol", true, "HTTP/1.1 400 Bad Request\r\n\r\n"},
  };
  for (const auto& c : cases) {
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* s = foreign.nextPendingConnection()) {
        if (!c.says.isEmpty()) s->write(c.says);
        if (c.closeAtOnce) s->disconnectFromHost();
      }
    });
    const HelperRun run = runSecondProcess(foreign.serverPort());
    EXPECT_EQ(run.exitCode, 0) << c.name;
    EXPECT_EQ(run.out, QByteArray("FIRST\n")) << c.name;
    EXPECT_TRUE(run.log.contains("[single-instance] wake failed: 端口 ")) << c.name << run.log.constData();
    EXPECT_TRUE(run.log.contains("→ 不做单实例检查，继续启动")) << c.name;
  }
}
