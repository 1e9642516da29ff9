// The private X servers of the tests and of the test session (testutil::startPrivateXvfb
// over scripts/private-xvfb.sh). Servers started at once, each in a network namespace of
// its own as the copies of a stress run start theirs, get display numbers no other
// server on the machine has, each under a lock naming it, and change their keyboard
// maps at the same time without one deleting or loading the other's compiled map (the X
// server compiles it into one machine-wide file per display number). A number whose lock
// names a live process, or whose socket exists, is never taken.
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

// Last: Xlib's macros would clash with the names above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

constexpr unsigned kKeyQ = 24;  // "a" in the French map, "q" in the US one (evdev keycodes)
constexpr int kSwitches = 6;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string lockPath(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }
std::string socketPath(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

// The process a display's lock file names, or 0.
pid_t lockHolder(int display) {
  std::string digits;
  for (char c : readFile(lockPath(display)))
    if (c >= '0' && c <= '9') digits += c;
  return digits.empty() ? 0 : pid_t(std::stol(digits));
}

// The command line of a process, its arguments joined by spaces.
std::string commandLine(pid_t pid) {
  std::string s = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

void writeLine(int fd, const std::string& line) {
  const std::string s = line + "\n";
  if (write(fd, s.data(), s.size()) < 0) _exit(3);
}

std::optional<std::string> readLine(int fd) {
  std::string line;
  char ch;
  while (true) {
    const ssize_t n = read(fd, &ch, 1);
    if (n == 1 && ch != '\n') line += ch;
    else if (n == 1) return line;
    else if (n < 0 && errno == EINTR) continue;
    else return std::nullopt;
  }
}

// setxkbmap with `layout` on the current display; what it printed when it failed.
std::optional<std::string> setLayout(const char* layout) {
  const std::string cmd = std::string("setxkbmap ") + layout + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::string("popen failed");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  if (status == 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out.empty() ? std::string("(nothing)") : out;
}

// The keysym the server's map gives the Q key (group 1, level 1), read anew.
KeySym keyQ() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return NoSymbol;
  const KeySym sym = XkbKeycodeToKeysym(d, KeyCode(kKeyQ), 0, 0);
  XCloseDisplay(d);
  return sym;
}

// A child process that starts a private server in a network namespace of its own and
// tells its parent "display <n>" (or "skip: <why>"), then on a byte from the parent
// switches the keyboard map kSwitches times, checking each, and reports each fault as a
// line and "end"; when the parent's pipe ends it stops the server and exits.
class Child {
 public:
  Child() {
    int up[2], down[2];
    if (pipe(up) != 0) return;
    if (pipe(down) != 0) {
      close(up[0]);
      close(up[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Nothing of the parent's stays open here: a pipe end to another child would keep
      // that child from seeing its pipe end.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != up[1] && fd != down[0]) close(fd);
      serve(up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  // Waits for the child's end (it stops its server first).
  ~Child() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (from_ >= 0) close(from_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  std::optional<std::string> line() { return readLine(from_); }
  bool go() { return write(to_, "g", 1) == 1; }

 private:
  [[noreturn]] static void serve(int out, int in) {
    if (unshare(CLONE_NEWNET) != 0) {
      writeLine(out, std::string("skip: no network namespace of its own (") + std::strerror(errno) + ")");
      _exit(0);
    }
    const pid_t server = testutil::startPrivateXvfb("640x480x24");
    if (server <= 0) {
      writeLine(out, "fail: the server did not start");
      _exit(0);
    }
    writeLine(out, std::string("display ") + (getenv("DISPLAY") + 1));
    char byte;
    if (read(in, &byte, 1) == 1) {
      for (int i = 0; i < kSwitches; ++i) {
        const bool french = i % 2 == 0;
        const char* layout = french ? "fr" : "us";
        if (const auto failed = setLayout(layout)) {
          writeLine(out, std::string("setxkbmap ") + layout + " failed: " + *failed);
          continue;
        }
        const KeySym want = french ? XK_a : XK_q;
        if (const KeySym got = keyQ(); got != want)
          writeLine(out, std::string("after setxkbmap ") + layout + " the Q key gives " +
                             (got == NoSymbol ? "nothing" : XKeysymToString(got)));
      }
    }
    writeLine(out, "end");
    while (read(in, &byte, 1) > 0) {
    }
    testutil::stopPrivateXvfb(server);
    _exit(0);
  }

  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
};

TEST(PrivateXvfbTest, ServersInNetworkNamespacesOfTheirOwnShareNoDisplayLockOrKeymap) {
  int displays[2] = {-1, -1};
  pid_t holders[2] = {0, 0};
  {
    Child children[2];
    std::string skip;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(children[i].started()) << "fork failed";
      const auto line = children[i].line();
      if (line && line->rfind("display ", 0) == 0) displays[i] = std::stoi(line->substr(8));
      else if (line && line->rfind("skip: ", 0) == 0) skip = line->substr(6);
      else ADD_FAILURE() << "server " << i << ": " << line.value_or("(no answer)");
    }
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (displays[0] < 0 || displays[1] < 0) return;

    EXPECT_NE(displays[0], displays[1]);
    for (int i = 0; i < 2; ++i) {
      // The lock names the server itself, which runs on the number it claims.
      holders[i] = lockHolder(displays[i]);
      const std::string cmd = commandLine(holders[i]);
      EXPECT_EQ(cmd.rfind("Xvfb :" + std::to_string(displays[i]) + " ", 0), 0u)
          << "lock of :" << displays[i] << " names " << holders[i] << " (" << cmd << ")";
    }

    // Both servers compile keymaps at once.
    for (Child& c : children) EXPECT_TRUE(c.go());
    for (int i = 0; i < 2; ++i) {
      while (const auto line = children[i].line()) {
        if (*line == "end") break;
        ADD_FAILURE() << "server :" << displays[i] << ": " << *line;
      }
    }
  }
  // A stopped server's lock is gone (or names whoever claimed the number since).
  for (int i = 0; i < 2; ++i)
    if (holders[i] > 0) EXPECT_NE(lockHolder(displays[i]), holders[i]) << ":" << displays[i];
}

// A number free of sockets and live locks, claimed with a lock naming this process;
// -1 when none from :100 up is.
int claimFreeNumber() {
  for (int n = 100; n < 1000; ++n) {
    struct stat st;
    if (stat(socketPath(n).c_str(), &st) == 0) continue;
    const pid_t holder = lockHolder(n);
    if (holder > 0 && stat(("/proc/" + std::to_string(holder)).c_str(), &st) == 0) continue;
    const std::string tmp = "/tmp/.tX" + std::to_string(n) + "-lock." + std::to_string(getpid());
    {
      std::ofstream f(tmp);
      char text[16];
      std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
      f << text;
    }
    const bool taken = link(tmp.c_str(), lockPath(n).c_str()) == 0;
    unlink(tmp.c_str());
    if (taken) return n;
  }
  return -1;
}

TEST(PrivateXvfbTest, NumbersHeldElsewhereAreLeftAlone) {
  // A number under a lock of a live process that is no X server of this kind (xvfb-run,
  // a desktop), and one with only a socket (a server started with -displayfd alone).
  const int locked = claimFreeNumber();
  ASSERT_GE(locked, 0);
  const int socketOnly = claimFreeNumber();
  ASSERT_GE(socketOnly, 0);
  mkdir("/tmp/.X11-unix", 01777);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath(socketOnly).c_str());
  const bool bound = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const int bindError = errno;
  unlink(lockPath(socketOnly).c_str());

  const pid_t server = bound ? testutil::startPrivateXvfb("640x480x24") : -1;
  const std::string display = server > 0 ? getenv("DISPLAY") : "";
  testutil::stopPrivateXvfb(server);
  if (bound) unlink(socketPath(socketOnly).c_str());
  close(sock);
  unlink(lockPath(locked).c_str());

  ASSERT_TRUE(bound) << socketPath(socketOnly) << ": " << std::strerror(bindError);
  ASSERT_GT(server, 0) << "the server did not start";
  EXPECT_NE(display, ":" + std::to_string(locked));
  EXPECT_NE(display, ":" + std::to_string(socketOnly));
}

}  // namespace
