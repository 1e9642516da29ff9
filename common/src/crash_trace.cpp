#include "common/crash_trace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vorlenta::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr size_t kContextSize = 512;
constexpr int kMaxFrames = 128;

char gContext[kContextSize];
char gLogPath[PATH_MAX];
struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gInstalled{false};
std::atomic<bool> gTracing{false};
alignas(16) char gAltStack[64 * 1024];

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
  }
  return "?";
}

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void writeText(int fd, const char* s) { writeAll(fd, s, ::strnlen(s, kContextSize + PATH_MAX)); }

void writeNumber(int fd, long v) {
  char buf[24];
  int i = int(sizeof buf);
  const bool negative = v < 0;
  unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    buf[--i] = char('0' + u % 10);
    u /= 10;
  } while (u > 0);
  if (negative) buf[--i] = '-';
  writeAll(fd, buf + i, sizeof buf - size_t(i));
}

void writeHeader(int fd, int sig) {
  writeText(fd, "*** fatal signal ");
  writeNumber(fd, sig);
  writeText(fd, " (");
  writeText(fd, signalName(sig));
  writeText(fd, ")");
  char context[kContextSize];
  std::memcpy(context, gContext, kContextSize);
  context[kContextSize - 1] = '\0';
  if (context[0]) {
    writeText(fd, " in ");
    writeText(fd, context);
  }
  writeText(fd, "\n");
}

void writeFrames(int fd, void* const* frames, int count, bool complete) {
  ::backtrace_symbols_fd(frames, count, fd);
  if (!complete) writeText(fd, "*** the stack walk faulted here: later frames are unknown\n");
  writeText(fd, "*** end of backtrace\n");
}

int signalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

pid_t currentThread() { return pid_t(::syscall(SYS_gettid)); }

// The thread walking its stack, and where a fault inside that walk returns to. After a
// call through a null or stale function pointer, or on a smashed stack, the unwinder
// reads code and return addresses that are not there and faults itself.
std::atomic<pid_t> gWalker{0};
sigjmp_buf gWalkFault;

// Fills `frames` (cleared first) and gives how many it holds; `complete` false when the
// walk faulted, keeping the frames found up to then.
int walkStack(void** frames, bool* complete) {
  for (int i = 0; i < kMaxFrames; ++i) frames[i] = nullptr;
  gWalker.store(currentThread());
  int count = 0;
  if (sigsetjmp(gWalkFault, 1) == 0) {
    count = ::backtrace(frames, kMaxFrames);
    *complete = true;
  } else {
    while (count < kMaxFrames && frames[count]) ++count;
    *complete = false;
  }
  gWalker.store(0);
  return count;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A fault of the stack walk itself ends the walk, not the trace.
  if (gWalker.load() != 0 && gWalker.load() == currentThread()) siglongjmp(gWalkFault, 1);
  const int index = signalIndex(sig);
  // One trace per process: a second thread dying meanwhile, or the handler itself
  // failing, goes straight on to the previous action.
  if (!gTracing.exchange(true)) {
    // The signal and the context go out before anything that could fail.
    int logFd = -1;
    if (gLogPath[0]) {
      logFd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
      struct stat st {};
      if (logFd >= 0 && (::fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(logFd);
        logFd = -1;
      }
    }
    writeHeader(STDERR_FILENO, sig);
    if (logFd >= 0) writeHeader(logFd, sig);
    void* frames[kMaxFrames];
    bool complete = false;
    const int count = walkStack(frames, &complete);
    writeFrames(STDERR_FILENO, frames, count, complete);
    if (logFd >= 0) {
      writeFrames(logFd, frames, count, complete);
      ::close(logFd);
    }
  }
  if (index >= 0) ::sigaction(sig, &gPrevious[index], nullptr);
  else ::signal(sig, SIG_DFL);
  // A fault (si_code > 0) happens again when the handler returns and reaches the
  // previous action with its own details; a sent signal (abort(), kill) is sent again.
  if (info && info->si_code > 0 && sig != SIGABRT) return;
  ::raise(sig);
}

}  // namespace

void installFatalSignalTrace(const char* logPath) {
  if (logPath) {
    const size_t n = std::strlen(logPath);
    // A path the buffer cannot hold is skipped rather than cut (a cut one would write
    // somewhere else).
    gLogPath[0] = '\0';
    if (n < sizeof gLogPath) std::memcpy(gLogPath, logPath, n + 1);
  }
  if (gInstalled.exchange(true)) return;
  // Loads the unwinder now: its first use allocates, which a signal handler must not.
  void* warm[4];
  (void)::backtrace(warm, 4);
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  ::sigemptyset(&sa.sa_mask);
  // SA_NODEFER: the signal sent again from the handler takes effect at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &sa, &gPrevious[i]);
}

void setCrashContext(const char* text) {
  if (!text) text = "";
  const size_t n = ::strnlen(text, kContextSize - 1);
  // The terminator first: a trace taken meanwhile reads at most a mix of two names.
  gContext[n] = '\0';
  std::memcpy(gContext, text, n);
  gContext[kContextSize - 1] = '\0';
}

}  // namespace vorlenta::crash
