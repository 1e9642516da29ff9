// The single-instance guard within one process and across two processes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
using testutil::waitUntil;

namespace {

struct Outcome {
  bool done = false;
  bool first = false;
};

struct HelperRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray log;  // what it added to the debug log
};

QString debugLog() { return QDir(qEnvironmentVariable("VRLNT_DATA_DIR")).filePath("vorlenta_debug.log"); }

// Starts the helper with `args` in this process's environment (its data root too).
std::unique_ptr<QProcess> startHelper(const QStringList& args,
                                      std::function<void()> childSetup = nullptr) {
  auto helper = std::make_unique<QProcess>();
  helper->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  if (childSetup) helper->setChildProcessModifier(childSetup);
  helper->start(FOUNDATION_HELPER, args);
  helper->waitForStarted(10000);
  return helper;
}

// What a helper has printed once it has printed `line`; empty when it never did.
QByteArray waitForOutput(QProcess& helper, const QByteArray& line, QByteArray* seen) {
  waitUntil([&] {
    *seen += helper.readAllStandardOutput();
    return seen->contains(line) || helper.state() == QProcess::NotRunning;
  });
  *seen += helper.readAllStandardOutput();
  return seen->contains(line) ? *seen : QByteArray();
}

void stopHelper(QProcess& helper) {
  helper.kill();
  helper.waitForFinished(30000);
}

// Runs the guard in a second process on `port`, with this process's data root. The
// helper is driven asynchronously so that this process's guard can answer it.
HelperRun runSecondProcess(quint16 port) {
  const qint64 logBefore = ftest::readAll(debugLog()).size();
  QProcess helper;
  helper.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  helper.start(FOUNDATION_HELPER, {"guard", QString::number(port)});
  HelperRun run;
  if (!helper.waitForStarted(10000)) return run;
  if (!waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 60000)) {
    helper.kill();
    helper.waitForFinished();
    return run;
  }
  run.exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
  run.out = helper.readAllStandardOutput();
  run.log = ftest::readAll(debugLog()).mid(logBefore);
  return run;
}

// Each test has a data root of its own: the instance lock is per data folder.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data_.isValid()); }
  QTemporaryDir data_;
  ftest::ScopedEnv env_{"VRLNT_DATA_DIR", data_.path().toUtf8()};
};

}  // namespace

TEST_F(SingleInstance, SecondGuardInProcessWakesTheFirstOnce) {
  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a, b;
  SingleInstanceGuard first(port);
  first.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_TRUE(a.first);
  EXPECT_TRUE(first.holdsLock());
  EXPECT_TRUE(first.holdsPort());

  SingleInstanceGuard second(port);
  second.ensure([] { ADD_FAILURE() << "the second guard never wakes"; }, [&](bool f) { b = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return b.done; }));
  EXPECT_FALSE(b.first);
  EXPECT_FALSE(second.holdsLock());
  EXPECT_FALSE(second.holdsPort());
  // The first greets and wakes in one step: by the time the second has its greeting,
  // the wake has run, and only once.
  EXPECT_EQ(wakes, 1);
}

TEST_F(SingleInstance, SecondProcessExitsZeroAndWakesTheFirstExactlyOnce) {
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
    EXPECT_TRUE(run.log.contains("[single-instance] 已有实例在运行（")) << run.log.constData();
    EXPECT_TRUE(run.log.contains("→ 已唤醒它，本进程退出")) << run.log.constData();
    // Its greeting came after the wake had run: the count is final once it has ended.
    EXPECT_EQ(wakes, start) << "one wake per start";
  }
}

