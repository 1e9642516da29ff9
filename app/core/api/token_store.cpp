/*
 * Keeps the login's tokens in the secret store and its plain facts in the preferences, and numbers
 * each login so that late writes can be told apart. save(), saveRenewal() and clear() run as step
 * sequences in one lane, in the order of their calls, and token reads queue behind them when the
 * lane is busy. login_ moves on when a save or a new clear is called, applied_ only when its turn
 * in the lane comes. The other getters and small writers go straight to the preferences.
 */
#include "app/core/api/token_store.h"

#include <QCryptographicHash>
#include <QFuture>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "common/futures.h"

namespace app::api {

using namespace vorlenta::futures;
namespace k = token_keys;

namespace {

// A preferences write as a step: its result (false = not on disk) is not an error.
Step prefWrite(std::function<QFuture<bool>()> make) { return awaitStep<bool>(std::move(make)); }
Step secretWrite(std::function<QFuture<void>()> make) { return awaitStep<void>(std::move(make)); }

// The lane of the login's writes (and of the token reads that wait for them).
constexpr const char* kLoginLane = "login";

// The uuid names the account's scope folder; one that cannot is never stored.
bool acceptableUuid(const QString& uuid) {
  if (AppPaths::isSafeScopeName(uuid)) return true;
  app::dlog(QStringLiteral("[token] user_uuid 不是合法的目录名 → 不保存"));
  return false;
}

// What tells one saved login from another, without keeping its secrets.
QByteArray loginDigest(const QString& accessToken, const QString& refreshToken, qint64 userId,
                       const QString& userUUID) {
  // Each part is preceded by its length, so that moving a character from one part to the next
  // changes the input: "ab" and "c" give 2:ab1:c, while "a" and "bc" give 1:a2:bc.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QString& part : {accessToken, refreshToken, QString::number(userId), userUUID}) {
    const QByteArray bytes = part.toUtf8();
    hash.addData(QByteArray::number(bytes.size()) + ':');
    hash.addData(bytes);
  }
  return hash.result();
}

}  // namespace

// The store keeps references to its backends, and its queued steps hold a plain pointer to the
// store, so all of them must outlive the operations under way.
TokenStore::TokenStore(SecretStore& secrets, PreferenceStore& prefs, const vorlenta::Clock& clock)
    : secrets_(secrets), prefs_(prefs), clock_(clock) {}

QFuture<void> TokenStore::inLane(std::function<QFuture<void>()> write) {
  return lane_.enqueue(QString::fromLatin1(kLoginLane), std::move(write));
}

// Reads the secure copy and falls back to the plain one in the preferences. Two promises are used:
// `p` carries the token to the caller, while `read` only tells the lane that the next write may
// begin.
QFuture<LoginToken> TokenStore::tokenFrom(const char* secureKey, const char* legacyKey) {
  auto p = makePromise<LoginToken>();
  auto readNow = [this, p, secureKey, legacyKey]() -> QFuture<void> {
    // The login number and the plain copy are taken before the asynchronous read starts, so they
    // belong to the login that was in force at that moment.
    const quint64 login = applied_;
    const std::optional<QString> legacy = prefs_.getString(QString::fromLatin1(legacyKey));
    auto read = makePromise<void>();
    whenDone(secrets_.read(QString::fromLatin1(secureKey)),
             [p, legacy, login, read](QFuture<std::optional<QString>> done) {
               std::optional<QString> secure;
               try {
                 secure = takeResult(done);
               } catch (...) {
                 secure.reset();  // an unreadable secret counts as absent
               }
               // An empty secure secret counts as absent. When there is no plain copy either, the
               // token is nullopt, still with its login number.
               resolve(p, LoginToken{secure && !secure->isEmpty() ? secure : legacy, login});
               resolve(read);
             });
    return read->future();
  };
  // Behind the writes called before it, so that it sees their login whole.
  if (lane_.busy(QString::fromLatin1(kLoginLane))) {
    inLane(readNow);
  } else {
    readNow();
  }
  return p->future();
}

