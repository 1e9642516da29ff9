#pragma once
// Runs what the quit sequence runs before it closes the database: the open editors'
// pending saves (PendingSaves::flushAll). `atClose` is called the moment the flush
// ends, where the quit closes the database; a read queued there sees exactly what the
// close leaves (the database closes after the jobs already queued).

#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"
#include "support/qt_test_util.h"

#include <functional>
#include <memory>

namespace testutil {

// Answers the value `atClose` gave. The flush's own limit is generous: a slow machine
// must not turn a late save into a lost one here.
template <class T>
T atQuitClose(std::function<QFuture<T>()> atClose, int limitMs = 10000) {
  auto read = std::make_shared<QFuture<T>>();
  auto ended = std::make_shared<bool>(false);
  vorlenta::futures::whenDone(app::PendingSaves::flushAll(limitMs), [read, ended, atClose](QFuture<void>) {
    *read = atClose();
    *ended = true;
  });
  EXPECT_TRUE(waitUntil([ended] { return *ended; }, limitMs + 20000));
  return await(*read);
}

}  // namespace testutil
