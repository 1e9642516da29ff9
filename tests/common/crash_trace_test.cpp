// A process that dies of a fatal signal prints its stack and the test it was in, and
// still dies of that signal.
#include "common/crash_trace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::uintptr_t gBadAddress = 8;
void (*volatile gNoFunction)() = nullptr;
// A function pointer into the first page, where nothing is mapped.
void (*volatile gStaleFunction)() = reinterpret_cast<void (*)()>(std::uintptr_t(0x10));

struct Death {
  int status = 0;
  std::string err;
};

// Runs `die` in a child whose stderr comes back here.
template <typename F>
Death inChild(F die) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    die();
    ::_exit(0);
  }
  ::close(fds[1]);
  Death d;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    d.err.append(buf, size_t(n));
  }
  ::close(fds[0]);
  ::waitpid(pid, &d.status, 0);
  return d;
}

TEST(CrashTrace, ChildDiesWithItsStackAndTestName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray log = QFile::encodeName(dir.filePath(QStringLiteral("crash.log")));
  // The test mains install the trace with the test's name; a program names its log.
  vorlenta::crash::installFatalSignalTrace();
  struct Case {
    const char* what;
    int sig;
    void (*die)();
    const char* head;
  } cases[] = {
      {"a fault", SIGSEGV, [] { *reinterpret_cast<volatile int*>(gBadAddress) = 1; }, "*** fatal signal 11 (SIGSEGV)"},
      {"abort()", SIGABRT, [] { std::abort(); }, "*** fatal signal 6 (SIGABRT)"},
      {"a sent signal", SIGBUS, [] { ::raise(SIGBUS); }, "*** fatal signal 7 (SIGBUS)"},
      // A wild program counter: the stack walk reads code there and faults itself.
      {"a call through a null function pointer", SIGSEGV, [] { gNoFunction(); }, "*** fatal signal 11 (SIGSEGV)"},
      {"a call through a stale function pointer", SIGSEGV, [] { gStaleFunction(); },
       "*** fatal signal 11 (SIGSEGV)"},
  };
  for (const Case& c : cases) {
    const Death d = inChild([&] {
      vorlenta::crash::installFatalSignalTrace(log.constData());
      c.die();
    });
    EXPECT_TRUE(WIFSIGNALED(d.status) && WTERMSIG(d.status) == c.sig)
        << c.what << ": the process still ends by the signal (status " << d.status << ")";
    EXPECT_NE(d.err.find(std::string(c.head) + " in CrashTrace.ChildDiesWithItsStackAndTestName\n"), std::string::npos)
        << c.what << "\n" << d.err;
    EXPECT_NE(d.err.find("common_tests("), std::string::npos) << c.what << ": frames of the program\n" << d.err;
    EXPECT_NE(d.err.find("*** end of backtrace\n"), std::string::npos) << c.what << "\n" << d.err;
  }
  QFile file(QString::fromLocal8Bit(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray logged = file.readAll();
  EXPECT_EQ(logged.count("*** fatal signal "), qsizetype(std::size(cases))) << "each trace also in the log";
  EXPECT_TRUE(logged.contains("*** fatal signal 11 (SIGSEGV) in CrashTrace.ChildDiesWithItsStackAndTestName\n"));
}

}  // namespace
