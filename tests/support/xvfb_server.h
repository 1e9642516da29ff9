#pragma once
// An X server of a program's own: Xvfb with the given screen (e.g. "7680x2160x24") on a
// display number claimed machine-wide by scripts/private-xvfb.sh, so that it shares no
// display number, compiled keymap or lock with any other X server on this machine, in
// whichever network namespace that one runs; DISPLAY then names it. For tests and
// benchmarks that change the display (monitors, root window contents, the keyboard map)
// or drive whole programs, and must not touch one that others share.
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_paths.h"

namespace testutil {

// The process id of the server's starter (it runs as long as the server, and SIGTERM to
// it stops the server), or -1 when the server did not start; what the server printed
// went to this process's stderr.
inline pid_t startPrivateXvfb(const char* screen) {
  const std::string script = (testSourceDir() + QStringLiteral("/scripts/private-xvfb.sh")).toStdString();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t server = fork();
  if (server < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("bash", "bash", script.c_str(), fd.c_str(), screen, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return -1;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return server;
}

// Never signals a pid <= 0: kill(-1, ...) would reach every process of the user.
inline void stopPrivateXvfb(pid_t server) {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

// The server for the lifetime of the object; the toolkit's platform is pointed at it.
class PrivateXvfb {
 public:
  explicit PrivateXvfb(const char* screen) : server_(startPrivateXvfb(screen)) {
    if (server_ > 0) setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ~PrivateXvfb() { stop(); }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  bool ok() const { return server_ > 0; }
  void stop() {
    stopPrivateXvfb(server_);
    server_ = -1;
  }

 private:
  pid_t server_ = -1;
};

}  // namespace testutil