namespace {
// Drops the login number for callers that only want the token; a failure is passed on unchanged.
QFuture<std::optional<QString>> tokenOnly(QFuture<LoginToken> f) {
  auto p = makePromise<std::optional<QString>>();
  whenDone(f, [p](QFuture<LoginToken> done) {
    try {
      resolve(p, takeResult(done).token);
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
  return p->future();
}
}  // namespace

QFuture<LoginToken> TokenStore::accessTokenOfLogin() { return tokenFrom(k::kSecureAccess, k::kLegacyAccess); }
QFuture<LoginToken> TokenStore::refreshTokenOfLogin() { return tokenFrom(k::kSecureRefresh, k::kLegacyRefresh); }
QFuture<std::optional<QString>> TokenStore::accessToken() { return tokenOnly(accessTokenOfLogin()); }
QFuture<std::optional<QString>> TokenStore::refreshToken() { return tokenOnly(refreshTokenOfLogin()); }

// Being logged in means that an access token can be read. A read that fails answers false, so the
// future carries no error.
QFuture<bool> TokenStore::isLoggedIn() {
  auto p = makePromise<bool>();
  whenDone(accessToken(), [p](QFuture<std::optional<QString>> done) {
    bool in = false;
    try {
      in = takeResult(done).has_value();
    } catch (...) {
    }
    resolve(p, in);
  });
  return p->future();
}

std::optional<qint64> TokenStore::userId() const { return prefs_.getInt(QString::fromLatin1(k::kUserId)); }
std::optional<QString> TokenStore::cachedUserUUID() {
  auto uuid = prefs_.getString(QString::fromLatin1(k::kUserUuid));
  // A missing or empty value is returned as it is; only a non-empty one that cannot name a folder
  // is removed.
  if (!uuid || uuid->isEmpty() || AppPaths::isSafeScopeName(*uuid)) return uuid;
  // Stored by an older version without the check: it names no folder, so it is gone.
  app::dlog(QStringLiteral("[token] 已存的 user_uuid 不是合法的目录名 → 丢弃"));
  (void)prefs_.remove(QString::fromLatin1(k::kUserUuid));
  return std::nullopt;
}
std::optional<qint64> TokenStore::loginAt() const { return prefs_.getInt(QString::fromLatin1(k::kLoginAt)); }
std::optional<qint64> TokenStore::lastServerTime() const {
  return prefs_.getInt(QString::fromLatin1(k::kLastServerTime));
}
// A flag that was not stored, or is stored as another kind, reads as false.
bool TokenStore::pendingDeletion() const {
  return prefs_.getBool(QString::fromLatin1(k::kPendingDeletion)).value_or(false);
}
bool TokenStore::initialized() const { return prefs_.getBool(QString::fromLatin1(k::kInitialized)).value_or(false); }

// Old tokens go first and the new ones are written after the user id, so a sequence cut off in
// between does not leave the previous login's token beside the new user's id.
QFuture<void> TokenStore::save(const QString& accessToken, const QString& refreshToken, qint64 userId,
                               const QString& userUUID) {
  const quint64 mine = ++login_;
  clearWaiters_.reset();  // a clear called from now on ends this login, not the one before
  return inLane([this, mine, accessToken, refreshToken, userId, userUUID] {
    // Moves on only here, in the lane. If login 1 is in force and a save makes login_ 2, a renewal
    // for login 1 queued earlier still matches and is then replaced by this save, while one queued
    // later finds 2 and writes nothing.
    applied_ = mine;
    std::vector<Step> steps;
    steps.push_back(secretWrite([this] { return secrets_.remove(QString::fromLatin1(k::kSecureAccess)); }));
    steps.push_back(secretWrite([this] { return secrets_.remove(QString::fromLatin1(k::kSecureRefresh)); }));
    steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyAccess)); }));
    steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyRefresh)); }));
    steps.push_back(prefWrite([this, userId] { return prefs_.setInt(QString::fromLatin1(k::kUserId), userId); }));
    if (!userUUID.isEmpty() && acceptableUuid(userUUID)) {
      steps.push_back(
          prefWrite([this, userUUID] { return prefs_.setString(QString::fromLatin1(k::kUserUuid), userUUID); }));
    }
    steps.push_back(secretWrite([this, accessToken] { return secrets_.write(QString::fromLatin1(k::kSecureAccess), accessToken); }));
    steps.push_back(secretWrite([this, refreshToken] { return secrets_.write(QString::fromLatin1(k::kSecureRefresh), refreshToken); }));
    // The record is made in the last step, so holdsSavedLogin() does not answer true while this
    // save's writes are still under way.
    steps.push_back([this, mine, digest = loginDigest(accessToken, refreshToken, userId, userUUID)](Next next) {
      savedLogin_ = mine;
      savedDigest_ = digest;
      next(nullptr);
    });
    return runSteps(std::move(steps));
  });
}

bool TokenStore::holdsSavedLogin(const QString& accessToken, const QString& refreshToken, qint64 userId,
                                 const QString& userUUID) const {
  // Compared with login_ rather than applied_, so the answer turns false as soon as another save
  // or a new clear is called, before its writes run.
  return savedLogin_ == login_ && savedDigest_ == loginDigest(accessToken, refreshToken, userId, userUUID);
}

