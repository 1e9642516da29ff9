// The single-instance guard within one process and across two processes.
#include <gtest/gtest.h>

#include <QCoreApplication>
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
#include <csignal>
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
  QByteArray err;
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

// Runs the helper with `args` to its end, in this process's environment (its data root
// too). It is driven asynchronously so that this process's guard can answer it.
HelperRun runHelper(const QStringList& args, std::function<void()> childSetup = nullptr) {
  const qint64 logBefore = ftest::readAll(debugLog()).size();
  QProcess helper;
  helper.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  if (childSetup) helper.setChildProcessModifier(childSetup);
  helper.start(FOUNDATION_HELPER, args);
  HelperRun run;
  if (!helper.waitForStarted(10000)) return run;
  if (!waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 60000)) {
    helper.kill();
    helper.waitForFinished();
    return run;
  }
  run.exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
  run.out = helper.readAllStandardOutput();
  run.err = helper.readAllStandardError();
  run.log = ftest::readAll(debugLog()).mid(logBefore);
  return run;
}

// Runs the guard in a second process on `port`, with this process's data root.
HelperRun runSecondProcess(quint16 port) { return runHelper({"guard", QString::number(port)}); }

// Makes a child process run as the user nobody.
void asNobody() {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
}

// False (and says so) when a case needs to act as another user and this process, not
// root, cannot.
bool canActAsAnotherUser(bool needed, const char* what) {
  if (!needed || ::getuid() == 0) return true;
  std::printf("[ SKIPPED  ] %s: acting as another user needs root\n", what);
  return false;
}

// Holds a loopback port and is no instance: the helper in its hold `mode` (silent or
// chatter), of this user or of another; or, with no mode, a listener in this process
// that says `says` on each connection and hangs up when `closeAtOnce`.
class PortHolder {
 public:
  ~PortHolder() {
    if (helper_) stopHelper(*helper_);
  }
  // False when it does not hold the port.
  bool hold(quint16 port, const char* mode, bool otherUser, const QByteArray& says, bool closeAtOnce) {
    if (*mode) {
      helper_ = startHelper({"hold", QString::number(port), mode}, otherUser ? asNobody : nullptr);
      QByteArray seen;
      return !waitForOutput(*helper_, "LISTENING\n", &seen).isEmpty();
    }
    if (!listener_.listen(QHostAddress(QHostAddress::LocalHost), port)) return false;
    QObject::connect(&listener_, &QTcpServer::newConnection, [this, says, closeAtOnce] {
      while (QTcpSocket* s = listener_.nextPendingConnection()) {
        if (!says.isEmpty()) s->write(says);
        if (closeAtOnce) s->disconnectFromHost();
      }
    });
    return true;
  }

 private:
  std::unique_ptr<QProcess> helper_;
  QTcpServer listener_;
};

// The inode of a file; 0 when there is none.
ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A temporary folder that every user may make folders in, as the system's is.
QString sharedTemp(QTemporaryDir& dir) {
  ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
  return dir.path();
}

// Leaves this user (and the user nobody) without a private runtime folder: no session
// runtime folder, and in the temporary folder a file where each one's own folder goes.
class NoRuntimeFolder {
 public:
  NoRuntimeFolder() {
    for (const char* uid : {"0", "65534"}) ftest::writeAll(QDir(temp_.path()).filePath(QStringLiteral("vorlenta-") + uid), "");
    ftest::writeAll(QDir(temp_.path()).filePath(QStringLiteral("vorlenta-%1").arg(::getuid())), "");
  }
  bool valid() const { return temp_.isValid() && SingleInstanceGuard::runtimePlace("x").isEmpty(); }

 private:
  QTemporaryDir temp_;
  ftest::ScopedEnv tmp_{"TMPDIR", sharedTemp(temp_).toUtf8()};
  ftest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", QByteArray()};
};

