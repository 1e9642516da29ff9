#include "common/crash_trace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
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

void writeHex(int fd, unsigned long v) {
  char buf[2 + 16];
  int i = int(sizeof buf);
  do {
    buf[--i] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v > 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  writeAll(fd, buf + i, sizeof buf - size_t(i));
}

void writeTwoDigits(int fd, long v) {
  const char two[2] = {char('0' + v / 10 % 10), char('0' + v % 10)};
  writeAll(fd, two, 2);
}

// "YYYY-MM-DD hh:mm:ss UTC" of `seconds` since the epoch, by arithmetic only (the
// library's calendar functions may take locks or allocate).
void writeUtcTime(int fd, long seconds) {
  long days = seconds / 86400;
  long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from a day count (proleptic Gregorian calendar).
  const long z = days + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  writeNumber(fd, year);
  writeText(fd, "-");
  writeTwoDigits(fd, month);
  writeText(fd, "-");
  writeTwoDigits(fd, day);
  writeText(fd, " ");
  writeTwoDigits(fd, rest / 3600);
  writeText(fd, ":");
  writeTwoDigits(fd, rest / 60 % 60);
  writeText(fd, ":");
  writeTwoDigits(fd, rest % 60);
  writeText(fd, " UTC");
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
  writeText(fd, "\n*** process ");
  writeNumber(fd, long(::getpid()));
  timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    writeText(fd, " at ");
    writeUtcTime(fd, long(now.tv_sec));
  }
  writeText(fd, "\n");
}

// Where the signal interrupted the program, from its context: the faulting address of a
// fault, then the program counter and the return address on top of the stack (the
// caller, when the counter went wild through a call), each named as the frames are; a
// stack that cannot be read gives a null caller.
struct Interrupted {
  bool fault = false;
  unsigned long address = 0;
  void* pcs[2] = {nullptr, nullptr};  // program counter, caller
  int count = 0;
};

void writeInterrupted(int fd, const Interrupted& at) {
  if (at.fault) {
    writeText(fd, "*** fault at address ");
    writeHex(fd, at.address);
    writeText(fd, "\n");
  }
  if (at.count == 0) return;
  writeText(fd, "*** interrupted at (program counter, then the return address on top of the stack):\n");
  ::backtrace_symbols_fd(at.pcs, at.count, fd);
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

// The word at `sp`, read under the same guard as the stack walk (the stack pointer of a
// smashed or overflowed stack points at nothing readable); null when it faults.
void* readStackTop(const void* sp) {
  if (!sp) return nullptr;
  gWalker.store(currentThread());
  void* volatile word = nullptr;
  if (sigsetjmp(gWalkFault, 1) == 0) word = *static_cast<void* const volatile*>(sp);
  gWalker.store(0);
  return word;
}

Interrupted interruptedAt(int sig, const siginfo_t* info, const void* context) {
  Interrupted at;
  // A fault: raised by the hardware, not sent (si_code > 0 and not abort()).
  at.fault = info && info->si_code > 0 && sig != SIGABRT;
  if (!at.fault) return at;
  at.address = reinterpret_cast<unsigned long>(info->si_addr);
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return at;
#if defined(__x86_64__)
  at.pcs[0] = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  at.pcs[1] = readStackTop(reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RSP]));
  at.count = 2;
#elif defined(__aarch64__)
  at.pcs[0] = reinterpret_cast<void*>(uc->uc_mcontext.pc);
  at.pcs[1] = reinterpret_cast<void*>(uc->uc_mcontext.regs[30]);  // the link register
  at.count = 2;
#endif
  return at;
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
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
    const Interrupted at = interruptedAt(sig, info, context);
    writeInterrupted(STDERR_FILENO, at);
    if (logFd >= 0) writeInterrupted(logFd, at);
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
