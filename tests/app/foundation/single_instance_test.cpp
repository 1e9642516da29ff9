// The single-instance guard within one process and across two processes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// A loop of connections to the port costs bounded work, none of it on the GUI thread:
// the socket tables are read on a pool thread, once for all connections that came while
// the last read ran, and only so many connections wait for a read; the rest are closed
// at once. This user's own start is still greeted afterwards.
TEST(SingleInstance, AFloodOfConnectionsCostsBoundedWorkOffTheGuiThread) {
  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a;
  SingleInstanceGuard first(port);
  QSemaphore gate;  // holds the first read until the flood has come
  std::atomic<int> reads{0};
  std::atomic<bool> readOnGuiThread{false};
  QThread* const gui = QThread::currentThread();
  first.setTableReader([&] {
    if (QThread::currentThread() == gui) readOnGuiThread = true;
    if (reads.fetch_add(1) == 0) gate.acquire();
    QList<QByteArray> tables;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) tables.append(ftest::readAll(path));
    return tables;
  });
  first.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done && a.first; }));

  constexpr int kFlood = 3 * SingleInstanceGuard::kMaxWaiting;
  std::vector<std::unique_ptr<QTcpSocket>> flood;
  for (int i = 0; i < kFlood; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    flood.push_back(std::move(s));
  }
  // Every connection is accepted or refused by the guard while the first read is held.
  ASSERT_TRUE(waitUntil([&] {
    int ended = 0;
    for (const auto& s : flood) ended += s->state() == QAbstractSocket::UnconnectedState;
    return ended >= kFlood - SingleInstanceGuard::kMaxWaiting;
  }));
  EXPECT_EQ(reads.load(), 1);
  gate.release();
  const auto settled = [&] {
    for (const auto& s : flood)
      if (s->state() != QAbstractSocket::UnconnectedState) return false;
    return true;
  };
  ASSERT_TRUE(waitUntil(settled));
  int greeted = 0;
  for (const auto& s : flood) greeted += s->readAll() == QByteArray(SingleInstanceGuard::kGreeting);
  EXPECT_LE(greeted, SingleInstanceGuard::kMaxWaiting);
  EXPECT_LE(reads.load(), 3) << "one read serves every connection that waited for it";
  EXPECT_FALSE(readOnGuiThread.load());
  ASSERT_TRUE(waitUntil([&] { return wakes == greeted; }));

  const HelperRun run = runSecondProcess(port);
  EXPECT_EQ(run.out, QByteArray("SECOND\n"));
  ASSERT_TRUE(waitUntil([&] { return wakes == greeted + 1; }));
}

// A line of the kernel's socket table names the owner of a loopback connection by the
// connection's two ports.
TEST(SingleInstance, SocketOwnerIsFoundByTheConnectionsPorts) {
  const QByteArray table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:B8A7 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1\n"
      "   1: 0100007F:B8A7 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 101 1\n"
      "   2: 0100007F:D431 0100007F:B8A7 01 00000000:00000000 00:00000000 00000000  1001        0 102 1\n"
      "   3: 0100007F:0050 0100007F:B8A7 01 00000000:00000000 00:00000000 00000000  1002        0 103 1\n";
  const quint16 server = 0xB8A7;  // 47271
  EXPECT_EQ(SingleInstanceGuard::socketOwner(table, 0xD431, server), std::optional<uint>(1001));
  EXPECT_EQ(SingleInstanceGuard::socketOwner(table, 0x0050, server), std::optional<uint>(1002));
  EXPECT_EQ(SingleInstanceGuard::socketOwner(table, 0x1234, server), std::nullopt);
  EXPECT_EQ(SingleInstanceGuard::socketOwner(table, server, 0xD431), std::optional<uint>(0));  // the server's own end
  EXPECT_EQ(SingleInstanceGuard::socketOwner("garbage\nmore garbage", 0xD431, server), std::nullopt);
}

// A start by another user of the machine is not greeted and wakes nothing: it runs on
// as beside a port held by some other program.
TEST(SingleInstance, AnotherUsersStartIsNeitherGreetedNorObeyed) {
  if (::getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a;
  SingleInstanceGuard first(port);
  first.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done && a.first; }));

  QTemporaryDir tmp;
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
  QProcess helper;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VRLNT_DATA_DIR", tmp.path());
  env.insert("HOME", tmp.path());
  helper.setProcessEnvironment(env);
  helper.setChildProcessModifier([] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
  });
  helper.start(FOUNDATION_HELPER, {"guard", QString::number(port)});
  ASSERT_TRUE(helper.waitForStarted(10000));
  ASSERT_TRUE(waitUntil([&] { return helper.state() == QProcess::NotRunning; }));
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("FIRST\n"));
  drainEvents(20);
  EXPECT_EQ(wakes, 0);

  // This user's own start is still greeted and wakes the window.
  const HelperRun run = runSecondProcess(port);
  EXPECT_EQ(run.out, QByteArray("SECOND\n"));
  ASSERT_TRUE(waitUntil([&] { return wakes == 1; }));
}