// Each test has a data root and a runtime folder of its own: the instance locks are per
// data folder. Another user's starts find their runtime folder in a temporary folder of
// the test's.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.isValid() && data_.isValid() && runtime_.isValid()); }
  QTemporaryDir temp_;
  ftest::ScopedEnv tmpEnv_{"TMPDIR", sharedTemp(temp_).toUtf8()};
  QTemporaryDir data_;
  QTemporaryDir runtime_;
  ftest::ScopedEnv env_{"VRLNT_DATA_DIR", data_.path().toUtf8()};
  ftest::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path().toUtf8()};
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
    if (!canActAsAnotherUser(c.otherUser, c.name)) continue;
    QTemporaryDir data;
    ftest::ScopedEnv env("VRLNT_DATA_DIR", data.path().toUtf8());
    const quint16 port = ftest::freeLoopbackPort();
    PortHolder holder;
    ASSERT_TRUE(holder.hold(port, c.holds, c.otherUser, c.says, c.closeAtOnce));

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
  }
}

// An instance that has ended, however (here killed, leaving its lock file and its
// socket behind), lets the next start be the instance; one whose guard has gone while
// its process lives on still holds the lock: a start does not run beside it, and says
// that the wake failed and which process holds the lock.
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

  const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
  const QString lockFile = QDir(data_.path()).filePath(SingleInstanceGuard::kLockFileName);
  EXPECT_EQ(ftest::readAll(lockFile), "pid " + pid + "\nport " + QByteArray::number(port) + "\n");
  guard.reset();
  EXPECT_EQ(ftest::readAll(lockFile), "pid " + pid + "\n") << "its port went with the guard";
  const HelperRun run = runSecondProcess(port);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, QByteArray("SECOND\n"));
  EXPECT_TRUE(run.log.contains("[single-instance] wake failed: ")) << run.log.constData();
  EXPECT_TRUE(run.log.contains("进程 " + pid + " 持有实例锁")) << run.log.constData();

  // A later guard of this process is the instance again.
  Outcome b;
  SingleInstanceGuard again(port);
  again.ensure([] {}, [&](bool f) { b = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return b.done; }));
  EXPECT_TRUE(b.first);
  EXPECT_EQ(runSecondProcess(port).out, QByteArray("SECOND\n"));
}

namespace {

// The ways the data folder's instance lock cannot be used: a lock file that is not this
// user's own plain file, a file system that cannot lock, a read-only data folder, and
// one that can't lock and whose path leaves no room for a socket name either.
struct UnusableLock {
  const char* what;
  std::function<bool(const QString& data)> make;  // makes the lock unusable in `data`
  const char* option;                             // of the helper, or empty
  bool asNobody;  // the starts run as another user (root writes in a read-only folder)
  bool needsRoot;
  bool longPath;      // the data folder is a folder below `data` that takes no socket
  bool noDataSocket;  // the data folder takes no socket (too long a path, read-only)
};

std::vector<UnusableLock> unusableLocks() {
  const bool root = ::getuid() == 0;
  const auto lockIn = [](const QString& data) { return QDir(data).filePath(SingleInstanceGuard::kLockFileName); };
  return {
      {"folder in place of the lock", [=](const QString& d) { return QDir().mkdir(lockIn(d)); }, "", false, false, false, false},
      {"link in place of the lock",
       [=](const QString& d) {
         const QString elsewhere = QDir(d).filePath("elsewhere");
         return ftest::writeAll(elsewhere, "") && QFile::link(elsewhere, lockIn(d));
       },
       "", false, false, false, false},
      {"lock file of another user",
       [=](const QString& d) {
         return ftest::writeAll(lockIn(d), "") && ::chown(QFile::encodeName(lockIn(d)).constData(), 65534, 65534) == 0;
       },
       "", false, true, false, false},
      {"file system that cannot lock", [](const QString&) { return true; }, "nolock", false, false, false, false},
      {"read-only data folder",
       [=](const QString& d) {
         const QByteArray path = QFile::encodeName(d);
         return (!root || ::chown(path.constData(), 65534, 65534) == 0) && ::chmod(path.constData(), 0555) == 0;
       },
       "", root, false, false, true},
      {"no lock and a path too long for a socket", [](const QString&) { return true; }, "nolock", false, false, true, true},
  };
}

// One case's data folder, made with its unusable lock, in the environment.
class CaseData {
 public:
  explicit CaseData(const UnusableLock& c)
      : path_(c.longPath ? dir_.path() + "/" + QString(120, 'd') : dir_.path()), env_("VRLNT_DATA_DIR", path_.toUtf8()) {
    ok_ = dir_.isValid() && QDir().mkpath(path_) && c.make(path_);
  }
  ~CaseData() { ::chmod(QFile::encodeName(path_).constData(), 0700); }  // for its removal
  bool ok() const { return ok_; }
  const QString& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
  ftest::ScopedEnv env_;
  bool ok_ = false;
};

}  // namespace

