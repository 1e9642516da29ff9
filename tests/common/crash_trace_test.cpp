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
  pid_t pid = 0;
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
  d.pid = pid;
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
    const char* faultAt;  // the fault's address line, null: the signal was sent
    bool wildCounter = false;  // the counter went wild through a call
  } cases[] = {
      {"a fault", SIGSEGV, [] { *reinterpret_cast<volatile int*>(gBadAddress) = 1; }, "*** fatal signal 11 (SIGSEGV)",
       "*** fault at address 0x8\n"},
      {"abort()", SIGABRT, [] { std::abort(); }, "*** fatal signal 6 (SIGABRT)", nullptr},
      {"a sent signal", SIGBUS, [] { ::raise(SIGBUS); }, "*** fatal signal 7 (SIGBUS)", nullptr},
      // A wild program counter: the stack walk reads code there and faults itself; the
      // signal's context still names the caller.
      {"a call through a null function pointer", SIGSEGV, [] { gNoFunction(); }, "*** fatal signal 11 (SIGSEGV)",
       "*** fault at address 0x0\n", true},
      {"a call through a stale function pointer", SIGSEGV, [] { gStaleFunction(); },
       "*** fatal signal 11 (SIGSEGV)", "*** fault at address 0x10\n", true},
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
    // The process and the time follow the first line.
    const std::string process = "\n*** process " + std::to_string(d.pid) + " at 20";
    EXPECT_NE(d.err.find(process), std::string::npos) << c.what << "\n" << d.err;
    EXPECT_NE(d.err.find(" UTC\n"), std::string::npos) << c.what << "\n" << d.err;
    const size_t interrupted = d.err.find("*** interrupted at ");
    if (!c.faultAt) {
      EXPECT_EQ(d.err.find("*** fault at address"), std::string::npos) << c.what << "\n" << d.err;
      EXPECT_EQ(interrupted, std::string::npos) << c.what << "\n" << d.err;
      continue;
    }
    EXPECT_NE(d.err.find(c.faultAt), std::string::npos) << c.what << "\n" << d.err;
    ASSERT_NE(interrupted, std::string::npos) << c.what << "\n" << d.err;
    if (!c.wildCounter) continue;
    // The counter, then the caller: a place in this program's own code.
    const size_t pcLine = d.err.find('\n', interrupted) + 1;
    const size_t callerLine = d.err.find('\n', pcLine) + 1;
    const std::string caller = d.err.substr(callerLine, d.err.find('\n', callerLine) - callerLine);
    EXPECT_NE(caller.find("common_tests("), std::string::npos) << c.what << "\n" << d.err;
    EXPECT_NE(d.err.find("*** end of backtrace\n"), std::string::npos) << c.what << "\n" << d.err;
  }
  QFile file(QString::fromLocal8Bit(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray logged = file.readAll();
  EXPECT_EQ(logged.count("*** fatal signal "), qsizetype(std::size(cases))) << "each trace also in the log";
  EXPECT_TRUE(logged.contains("*** fatal signal 11 (SIGSEGV) in CrashTrace.ChildDiesWithItsStackAndTestName\n"));
}

}  // namespace
