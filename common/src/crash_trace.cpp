#include "common/crash_trace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

void writeTrace(int fd, int sig, void* const* frames, int count) {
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
  ::backtrace_symbols_fd(frames, count, fd);
  writeText(fd, "*** end of backtrace\n");
}

int signalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  const int index = signalIndex(sig);
  // One trace per process: a second thread dying meanwhile, or the handler itself
  // failing, goes straight on to the previous action.
  if (!gTracing.exchange(true)) {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    writeTrace(STDERR_FILENO, sig, frames, count);
    if (gLogPath[0]) {
      const int fd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
      if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) writeTrace(fd, sig, frames, count);
        ::close(fd);
      }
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
