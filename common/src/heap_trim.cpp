/*
 * On glibc, asks the allocator from a pool thread to hand free memory back to the system;
 * elsewhere the returned future simply finishes.
 */
#include "common/heap_trim.h"

#include <QPromise>
#include <QThreadPool>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorlenta::memory {

QFuture<void> releaseFreedHeap() {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise] {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    promise->finish();
  });
  return done;
}

}  // namespace vorlenta::memory
