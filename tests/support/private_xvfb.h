#pragma once
// A test program's own X server: starts Xvfb on a free display with the given screen
// (e.g. "7680x2160x24"), runs the toolkit and every test on it, then stops the server.
// For tests that change the display (monitors, root window contents) and must not touch
// the display other tests share.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

inline int runTestsOnPrivateXvfb(int argc, char** argv, const char* screen) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  int fds[2];
  if (pipe(fds) != 0) return 2;
  const pid_t server = fork();
  if (server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 2;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int rc;
  {
    QGuiApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return rc;
}

}  // namespace testutil