// Whatever holds the port (another program of this user or of another user, one that
// says nothing, hangs up, speaks another protocol or even sends the guard's own
// greeting), the first start of this user and data folder runs, and a second start
// wakes it and exits with 0. With another data folder a start runs beside it.
TEST_F(SingleInstance, WhateverHoldsThePortOneInstanceRunsAndASecondStartWakesIt) {
  struct Case {
    const char* name;
    const char* holds;  // the helper's hold mode; empty: a listener in this process
    bool otherUser;
    bool closeAtOnce;  // the in-process listener hangs up
    QByteArray says;   // what the in-process listener says
  };
  const Case cases[] = {
      {"silent holder of this user", "silent", false, false, {}},
      {"holder of this user that sends the greeting", "chatter", false, false, {}},
      {"silent holder of another user", "silent", true, false, {}},
      {"holder of another user that sends the greeting", "chatter", true, false, {}},
      {"listener that hangs up", "", false, true, {}},
      {"listener that speaks another protocol", "", false, true, "HTTP/1.1 400 Bad Request\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && ::getuid() != 0) {
      std::printf("[ SKIPPED  ] %s: starting a process as another user needs root\n", c.name);
      continue;
    }
    QTemporaryDir data;
    ftest::ScopedEnv env("VRLNT_DATA_DIR", data.path().toUtf8());
    const quint16 port = ftest::freeLoopbackPort();
    std::unique_ptr<QProcess> holder;
    QTcpServer foreign;
    if (*c.holds) {
      holder = startHelper({"hold", QString::number(port), c.holds}, c.otherUser ? std::function<void()>([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
      }) : nullptr);
      QByteArray seen;
      ASSERT_FALSE(waitForOutput(*holder, "LISTENING\n", &seen).isEmpty()) << holder->readAllStandardError().constData();
    } else {
      ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost), port));
      QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = foreign.nextPendingConnection()) {
          if (!c.says.isEmpty()) s->write(c.says);
          if (c.closeAtOnce) s->disconnectFromHost();
        }
      });
    }

    std::unique_ptr<QProcess> first = startHelper({"guard", QString::number(port), "stay"});
    QByteArray firstOut;
    EXPECT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << firstOut.constData();

    const HelperRun second = runSecondProcess(port);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(second.log.contains("→ 已唤醒它，本进程退出")) << second.log.constData();
    EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";
    EXPECT_EQ(first->state(), QProcess::Running);

    // Another data folder has an instance of its own.
    {
      QTemporaryDir otherData;
      ftest::ScopedEnv otherEnv("VRLNT_DATA_DIR", otherData.path().toUtf8());
      const HelperRun beside = runSecondProcess(port);
      EXPECT_EQ(beside.out, QByteArray("FIRST\n"));
    }
    const QByteArray log = ftest::readAll(QDir(data.path()).filePath("vorlenta_debug.log"));
    EXPECT_FALSE(log.contains("wake failed")) << log.constData();
    stopHelper(*first);
    if (holder) stopHelper(*holder);
  }
}

// An instance that has ended, however (here killed, leaving its lock file and its
// socket behind), lets the next start be the instance; one whose guard has gone while
// its process lives on still holds the lock: a start does not run beside it, and says
// that the wake failed.
TEST_F(SingleInstance, TheLockGoesWithTheProcessNotWithItsGuard) {
  const quint16 port = ftest::freeLoopbackPort();
  std::unique_ptr<QProcess> crashed = startHelper({"guard", QString::number(port), "stay"});
  QByteArray out;
  ASSERT_FALSE(waitForOutput(*crashed, "FIRST\n", &out).isEmpty()) << out.constData();
  stopHelper(*crashed);
  EXPECT_TRUE(QFileInfo::exists(QDir(data_.path()).filePath(SingleInstanceGuard::kWakeSocketName)));

  Outcome a;
  auto guard = std::make_unique<SingleInstanceGuard>(port);
  guard->ensure([] {}, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_TRUE(a.first) << "the killed instance's lock went with it";
  EXPECT_TRUE(guard->holdsLock());

  guard.reset();
  const HelperRun run = runSecondProcess(port);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, QByteArray("SECOND\n"));
  EXPECT_TRUE(run.log.contains("[single-instance] wake failed: ")) << run.log.constData();

  // A later guard of this process is the instance again.
  Outcome b;
  SingleInstanceGuard again(port);
  again.ensure([] {}, [&](bool f) { b = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return b.done; }));
  EXPECT_TRUE(b.first);
  EXPECT_EQ(runSecondProcess(port).out, QByteArray("SECOND\n"));
}

