#pragma once
// Bounds on what the server's API may send, shared by the app's API client and the
// updater (which reads the public configuration on its own).

#include <cstdint>

namespace vorlenta::net {

// The longest answer of one JSON exchange; a longer one is refused as soon as its
// declared length or the bytes received pass it.
inline constexpr std::int64_t kMaxApiAnswerBytes = 32 * 1024 * 1024;

}  // namespace vorlenta::net
