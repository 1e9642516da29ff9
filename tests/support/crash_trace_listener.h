#pragma once
// A test program that dies of a fatal signal prints the stack and the test it was in
// (common/crash_trace.h). Test mains call traceCrashes() after InitGoogleTest.
#include <gtest/gtest.h>

#include <string>

#include "common/crash_trace.h"

namespace testenv {

class CrashContextListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override { name(std::string(), info); }
  void OnTestEnd(const ::testing::TestInfo& info) override { name("after ", info); }

 private:
  static void name(const std::string& prefix, const ::testing::TestInfo& info) {
    const std::string text = prefix + info.test_suite_name() + "." + info.name();
    vorlenta::crash::setCrashContext(text.c_str());
  }
};

inline void traceCrashes() {
  vorlenta::crash::installFatalSignalTrace();
  ::testing::UnitTest::GetInstance()->listeners().Append(new CrashContextListener);
}

}  // namespace testenv
