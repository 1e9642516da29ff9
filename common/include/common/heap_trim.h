#pragma once
// Hands heap memory that was freed back to the system (glibc keeps freed pages of its
// arenas for reuse otherwise, so a process stays at its peak after a large, short-lived
// load). Runs on a thread of the global pool, never on the caller's; the future
// finishes when it is done. Does nothing where the C library offers no such call.

#include <QFuture>

namespace vorlenta::memory {

QFuture<void> releaseFreedHeap();

}  // namespace vorlenta::memory