// A lock file that is not a plain file of this user's own (a link, a folder, another
// user's file) is not used: nobody else can hold the lock through it, and the start runs
// without the check and says so.
TEST_F(SingleInstance, ALockFileThatIsNotThisUsersOwnIsNotUsed) {
  const QString lock = QDir(data_.path()).filePath(SingleInstanceGuard::kLockFileName);
  const QString elsewhere = QDir(data_.path()).filePath("elsewhere");
  struct Case {
    const char* what;
    std::function<bool()> make;
    bool needsRoot;
  };
  const Case cases[] = {
      {"link to a file elsewhere",
       [&] { return ftest::writeAll(elsewhere, "") && QFile::link(elsewhere, lock); }, false},
      {"folder", [&] { return QDir().mkdir(lock); }, false},
      {"file of another user",
       [&] { return ftest::writeAll(lock, "") && ::chown(QFile::encodeName(lock).constData(), 65534, 65534) == 0; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::getuid() != 0) continue;
    QFile::remove(lock);
    QDir().rmdir(lock);
    ASSERT_TRUE(c.make());
    const qint64 logBefore = ftest::readAll(debugLog()).size();
    Outcome a;
    SingleInstanceGuard guard(0);
    guard.ensure([] {}, [&](bool f) { a = {true, f}; });
    ASSERT_TRUE(waitUntil([&] { return a.done; }));
    EXPECT_TRUE(a.first);
    EXPECT_FALSE(guard.holdsLock());
    const QByteArray log = ftest::readAll(debugLog()).mid(logBefore);
    EXPECT_TRUE(log.contains("[single-instance] 实例锁 ")) << log.constData();
    EXPECT_TRUE(log.contains("不可用")) << log.constData();
  }
}

// A loop of connections to the port costs bounded work, none of it on the GUI thread:
// the socket tables are read on a pool thread, once for all connections that came while
// the last read ran, and only so many connections wait for a read; the rest are closed
// at once. This user's own start is still greeted afterwards.
TEST_F(SingleInstance, AFloodOfConnectionsCostsBoundedWorkOffTheGuiThread) {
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
  // Every connection is accepted or refused by the guard while the first read is held:
  // the read has started (on the pool, so perhaps after the flood was settled) and waits.
  ASSERT_TRUE(waitUntil([&] {
    int ended = 0;
    for (const auto& s : flood) ended += s->state() == QAbstractSocket::UnconnectedState;
    return ended >= kFlood - SingleInstanceGuard::kMaxWaiting && reads.load() >= 1;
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
TEST_F(SingleInstance, SocketOwnerIsFoundByTheConnectionsPorts) {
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

// A start by another user of the machine is neither greeted nor obeyed: it has an
// instance of its own (its own lock in its own data folder) and runs, and wakes nothing
// here. This user's own start is still greeted and wakes the window.
TEST_F(SingleInstance, AnotherUsersStartIsNeitherGreetedNorObeyed) {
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

  // This user's own start is greeted and wakes the window; the count is final once it
  // has ended, so it also shows that the other user's start woke nothing.
  const HelperRun run = runSecondProcess(port);
  EXPECT_EQ(run.out, QByteArray("SECOND\n"));
  EXPECT_EQ(wakes, 1);
}

// A port held by a listener that takes no connection (an instance whose process is
// still being torn down keeps its port until its end) does not hold up the start: the
// guard is the instance at once, tries the port again for a while, and once the holder
// lets go it listens there as the wake path.
TEST_F(SingleInstance, APortHeldByASilentHolderIsTakenOnceItGoes) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
  holder.pauseAccepting();  // connections wait in the kernel, never taken
  const quint16 port = holder.serverPort();

  Outcome a;
  SingleInstanceGuard guard(port);
  guard.ensure([] {}, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_TRUE(a.first);
  EXPECT_FALSE(guard.holdsPort());
  holder.close();
  ASSERT_TRUE(waitUntil([&] { return guard.holdsPort(); }));
  const QByteArray log = ftest::readAll(debugLog());
  EXPECT_TRUE(log.contains("[single-instance] 端口 " + QByteArray::number(port) + " 已被占用")) << log.constData();
  EXPECT_FALSE(log.contains("wake failed")) << log.constData();
  // This user's start is greeted through the port too.
  QTcpSocket knock;
  knock.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  QByteArray greeting;
  ASSERT_TRUE(waitUntil([&] {
    greeting += knock.readAll();
    return greeting.endsWith('\n') || knock.state() == QAbstractSocket::UnconnectedState;
  }));
  greeting += knock.readAll();
  EXPECT_EQ(greeting, QByteArray(SingleInstanceGuard::kGreeting));
}

// Every connection the guard drops says why, with the port the guard serves: a full
// queue of connections waiting for the lookup, an owner the lookup does not find, and
// another user's connection each have a line of their own; this user's is greeted.
TEST_F(SingleInstance, EachDroppedConnectionSaysWhy) {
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
