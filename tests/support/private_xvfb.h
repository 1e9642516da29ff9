#pragma once
// A test program's own X server: starts Xvfb on a free display with the given screen
// (e.g. "7680x2160x24"), runs the toolkit and every test on it, then stops the server.
// For tests that change the display (monitors, root window contents) and must not touch
// the display other tests share.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>

#include "support/crash_trace_listener.h"
#include "support/xvfb_server.h"

namespace testutil {

inline int runTestsOnPrivateXvfb(int argc, char** argv, const char* screen) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrivateXvfb server(screen);
  if (!server.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 2;
  }
  int rc;
  {
    QGuiApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}

}  // namespace testutil