// Where the data folder's instance lock cannot be used in any of its ways, the lock named
// for the data folder in this user's runtime folder decides, whatever holds the port
// (here another user's program): a single start runs and says why; a second start is
// greeted by the first, wakes it and exits 0; a start beside a hung first (stopped) does
// not run, names the first's process and leaves the first its wake sockets, through
// which a start wakes it once it goes on; and a first killed with SIGKILL leaves nothing
// that keeps the next start from running.
TEST_F(SingleInstance, WhereTheDataFoldersLockCannotBeUsedTheRuntimeFoldersLockDecides) {
  for (const UnusableLock& c : unusableLocks()) {
    SCOPED_TRACE(c.what);
    if (!canActAsAnotherUser(c.needsRoot, c.what)) continue;
    CaseData data(c);
    ASSERT_TRUE(data.ok());
    const std::function<void()> user = c.asNobody ? asNobody : nullptr;
    const quint16 port = ftest::freeLoopbackPort();
    PortHolder holder;  // of the other user than the starts', where this process may be another user
    if (::getuid() == 0) ASSERT_TRUE(holder.hold(port, "silent", !c.asNobody, {}, false));
    QStringList guard = {"guard", QString::number(port)};
    if (*c.option) guard.append(c.option);

    const HelperRun single = runHelper(guard, user);
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(single.out, QByteArray("FIRST\n"));
    EXPECT_TRUE(single.err.contains("不可用") && single.err.contains("→ 由运行时文件夹的实例锁 ")) << single.err.constData();

    std::unique_ptr<QProcess> first = startHelper(guard + QStringList{"stay"}, user);
    QByteArray firstOut;
    ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();
    const HelperRun second = runHelper(guard, user);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(second.err.contains("已有实例在运行（本用户在此数据文件夹的实例")) << second.err.constData();
    EXPECT_EQ(second.err.contains("经运行时文件夹的唤醒通道应答了问候"), c.noDataSocket) << second.err.constData();
    EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";
    firstOut.clear();

    // Hung: the start ends, naming the first; the first keeps its sockets.
    const QDir runtimeOfUser(c.asNobody ? QDir(temp_.path()).filePath("vorlenta-65534") : runtime_.path());
    const QString runtimeSocket =
        runtimeOfUser.filePath(QFileInfo(SingleInstanceGuard::runtimePlace(data.path())).fileName() + ".sock");
    const ino_t socketBefore = inodeOf(runtimeSocket);
    ASSERT_NE(socketBefore, ino_t(0)) << runtimeSocket.toStdString();
    testutil::signalProcess(*first, SIGSTOP);
    const HelperRun beside = runHelper(guard, user);
    EXPECT_EQ(beside.exitCode, 0);
    EXPECT_EQ(beside.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(beside.err.contains("wake failed: 等待问候超时 → 进程 " + QByteArray::number(first->processId()) +
                                    " 持有实例锁"))
        << beside.err.constData();
    EXPECT_EQ(inodeOf(runtimeSocket), socketBefore) << "the hung first keeps its socket";
    testutil::signalProcess(*first, SIGCONT);
    const HelperRun later = runHelper(guard, user);
    EXPECT_EQ(later.out, QByteArray("SECOND\n")) << later.err.constData();
    EXPECT_TRUE(later.err.contains("→ 已唤醒它，本进程退出")) << later.err.constData();
    EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";

    stopHelper(*first);  // SIGKILL: its lock file and sockets stay behind
    EXPECT_EQ(runHelper(guard, user).out, QByteArray("FIRST\n"));
  }
}

// A start that can take the data folder's lock while the instance, which could not, holds
// the runtime folder's lock is not the instance: it wakes the instance and lets the data
// folder's lock go again, so that it keeps no later start from running.
TEST_F(SingleInstance, AStartThatFindsTheRuntimeLockHeldLetsTheDataFoldersLockGo) {
  const quint16 port = ftest::freeLoopbackPort();
  std::unique_ptr<QProcess> first = startHelper({"guard", QString::number(port), "stay", "nolock"});
  QByteArray firstOut;
  ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();

  Outcome a;
  SingleInstanceGuard guard(port);
  guard.ensure([] { ADD_FAILURE() << "the start that is not the instance never wakes"; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_FALSE(a.first);
  EXPECT_FALSE(guard.holdsLock());
  EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";

  stopHelper(*first);
  const HelperRun next = runHelper({"guard", QString::number(port)});
  EXPECT_EQ(next.out, QByteArray("FIRST\n")) << next.err.constData();
}

// Two starts at once: exactly one runs, round after round, beside another user's holder
// of the port, with the data folder's lock and with each way it cannot be used. Each
// round's instance is then killed (SIGKILL), so each round also starts over its
// leftovers.
TEST_F(SingleInstance, OfTwoStartsAtOnceExactlyOneRuns) {
  constexpr int kRounds = 15;
  std::vector<UnusableLock> cases = unusableLocks();
  cases.insert(cases.begin(), UnusableLock{"usable lock", [](const QString&) { return true; }, "", false, false, false, false});
  cases.push_back(cases[1]);
  cases.back().what = "folder in place of the lock, no private runtime folder";
  for (const UnusableLock& c : cases) {
    SCOPED_TRACE(c.what);
    if (!canActAsAnotherUser(c.needsRoot, c.what)) continue;
    std::optional<NoRuntimeFolder> noRuntime;
    if (&c == &cases.back()) ASSERT_TRUE(noRuntime.emplace().valid());
    CaseData data(c);
    ASSERT_TRUE(data.ok());
    const std::function<void()> user = c.asNobody ? asNobody : nullptr;
    const quint16 port = ftest::freeLoopbackPort();
    PortHolder holder;
    if (::getuid() == 0) ASSERT_TRUE(holder.hold(port, "silent", !c.asNobody, {}, false));
    QStringList guard = {"guard", QString::number(port), "stay"};
    if (*c.option) guard.append(c.option);
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(round);
      std::unique_ptr<QProcess> starts[] = {startHelper(guard, user), startHelper(guard, user)};
      QByteArray out[2];
      int first = 0;
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitUntil([&] {
          out[i] += starts[i]->readAllStandardOutput();
          return out[i].contains('\n') || starts[i]->state() == QProcess::NotRunning;
        }));
        out[i] += starts[i]->readAllStandardOutput();
        EXPECT_TRUE(out[i].startsWith("FIRST\n") || out[i].startsWith("SECOND\n"))
            << out[i].constData() << starts[i]->readAllStandardError().constData();
        first += out[i].startsWith("FIRST\n");
      }
      EXPECT_EQ(first, 1) << starts[0]->readAllStandardError().constData() << starts[1]->readAllStandardError().constData();
      for (auto& s : starts) stopHelper(*s);
      if (first != 1) break;
    }
  }
}

