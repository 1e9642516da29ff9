#pragma once
// TokenStore: the facts of the current login between runs.
//
// The two tokens are secrets and live in the secret store ("access_token",
// "refresh_token"); the user id and uuid, the login time, the last server time and the
// two account flags live in the preferences. Nothing is cached here: every read goes to
// the stores. Reads of preferences are synchronous (the preferences answer from memory);
// everything that touches the secret store, and every write, answers with a future.
//
// The effective now, max(local now, last server time − 600), bounds a login to 30 days
// even when the local clock is turned back.

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/api/token_backends.h"
#include "common/clock.h"

namespace app::api {

namespace token_keys {
inline constexpr const char* kSecureAccess = "access_token";
inline constexpr const char* kSecureRefresh = "refresh_token";
inline constexpr const char* kLegacyAccess = "vorlenta_access_token";
inline constexpr const char* kLegacyRefresh = "vorlenta_refresh_token";
inline constexpr const char* kUserId = "vorlenta_user_id";
inline constexpr const char* kUserUuid = "vorlenta_user_uuid";
inline constexpr const char* kLoginAt = "vorlenta_login_at";
inline constexpr const char* kLastServerTime = "vorlenta_last_server_time";
inline constexpr const char* kPendingDeletion = "vorlenta_pending_deletion";
inline constexpr const char* kInitialized = "vorlenta_initialized";
}  // namespace token_keys

class TokenStore {
 public:
  // A login stays valid while effNow − loginAt <= this many seconds (30 days).
  static constexpr qint64 kLoginWindowSeconds = 2'592'000;
  // A local clock that lags the last server time by more than this is overruled.
  static constexpr qint64 kServerTimeSlackSeconds = 600;

  TokenStore(SecretStore& secrets, PreferenceStore& prefs, const vorlenta::Clock& clock);

  // The secure token when present and not empty, else the legacy plain preference text.
  QFuture<std::optional<QString>> accessToken();
  QFuture<std::optional<QString>> refreshToken();
  QFuture<bool> isLoggedIn();

  std::optional<qint64> userId() const;
  // The stored uuid. One that breaks the scope-folder rule (AppPaths::isSafeScopeName)
  // is removed from the preferences with one log line and reads as absent.
  std::optional<QString> cachedUserUUID();
  std::optional<qint64> loginAt() const;
  std::optional<qint64> lastServerTime() const;
  bool pendingDeletion() const;
  bool initialized() const;

  // Both tokens into the secret store, the legacy plain keys removed, the user id
  // stored, and the uuid when it is given, not empty and a scope-folder name.
  QFuture<void> save(const QString& accessToken, const QString& refreshToken, qint64 userId,
                     const QString& userUUID = {});
  // Ends the stored login: both secrets deleted, then the legacy keys and the two flags
  // removed. Single-flight: an overlapping call shares the clear that is running.
  QFuture<void> clear();

  // Keeps the largest server time ever given.
  QFuture<void> saveServerTime(qint64 seconds);
  QFuture<void> saveLoginAt(qint64 seconds);
  QFuture<void> savePendingDeletion(bool value);
  QFuture<void> saveInitialized(bool value);
  // Stores a non-empty uuid that is a scope-folder name (another one is logged and
  // dropped); a failing write is logged, never passed on.
  QFuture<void> setUserUUID(const QString& uuid);

  // max(now, lastServerTime − 600), whole seconds since the epoch.
  qint64 effNow() const;
  static qint64 effNowFor(qint64 nowSeconds, std::optional<qint64> lastServerTime);
  // Whether a login made at `loginAt` has passed its 30-day window at `effNow`
  // (no stored login time: never).
  static bool loginWindowPassed(qint64 effNow, std::optional<qint64> loginAt);
  bool loginExpired() const { return loginWindowPassed(effNow(), loginAt()); }

  // Moves plain-text tokens of older versions into the secret store and removes them
  // from the preferences. Never fails; problems are logged.
  QFuture<void> migrateLegacyTokens();

 private:
  QFuture<std::optional<QString>> tokenFrom(const char* secureKey, const char* legacyKey);

  SecretStore& secrets_;
  PreferenceStore& prefs_;
  const vorlenta::Clock& clock_;
  bool clearRunning_ = false;
  std::vector<std::function<void(std::exception_ptr)>> clearWaiters_;
};

}  // namespace app::api
