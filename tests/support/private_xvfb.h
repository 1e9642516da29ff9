#pragma once
// A program's own X server: starts Xvfb on a free display with the given screen
// (e.g. "7680x2160x24") and points the process (DISPLAY, the toolkit's xcb platform)
// at it until it is stopped. runTestsOnPrivateXvfb runs the toolkit and every test on
// it. For tests that change the display (monitors, root window contents) and must not
// touch the display other tests share, and for benchmarks that drive whole programs.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

class PrivateXvfb {
 public:
  explicit PrivateXvfb(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number_ += ch;
    close(fds[0]);
    if (number_.empty()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      stop();
      return;
    }
    setenv("DISPLAY", (":" + number_).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ~PrivateXvfb() { stop(); }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  bool ok() const { return server_ > 0 && !number_.empty(); }

  void stop() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }

 private:
  pid_t server_ = -1;
  std::string number_;
};

inline int runTestsOnPrivateXvfb(int argc, char** argv, const char* screen) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrivateXvfb server(screen);
  if (!server.ok()) return 2;
  int rc;
  {
    QGuiApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}

}  // namespace testutil
