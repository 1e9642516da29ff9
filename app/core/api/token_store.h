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
//
// Each login has a number of its own (login()): a new login stored by save() and the
// end of one by clear() give the next number at once, when they are called. Writes of
// the login (save, saveRenewal, clear) run one after another in the order they were
// called, and a token read waits for the writes called before it: a read sees a whole
// login, never half of one, and tells which login it belongs to (accessTokenOfLogin).
// A renewal stores its tokens only for the login it was asked for (saveRenewal): one
// called after that login's clear or another save is dropped.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/api/token_backends.h"
#include "common/clock.h"
#include "common/futures.h"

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

// A token as read, with the login it belongs to.
struct LoginToken {
  std::optional<QString> token;
  quint64 login = 0;
};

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
  // The same, with the number of the login the token belongs to.
  QFuture<LoginToken> accessTokenOfLogin();
  QFuture<LoginToken> refreshTokenOfLogin();

  // The number of the current login (or of the logged-out time after one): it changes
  // when save() or clear() is called (a clear that shares a waiting one excepted),
  // never on a renewal.
  quint64 login() const { return login_; }

  std::optional<qint64> userId() const;
  // The stored uuid. One that breaks the scope-folder rule (AppPaths::isSafeScopeName)
  // is removed from the preferences with one log line and reads as absent.
  std::optional<QString> cachedUserUUID();
  std::optional<qint64> loginAt() const;
  std::optional<qint64> lastServerTime() const;
  bool pendingDeletion() const;
  bool initialized() const;

  // A new login: both tokens into the secret store, the legacy plain keys removed, the
  // user id stored, and the uuid when it is given, not empty and a scope-folder name.
  // The old tokens go first and the new ones come last, so that the tokens on disk
  // never sit beside another login's user id, even after a crash half-way.
  QFuture<void> save(const QString& accessToken, const QString& refreshToken, qint64 userId,
                     const QString& userUUID = {});
  // Whether the current login is the one a save() of these values stored, all its
  // writes done: renewals since keep it so; a later save or clear, or a save that
  // failed, does not. (Only a digest of the values is kept.)
  bool holdsSavedLogin(const QString& accessToken, const QString& refreshToken, qint64 userId,
                       const QString& userUUID = {}) const;
  // The renewed tokens of the login numbered `login` (the user id stays as stored).
  // Answers false, storing nothing, when a save or clear called before it has ended
  // that login.
  QFuture<bool> saveRenewal(const QString& accessToken, const QString& refreshToken, quint64 login);
  // Ends the stored login: both secrets deleted, then the legacy keys and the two flags
  // removed. Single-flight: a call while a clear waits or runs, with no new login
  // stored after it, shares that clear.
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
  QFuture<LoginToken> tokenFrom(const char* secureKey, const char* legacyKey);
  // Runs `write` in the login's lane, after every write called before it.
  QFuture<void> inLane(std::function<QFuture<void>()> write);

  SecretStore& secrets_;
  PreferenceStore& prefs_;
  const vorlenta::Clock& clock_;
  quint64 login_ = 1;    // the login as the last save or clear called made it
  quint64 applied_ = 1;  // the login as the writes that have started made it (reads see this one)
  quint64 savedLogin_ = 0;  // the login whose save() ended with all its writes done
  QByteArray savedDigest_;  // ... and the digest of the values it stored
  vorlenta::futures::SerialQueue lane_;
  // The clear that waits or runs and that a further clear may share; emptied when a
  // new login is stored after it and when it ends.
  std::shared_ptr<std::vector<std::function<void(std::exception_ptr)>>> clearWaiters_;
};

}  // namespace app::api