// Where neither lock can be used (a folder in place of the data folder's, no private
// runtime folder), this user's abstract socket named for the data folder decides,
// whatever holds the port: a single start runs; a second wakes the first; a start beside
// a hung first (stopped) does not run and names it; a first killed with SIGKILL leaves
// nothing behind.
TEST_F(SingleInstance, WithoutAnyLockTheAbstractSocketDecides) {
  NoRuntimeFolder noRuntime;
  ASSERT_TRUE(noRuntime.valid());
  ASSERT_TRUE(QDir().mkdir(QDir(data_.path()).filePath(SingleInstanceGuard::kLockFileName)));
  const quint16 port = ftest::freeLoopbackPort();
  PortHolder holder;
  if (::getuid() == 0) ASSERT_TRUE(holder.hold(port, "silent", true, {}, false));
  const QStringList guard = {"guard", QString::number(port)};
  const HelperRun single = runHelper(guard);
  EXPECT_EQ(single.out, QByteArray("FIRST\n"));
  EXPECT_TRUE(single.err.contains("→ 由本用户的抽象套接字 @") && single.err.contains("已取得抽象套接字")) << single.err.constData();

  std::unique_ptr<QProcess> first = startHelper(guard + QStringList{"stay"});
  QByteArray firstOut;
  ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();
  const HelperRun second = runHelper(guard);
  EXPECT_EQ(second.out, QByteArray("SECOND\n"));
  EXPECT_TRUE(second.err.contains("[single-instance] 已有实例在运行（本用户的实例应答了问候，未用实例锁）")) << second.err.constData();
  EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";

  testutil::signalProcess(*first, SIGSTOP);
  const HelperRun beside = runHelper(guard);
  EXPECT_EQ(beside.out, QByteArray("SECOND\n"));
  EXPECT_TRUE(beside.err.contains("wake failed: 等待问候超时 → 进程 " + QByteArray::number(first->processId()) +
                                  " 接受了唤醒连接（@" + SingleInstanceGuard::abstractName(data_.path()).toUtf8() + "）"))
      << beside.err.constData();
  testutil::signalProcess(*first, SIGCONT);
  EXPECT_EQ(runHelper(guard).out, QByteArray("SECOND\n"));
  stopHelper(*first);
  EXPECT_EQ(runHelper(guard).out, QByteArray("FIRST\n"));
}

