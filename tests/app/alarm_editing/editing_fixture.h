#pragma once
// The reminder DAO fixture for editor tests: saves started by an editor keep the DAO
// (and its database) alive until they end, so the fixture waits for them before its
// clock and database go away.

#include "app/alarm/alarm_test_support.h"

class EditingFixture : public alarm_test::DaoFixture {
 protected:
  void TearDown() override {
    testutil::waitUntil([&] { return dao.use_count() == 1; });
    alarm_test::DaoFixture::TearDown();
  }
};
