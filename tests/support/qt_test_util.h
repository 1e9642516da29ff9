#pragma once
// Helpers for tests that run the Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <csignal>
#include <functional>
#include <type_traits>

namespace testutil {

// Sends `sig` to the process while it runs; nothing once it has ended. (A process that
// has ended has the id 0, and a signal to 0 reaches the whole process group: the test
// run itself.)
inline void signalProcess(const QProcess& p, int sig) {
  const qint64 pid = p.processId();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), sig);
}

// The bytes a process (this one when `pid` is 0) has read through read() and its kin
// so far: "rchar" of /proc/<pid>/io, where the sparse parts of a file count like any
// others. -1 when unknown (no such process, no /proc).
inline qint64 bytesReadByProcess(qint64 pid = 0) {
  QFile io(pid > 0 ? QStringLiteral("/proc/%1/io").arg(pid) : QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// Processes events until `done` holds or `timeoutMs` passes; returns `done()`. The
// default limit only ends a hung wait: on a loaded machine the work waited for can take
// seconds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// As waitUntil, and delivers the deletions that deleteLater() posted on each pass: a
// test's loop runs outside any exec(), where processEvents() leaves them queued. For a
// check that something closed went away (a QPointer that turns null).
inline bool waitUntilDeleted(const std::function<bool()>& done, int timeoutMs = 30000) {
  return waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
      },
      timeoutMs);
}

// Waits, processing events, until `cond` holds, and fails the test if it never does.
// (QTest's QTRY_* macros report only inside a QTest run; under gtest a failed one
// returns silently.)
#define EXPECT_SOON(cond) \
  EXPECT_TRUE(::testutil::waitUntil([&] { return static_cast<bool>(cond); })) << "never came true: " #cond
// As EXPECT_SOON, delivering deferred deletions while it waits (waitUntilDeleted).
#define EXPECT_SOON_GONE(cond) \
  EXPECT_TRUE(::testutil::waitUntilDeleted([&] { return static_cast<bool>(cond); })) << "never came true: " #cond
// Waits until `a == b`, then checks it (a message can follow with <<, as with EXPECT_EQ).
#define EXPECT_SOON_EQ(a, b)                                                \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                             \
  if (::testutil::waitUntil([&] { return (a) == (b); }); false) {           \
  } else                                                                    \
    EXPECT_EQ(a, b)

// Processes the events already queued (and those they post) a few times over.
inline void drainEvents(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits for the future on the event loop, then gives its result; a stored error is
// rethrown (for a void future too).
template <typename T>
T await(QFuture<T> f, int timeoutMs = 120000) {
  EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }, timeoutMs));
  if constexpr (std::is_void_v<T>) {
    f.waitForFinished();
  } else {
    return f.result();
  }
}

}  // namespace testutil