// Where neither lock can be used, a holder of the abstract socket's name of this user's
// that closes the start's connection unanswered is an instance on its way out: the start
// takes the name once it is free and is the instance, so that a later start finds it
// there and wakes it rather than running beside it.
TEST_F(SingleInstance, WithoutAnyLockAStartTakesTheAbstractNameFromAnInstanceOnItsWayOut) {
  NoRuntimeFolder noRuntime;
  ASSERT_TRUE(noRuntime.valid());
  ASSERT_TRUE(QDir().mkdir(QDir(data_.path()).filePath(SingleInstanceGuard::kLockFileName)));
  std::unique_ptr<QProcess> leaving = startHelper({"squat", SingleInstanceGuard::abstractName(data_.path()), "once"});
  QByteArray seen;
  ASSERT_FALSE(waitForOutput(*leaving, "LISTENING\n", &seen).isEmpty());

  const quint16 port = ftest::freeLoopbackPort();
  int wakes = 0;
  Outcome a;
  SingleInstanceGuard guard(port);
  guard.ensure([&] { ++wakes; }, [&](bool f) { a = {true, f}; });
  ASSERT_TRUE(waitUntil([&] { return a.done; }));
  EXPECT_TRUE(a.first);
  EXPECT_TRUE(waitUntil([&] { return leaving->state() == QProcess::NotRunning; })) << "its holder was knocked on and went";

  const HelperRun later = runSecondProcess(port);
  EXPECT_EQ(later.out, QByteArray("SECOND\n")) << later.err.constData();
  EXPECT_TRUE(later.err.contains("[single-instance] 已有实例在运行（本用户的实例应答了问候，未用实例锁）")) << later.err.constData();
  EXPECT_EQ(wakes, 1);
}