// Stores renewed tokens only if the login they were fetched for is still in force, and answers
// whether it was. `login` is the number that came with the token read. The new secure copies are
// written before the plain ones are removed, so the fallback of the token reads stays in place
// until then.
QFuture<bool> TokenStore::saveRenewal(const QString& accessToken, const QString& refreshToken, quint64 login) {
  auto stored = std::make_shared<bool>(false);
  auto p = makePromise<bool>();
  whenDone(inLane([this, accessToken, refreshToken, login, stored] {
             // Tested inside the lane, after earlier writes have had their turn. A renewal for
             // login 3 that runs after a clear made applied_ 4 leaves the stores alone and the
             // answer is false.
             if (login != applied_) return QtFuture::makeReadyFuture();  // that login has ended
             *stored = true;
             std::vector<Step> steps;
             steps.push_back(secretWrite([this, accessToken] { return secrets_.write(QString::fromLatin1(k::kSecureAccess), accessToken); }));
             steps.push_back(secretWrite([this, refreshToken] { return secrets_.write(QString::fromLatin1(k::kSecureRefresh), refreshToken); }));
             steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyAccess)); }));
             steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyRefresh)); }));
             return runSteps(std::move(steps));
           }),
           [p, stored](QFuture<void> done) {
             try {
               takeResult(done);
               // The flag was set before the writes began, so it is reported only once they have
               // succeeded; a failed write rejects instead.
               resolve(p, *stored);
             } catch (...) {
               reject(p, std::current_exception());
             }
           });
  return p->future();
}

// Calls that come while a clear is pending join it and get its outcome, instead of queueing
// another one. A save() in between empties the slot, so a clear called after it starts its own
// run.
QFuture<void> TokenStore::clear() {
  auto p = makePromise<void>();
  auto waiter = [p](std::exception_ptr e) {
    if (e) {
      reject(p, e);
    } else {
      resolve(p);
    }
  };
  if (clearWaiters_) {
    clearWaiters_->push_back(std::move(waiter));
    return p->future();
  }
  // A clear that is shared ends the same login: only a new one moves the number on.
  const quint64 mine = ++login_;
  // The list is shared with the completion below, which can therefore still answer its waiters
  // after save() has let go of the slot.
  auto waiters = std::make_shared<std::vector<std::function<void(std::exception_ptr)>>>();
  waiters->push_back(std::move(waiter));
  clearWaiters_ = waiters;
  whenDone(inLane([this, mine] {
             applied_ = mine;
             std::vector<Step> steps;
             steps.push_back(secretWrite([this] { return secrets_.remove(QString::fromLatin1(k::kSecureAccess)); }));
             steps.push_back(secretWrite([this] { return secrets_.remove(QString::fromLatin1(k::kSecureRefresh)); }));
             // The user id, uuid, login time and last server time are not in this list and outlast
             // a logout.
             for (const char* key : {k::kLegacyAccess, k::kLegacyRefresh, k::kPendingDeletion, k::kInitialized}) {
               steps.push_back(prefWrite([this, key] { return prefs_.remove(QString::fromLatin1(key)); }));
             }
             return runSteps(std::move(steps));
           }),
           [this, waiters](QFuture<void> done) {
             std::exception_ptr error;
             try {
               takeResult(done);
             } catch (...) {
               error = std::current_exception();
             }
             // Empty the slot before anyone hears of the outcome, so that a caller reacting
             // to it starts a fresh clear.
             if (clearWaiters_ == waiters) clearWaiters_.reset();
             auto list = std::move(*waiters);
             waiters->clear();
             for (auto& w : list) w(error);
           });
  return p->future();
}

QFuture<void> TokenStore::saveServerTime(qint64 seconds) {
  const auto stored = lastServerTime();
  // The stored time only moves forward: an equal or older value is ignored and counts as done.
  if (stored && *stored >= seconds) return QtFuture::makeReadyFuture();
  return runSteps({prefWrite([this, seconds] { return prefs_.setInt(QString::fromLatin1(k::kLastServerTime), seconds); })});
}

QFuture<void> TokenStore::saveLoginAt(qint64 seconds) {
  return runSteps({prefWrite([this, seconds] { return prefs_.setInt(QString::fromLatin1(k::kLoginAt), seconds); })});
}

QFuture<void> TokenStore::savePendingDeletion(bool value) {
  return runSteps({prefWrite([this, value] { return prefs_.setBool(QString::fromLatin1(k::kPendingDeletion), value); })});
}

QFuture<void> TokenStore::saveInitialized(bool value) {
  return runSteps({prefWrite([this, value] { return prefs_.setBool(QString::fromLatin1(k::kInitialized), value); })});
}

