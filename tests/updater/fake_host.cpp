// A stand-in for the host program in an installation folder. It reads "mode.txt" beside
// itself: "exit" ends at once with status 3; anything else runs until a signal ends it.
// A running host appends "<version> <pid>" to the file named by VRLNT_FAKE_HOST_LOG
// (version: the first line of "version.txt" beside it that starts with "version=").
//
// Modes for the forced end (events are logged as "event <what> <pid>"):
// - "slowdeath": SIGTERM replaces the program (so /proc/<pid>/exe no longer names it,
//   as for a process being torn down) while the same pid lives on for 2 s more and then
//   logs "gone".
// - "saving", "stalled": serves the quit-request socket in the folder named by
//   VRLNT_FAKE_HOST_RUNTIME_DIR. SIGTERM starts its "quit": from then on it answers the
//   status line as quitting, and after VRLNT_FAKE_HOST_SAVE_MS it logs "saved" and ends.
//   "saving" counts on while it waits; "stalled" keeps the same count (its quit makes no
//   progress, and it uses no processor time); "starved" keeps the same count too (its
//   event loop is held by its save) but works on at a small share of a core (about 2 ms
//   of processor time every 50 ms); "closesfirst" counts on like "saving", but once its
//   save is done it closes its socket and works on at its last exit steps for 1.5 s more
//   before it logs "saved" and ends.
// - "leaderfirst": SIGTERM ends the main thread only; another thread of the process lives
//   on for 2 s more, logs "gone" and ends the process.
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t gTerm = 0;
char gShellCommand[PATH_MAX + 128];

void onTermExec(int) {
  char sh[] = "/bin/sh", dashC[] = "-c";
  char* argv[] = {sh, dashC, gShellCommand, nullptr};
  ::execv(sh, argv);
  ::_exit(5);
}

void onTermFlag(int) { gTerm = 1; }

void logLine(const std::string& text) {
  if (const char* log = std::getenv("VRLNT_FAKE_HOST_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
}

// Uses about `ms` of this process's processor time.
void burnCpu(long ms) {
  timespec start{}, now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  do {
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

enum class Quit { counts, stalls, starved, closesFirst };

int serveQuitSocket(Quit quit) {
  const char* runtime = std::getenv("VRLNT_FAKE_HOST_RUNTIME_DIR");
  const char* saveMs = std::getenv("VRLNT_FAKE_HOST_SAVE_MS");
  if (!runtime) return 6;
  const long saveFor = saveMs ? std::atol(saveMs) : 5000;
  const std::string path = std::string(runtime) + "/vorlenta-quit-request-" + std::to_string(::getuid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) return 7;
  using Clock = std::chrono::steady_clock;
  Clock::time_point termAt{};
  bool quitting = false;
  for (;;) {
    if (gTerm && !quitting) {
      quitting = true;
      termAt = Clock::now();
      logLine("event quitting " + std::to_string(::getpid()));
    }
    const long since =
        quitting ? long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - termAt).count()) : 0;
    if (quitting && since >= saveFor) {
      ::unlink(path.c_str());
      if (quit == Quit::closesFirst) {
        ::close(fd);
        for (int i = 0; i < 50; ++i) {
          burnCpu(10);
          ::usleep(20000);
        }
      }
      logLine("event saved " + std::to_string(::getpid()));
      return 0;
    }
    if (quitting && quit == Quit::starved) burnCpu(2);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    pollfd q{c, POLLIN, 0};
    char buf[64] = {};
    if (::poll(&q, 1, 500) > 0 && ::read(c, buf, sizeof buf - 1) > 0 && std::strcmp(buf, "status\n") == 0) {
      const std::string answer =
          quitting ? "quitting " + std::to_string(quit == Quit::counts || quit == Quit::closesFirst ? 1 + since / 100 : 1) + "\n" : std::string("running\n");
      [[maybe_unused]] ssize_t n = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(c);
  }
}

}  // namespace

int main() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 4;
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::string mode;
  std::ifstream(dir + "/mode.txt") >> mode;
  if (mode == "exit") return 3;
  std::string version = "?", line;
  std::ifstream vt(dir + "/version.txt");
  while (std::getline(vt, line))
    if (line.rfind("version=", 0) == 0) version = line.substr(8);
  logLine(version + " " + std::to_string(::getpid()));
  if (mode == "slowdeath") {
    const char* log = std::getenv("VRLNT_FAKE_HOST_LOG");
    std::snprintf(gShellCommand, sizeof gShellCommand, "sleep 2; echo event gone %d >> '%s'",
                  static_cast<int>(::getpid()), log ? log : "/dev/null");
    std::signal(SIGTERM, onTermExec);
  } else if (mode == "saving" || mode == "stalled" || mode == "starved" || mode == "closesfirst") {
    std::signal(SIGTERM, onTermFlag);
    return serveQuitSocket(mode == "saving"    ? Quit::counts
                           : mode == "stalled" ? Quit::stalls
                           : mode == "starved" ? Quit::starved
                                               : Quit::closesFirst);
  } else if (mode == "leaderfirst") {
    // The signal goes to the main thread: the other one starts with it blocked.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::signal(SIGTERM, onTermFlag);
    std::thread([] {
      while (!gTerm) ::usleep(10000);
      ::sleep(2);
      logLine("event gone " + std::to_string(::getpid()));
      ::_exit(0);
    }).detach();
    ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    while (!gTerm) ::pause();
    ::pthread_exit(nullptr);
  }
  for (;;) ::pause();
}