// Where neither lock can be used and another user's program holds the abstract socket's
// name, the wake paths decide: a port held by a program that is no instance of this
// user's decides nothing (the start runs at once beside another user's program, after a
// while beside a silent one of this user's, at once beside one that speaks another
// protocol), and a second start wakes the first through its socket. A socket of this
// user's that takes the connection and stays silent is this data folder's instance,
// hung: a start does not run beside it nor take its socket, and names its process.
TEST_F(SingleInstance, WithoutAnyLockAndTheAbstractNameTakenTheWakePathsDecide) {
  if (!canActAsAnotherUser(true, "abstract name of another user")) return;
  NoRuntimeFolder noRuntime;
  ASSERT_TRUE(noRuntime.valid());
  struct Case {
    const char* name;
    const char* holds;  // the helper's hold mode; empty: a listener in this process
    bool otherUser;
    const char* said;   // the first start's decision
  };
  const Case cases[] = {
      {"silent holder of another user", "silent", true, " 由其他用户（uid 65534）的程序占用"},
      {"holder of another user that sends the greeting", "chatter", true, " 由其他用户（uid 65534）的程序占用"},
      {"silent holder of this user", "silent", false, " 的持有者不是应答的实例（等待问候超时）"},
      {"listener of this user that speaks another protocol", "", false, " 的持有者不是应答的实例（应答不是本程序的问候）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data;
    ftest::ScopedEnv env("VRLNT_DATA_DIR", data.path().toUtf8());
    ASSERT_TRUE(QDir().mkdir(QDir(data.path()).filePath(SingleInstanceGuard::kLockFileName)));
    std::unique_ptr<QProcess> squatter = startHelper({"squat", SingleInstanceGuard::abstractName(data.path())}, asNobody);
    QByteArray squatted;
    ASSERT_FALSE(waitForOutput(*squatter, "LISTENING\n", &squatted).isEmpty());
    const quint16 port = ftest::freeLoopbackPort();
    PortHolder holder;
    ASSERT_TRUE(holder.hold(port, c.holds, c.otherUser, "HTTP/1.1 400 Bad Request\r\n\r\n", false));

    std::unique_ptr<QProcess> first = startHelper({"guard", QString::number(port), "stay"});
    QByteArray firstOut;
    ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();
    const QByteArray line = "[single-instance] 端口 " + QByteArray::number(port) + c.said;
    QByteArray said;
    EXPECT_TRUE(waitUntil([&] { return (said += first->readAllStandardError()).contains(line); })) << said.constData();
    EXPECT_TRUE(said.contains("的持有者不是应答的实例（唤醒通道不属于本用户）→ 由唤醒通道和端口 ")) << said.constData();

    const HelperRun second = runSecondProcess(port);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(second.err.contains("[single-instance] 已有实例在运行（本用户的实例应答了问候，未用实例锁）")) << second.err.constData();
    EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";

    const QString socket = QDir(data.path()).filePath(SingleInstanceGuard::kWakeSocketName);
    const ino_t socketBefore = inodeOf(socket);
    ASSERT_NE(socketBefore, ino_t(0));
    testutil::signalProcess(*first, SIGSTOP);
    const HelperRun beside = runSecondProcess(port);
    EXPECT_EQ(beside.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(beside.err.contains("wake failed: 等待问候超时 → 进程 " + QByteArray::number(first->processId()) +
                                    " 接受了唤醒连接（" + QFile::encodeName(socket) + "）"))
        << beside.err.constData();
    EXPECT_EQ(inodeOf(socket), socketBefore) << "the hung first keeps its socket";
    testutil::signalProcess(*first, SIGCONT);
    EXPECT_EQ(runSecondProcess(port).out, QByteArray("SECOND\n"));
    stopHelper(*first);
    stopHelper(*squatter);
  }
}

// Where no wake socket can be used (the data folder's path leaves no room for a socket
// name, and there is no private runtime folder), a second start reaches the instance on
// the port the instance has recorded in its lock file, wakes it and exits 0.
TEST_F(SingleInstance, WhereNoSocketCanBeUsedASecondStartWakesThroughThePort) {
  NoRuntimeFolder noRuntime;
  ASSERT_TRUE(noRuntime.valid());
  const QString data = data_.path() + "/" + QString(120, 'd');
  ASSERT_TRUE(QDir().mkpath(data));
  ftest::ScopedEnv env("VRLNT_DATA_DIR", data.toUtf8());
  const quint16 port = ftest::freeLoopbackPort();
  std::unique_ptr<QProcess> first = startHelper({"guard", QString::number(port), "stay"});
  QByteArray firstOut;
  ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();
  EXPECT_EQ(ftest::readAll(QDir(data).filePath(SingleInstanceGuard::kLockFileName)),
            "pid " + QByteArray::number(first->processId()) + "\nport " + QByteArray::number(port) + "\n");

  for (int start = 1; start <= 2; ++start) {
    const HelperRun second = runSecondProcess(port);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QByteArray("SECOND\n"));
    EXPECT_TRUE(second.log.contains("[single-instance] 已有实例在运行（本用户在此数据文件夹的实例经端口 " +
                                    QByteArray::number(port) + " 应答了问候）→ 已唤醒它，本进程退出"))
        << second.log.constData();
    EXPECT_FALSE(second.log.contains("wake failed")) << second.log.constData();
    EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";
    firstOut.clear();
  }
  stopHelper(*first);
}

// An instance whose data folder takes no socket, while another program holds the port,
// is woken through its socket in the runtime folder. One that answers on none of its
// wake paths (stopped; or with no runtime folder either) keeps a later start from
// running beside it, and that start's line names the process holding the lock.
TEST_F(SingleInstance, AStartTheInstanceDoesNotAnswerNamesTheProcessHoldingTheLock) {
  struct Case {
    const char* what;
    bool longPath;   // the data folder takes no socket
    bool portTaken;  // another program holds the port first
    bool stop;       // the instance is stopped
    bool noRuntime;  // this user has no private runtime folder
    const char* reason;  // empty: the start wakes the instance
  };
  const Case cases[] = {
      {"stopped instance", false, false, true, false, "wake failed: 等待问候超时"},
      {"instance without data folder socket and port", true, true, false, false, ""},
      {"instance without any socket and port", true, true, false, true, "wake failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<NoRuntimeFolder> noRuntime;
    if (c.noRuntime) ASSERT_TRUE(noRuntime.emplace().valid());
    QTemporaryDir root;
    const QString data = c.longPath ? root.path() + "/" + QString(120, 'd') : root.path();
    ASSERT_TRUE(QDir().mkpath(data));
    ftest::ScopedEnv env("VRLNT_DATA_DIR", data.toUtf8());
    QTcpServer holder;  // takes no connections
    quint16 port = ftest::freeLoopbackPort();
    if (c.portTaken) {
      ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
      holder.pauseAccepting();
      port = holder.serverPort();
    }
    std::unique_ptr<QProcess> first = startHelper({"guard", QString::number(port), "stay"});
    QByteArray firstOut;
    ASSERT_FALSE(waitForOutput(*first, "FIRST\n", &firstOut).isEmpty()) << first->readAllStandardError().constData();
    if (c.stop) testutil::signalProcess(*first, SIGSTOP);

    const HelperRun second = runSecondProcess(port);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QByteArray("SECOND\n"));
    if (*c.reason) {
      const QByteArray named = "→ 进程 " + QByteArray::number(first->processId()) + " 持有实例锁，但没有应答唤醒";
      EXPECT_TRUE(second.err.contains(c.reason) && second.err.contains(named)) << second.err.constData();
      EXPECT_TRUE(second.log.contains(named)) << second.log.constData();
    } else {
      EXPECT_TRUE(second.log.contains("[single-instance] 已有实例在运行（本用户在此数据文件夹的实例经运行时文件夹的唤醒通道应答了问候）→ 已唤醒它，本进程退出"))
          << second.log.constData();
      EXPECT_FALSE(waitForOutput(*first, "WAKE\n", &firstOut).isEmpty()) << "the first was woken";
    }
    if (c.stop) testutil::signalProcess(*first, SIGCONT);
    EXPECT_EQ(first->state(), QProcess::Running);
    stopHelper(*first);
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
  helper.setChildProcessModifier(asNobody);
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
