#pragma once
// The account the main engine starts with: the cached user uuid, or, for a login of
// an older version that never stored one, the uuid of the server's profile.

#include <QObject>
#include <QString>
#include <functional>

namespace app::api {
class ApiClient;
class TokenStore;
}  // namespace app::api

namespace app {

// How long the profile request may take before the run starts as a guest.
inline constexpr int kBootProfileTimeoutMs = 5000;

// Answers `done` once with the uuid to start with; empty means guest.
//  1. A non-empty cached uuid is answered at once (no server request).
//  2. Otherwise, when an access token exists, the server's profile is asked with a
//     time limit: a "user_uuid" that names a scope folder is stored and answered; an
//     answer without one (or with one that names no folder), an error or the time
//     limit gives a guest, each logged once (the time limit only while undecided).
// `context` owns the pending callbacks: destroying it drops `done`.
void resolveBootUuid(api::TokenStore& tokens, api::ApiClient& api, QObject* context,
                     std::function<void(const QString& uuid)> done, int timeoutMs = kBootProfileTimeoutMs);

}  // namespace app