// A port held by a listener that takes no connection (an instance whose process is
// still being torn down keeps its port until its end) is tried again for a while: once
// the holder lets go, the start takes the port and runs as the one instance.
TEST(SingleInstance, APortHeldByASilentHolderIsTakenOnceItGoes) {
  QTemporaryDir data;
  ftest::ScopedEnv env("VRLNT_DATA_DIR", data.path().toUtf8());
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
  holder.pauseAccepting();  // connections wait in the kernel, never taken
  const quint16 port = holder.serverPort();
  QTimer::singleShot(1500, &holder, [&] { holder.close(); });

  Outcome a;
  SingleInstanceGuard guard(port);
  guard.ensure([] {}, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }, 20000));
  EXPECT_TRUE(a.first);
  EXPECT_TRUE(guard.holdsPort());
  const QByteArray log = ftest::readAll(QDir(data.path()).filePath("vorlenta_debug.log"));
  EXPECT_TRUE(log.contains("[single-instance] 端口 " + QByteArray::number(port) + " 无应答")) << log.constData();
  EXPECT_FALSE(log.contains("wake failed")) << log.constData();
}

// Every connection the guard drops says why, with the port the guard serves: a full
// queue of connections waiting for the lookup, an owner the lookup does not find, and
// another user's connection each have a line of their own; this user's is greeted.
TEST(SingleInstance, EachDroppedConnectionSaysWhy) {
  const auto realTables = [] {
    QList<QByteArray> tables;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) tables.append(ftest::readAll(path));
    return tables;
  };
  // The real tables with every socket given to another user.
  const auto othersTables = [realTables] {
    QList<QByteArray> out;
    for (const QByteArray& table : realTables()) {
      QList<QByteArray> lines = table.split('\n');
      for (qsizetype i = 1; i < lines.size(); ++i) {
        QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8) continue;
        f[7] = QByteArray::number(::getuid() + 1);
        lines[i] = f.join(' ');
      }
      out.append(lines.join('\n'));
    }
    return out;
  };
  struct Case {
    const char* what;
    int connections;
    bool holdLookup;  // the first lookup waits until the test has seen the line
    std::function<QList<QByteArray>()> tables;
    const char* line;  // after "[single-instance] 端口 <port>"; empty: none dropped
  };
  const Case cases[] = {
      {"queue full", SingleInstanceGuard::kMaxWaiting + 1, true, realTables, " 已有 16 个连接等待查验 → 关闭新连接，不应答"},
      {"owner not found", 1, false, [] { return QList<QByteArray>{}; }, " 的连接查不到所属用户 → 不应答"},
      {"another user", 1, false, othersTables, " 的连接不属于本用户 → 不应答"},
      {"this user", 1, false, realTables, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir data;
    ftest::ScopedEnv env("VRLNT_DATA_DIR", data.path().toUtf8());
    const QString logPath = QDir(data.path()).filePath("vorlenta_debug.log");
    QSemaphore gate;
    std::atomic<bool> gated{c.holdLookup};
    SingleInstanceGuard guard(0);
    guard.setTableReader([&, read = c.tables] {
      if (gated.exchange(false)) gate.acquire();
      return read();
    });
    int wakes = 0;
    Outcome a;
    guard.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
    ASSERT_TRUE(waitUntil([&] { return a.done && a.first; }));
    const quint16 port = guard.findChild<QTcpServer*>()->serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < c.connections; ++i) {
      peers.push_back(std::make_unique<QTcpSocket>());
      peers.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    const QByteArray prefix = "[single-instance] 端口 " + QByteArray::number(port);
    if (*c.line) {
      const QByteArray expected = prefix + c.line;
      EXPECT_TRUE(waitUntil([&] { return ftest::readAll(logPath).contains(expected); })) << ftest::readAll(logPath).constData();
    }
    if (c.holdLookup) gate.release();
    // Every peer ends: greeted, or closed.
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& p : peers)
        if (p->state() != QAbstractSocket::UnconnectedState) return false;
      return true;
    }));
    const QByteArray log = ftest::readAll(logPath);
    EXPECT_EQ(log.count(prefix), *c.line ? 1 : 0) << log.constData();
    int greeted = 0;
    for (const auto& p : peers) greeted += p->readAll() == QByteArray(SingleInstanceGuard::kGreeting);
    EXPECT_EQ(greeted, *c.line ? c.connections - 1 : c.connections);
  }
}