// Fills in the uuid outside a save. An empty or unusable one is skipped, and a failed write is
// only logged, so the future completes without an error in each of these cases.
QFuture<void> TokenStore::setUserUUID(const QString& uuid) {
  if (uuid.isEmpty() || !acceptableUuid(uuid)) return QtFuture::makeReadyFuture();
  auto p = makePromise<void>();
  whenDone(runSteps({prefWrite([this, uuid] { return prefs_.setString(QString::fromLatin1(k::kUserUuid), uuid); })}),
           [p](QFuture<void> done) {
             try {
               takeResult(done);
             } catch (...) {
               app::dlog(QStringLiteral("[token] 补写 user_uuid 失败（不阻断）: ") + errorText(std::current_exception()));
             }
             resolve(p);
           });
  return p->future();
}

// Gives the later of the local clock and the last server time less the slack, so a computer clock
// set back cannot pull the time far behind what the server has shown. With a slack of 300, say,
// and a server time of 10000, a clock at 9000 gives 9700 and a clock at 9900 stays 9900.
qint64 TokenStore::effNowFor(qint64 nowSeconds, std::optional<qint64> lastServerTime) {
  if (lastServerTime) {
    const qint64 candidate = *lastServerTime - kServerTimeSlackSeconds;
    if (candidate >= nowSeconds) return candidate;
  }
  return nowSeconds;
}

qint64 TokenStore::effNow() const { return effNowFor(clock_.nowSeconds(), lastServerTime()); }

bool TokenStore::loginWindowPassed(qint64 effNow, std::optional<qint64> loginAt) {
  // An unknown login time counts as still inside the window. The comparison below is strict, so an
  // age of exactly the window has not passed either.
  if (!loginAt) return false;
  return effNow - *loginAt > kLoginWindowSeconds;
}

// Moves tokens from the preferences to the secret store: reads both secure copies, writes those
// that are missing, then removes the plain ones. Failures are logged and the future still
// completes normally, so a caller cannot tell them from success.
QFuture<void> TokenStore::migrateLegacyTokens() {
  auto p = makePromise<void>();
  auto fail = [p](std::exception_ptr e) {
    app::dlog(QStringLiteral("[token] 迁移失败（不阻断）: ") + errorText(e));
    resolve(p);
  };
  try {
    const std::optional<QString> legacyAccess = prefs_.getString(QString::fromLatin1(k::kLegacyAccess));
    const std::optional<QString> legacyRefresh = prefs_.getString(QString::fromLatin1(k::kLegacyRefresh));
    // With nothing to move, the secret store is not touched.
    if (!legacyAccess && !legacyRefresh) {
      resolve(p);
      return p->future();
    }
    // The reads fill these holders only when their steps run, after the whole list has been built;
    // the later steps therefore get the pointer and not a value.
    auto secureAccess = std::make_shared<std::optional<QString>>();
    auto secureRefresh = std::make_shared<std::optional<QString>>();
    auto readInto = [this](const char* key, std::shared_ptr<std::optional<QString>> out) -> Step {
      return [this, key, out](Next next) {
        whenDone(secrets_.read(QString::fromLatin1(key)), [out, next](QFuture<std::optional<QString>> done) {
          try {
            *out = takeResult(done);
            next(nullptr);
          } catch (...) {
            next(std::current_exception());
          }
        });
      };
    };
    auto moveIfMissing = [this](const char* key, std::shared_ptr<std::optional<QString>> secure,
                                std::optional<QString> legacy) -> Step {
      return [this, key, secure, legacy](Next next) {
        // A secure token that is already there wins over the plain one, and an empty one counts as
        // missing, the same rule as in tokenFrom().
        if ((!*secure || (*secure)->isEmpty()) && legacy && !legacy->isEmpty()) {
          awaitStep<void>([this, key, legacy] { return secrets_.write(QString::fromLatin1(key), *legacy); })(next);
        } else {
          next(nullptr);
        }
      };
    };
    std::vector<Step> steps;
    steps.push_back(readInto(k::kSecureAccess, secureAccess));
    steps.push_back(readInto(k::kSecureRefresh, secureRefresh));
    steps.push_back(moveIfMissing(k::kSecureAccess, secureAccess, legacyAccess));
    steps.push_back(moveIfMissing(k::kSecureRefresh, secureRefresh, legacyRefresh));
    // Removal comes after the secure writes; the other way round, an interruption between the two
    // would lose the only copy.
    steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyAccess)); }));
    steps.push_back(prefWrite([this] { return prefs_.remove(QString::fromLatin1(k::kLegacyRefresh)); }));
    whenDone(runSteps(std::move(steps)), [p, fail](QFuture<void> done) {
      try {
        takeResult(done);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      app::dlog(QStringLiteral("[token] 明文 token 已迁移到安全存储并清除 ✓"));
      resolve(p);
    });
  } catch (...) {
    // Catches what is thrown while the steps are being set up; errors from the steps themselves
    // arrive in the completion above.
    fail(std::current_exception());
  }
  return p->future();
}

}  // namespace app::api
