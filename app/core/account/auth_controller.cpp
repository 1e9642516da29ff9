#include "app/core/account/auth_controller.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/core/account/usage_reporter.h"
#include "app/core/api/logout_hook.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"

namespace app::account {

using namespace vorlenta::futures;

namespace {

// A finished attempt's outcome: the result, or the failure as a LoginFail.
LoginAttempt attemptOf(QFuture<api::AuthResult> done) {
  LoginAttempt out;
  try {
    out.result = takeResult(done);
  } catch (const api::ApiException& e) {
    out.fail = LoginFail{e.error, e.devices, e.deviceLimit, e.retryAfter, e.code};
  } catch (...) {
    out.fail = LoginFail{errorText(std::current_exception()), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  }
  return out;
}

// Runs `fn` once the open editors have saved what is pending (bounded), while `self`
// lives: a logout closes the account's database. At once when nothing is pending.
template <class F>
void afterPendingSaves(QPointer<AuthController> self, F fn) {
  QFuture<void> flushed = PendingSaves::flushAll(PendingSaves::kAccountChangeLimitMs);
  if (flushed.isFinished()) {
    fn();
    return;
  }
  whenDone(flushed, [self, fn = std::move(fn)](QFuture<void>) mutable {
    if (self) fn();
  });
}

// Runs `fn` once `f` has finished, on the GUI thread, while `self` lives.
template <class T, class F>
void after(QFuture<T> f, QPointer<AuthController> self, F fn) {
  whenDone(f, [self, fn = std::move(fn)](QFuture<T> done) mutable {
    if (self) fn(done);
  });
}

}  // namespace

AuthController::AuthController(api::ApiClient& client, api::TokenStore& tokens, UsageReporter* usage,
                               AuthControllerOptions options, QObject* parent)
    : QObject(parent), client_(client), tokens_(tokens), usage_(usage), options_(options) {
  QPointer<AuthController> self(this);
  client_.setOnSessionInvalid([self] {
    if (self) (void)self->forceLogout();
  });
  publish(AuthState{});
}

AuthController::~AuthController() = default;

UsageReporter* AuthController::usage() const { return usage_; }

void AuthController::publish(const AuthState& s) {
  state_ = s;
  emit stateChanged(state_);
}

QFuture<void> AuthController::init() {
  auto p = makePromise<void>();
  QPointer<AuthController> self(this);
  after(tokens_.isLoggedIn(), self, [this, self, p](QFuture<bool> done) {
    bool loggedIn = false;
    try {
      loggedIn = takeResult(done);
    } catch (...) {
    }
    const bool pending = tokens_.pendingDeletion();
    const bool initialized = tokens_.initialized();
    const bool hadLogin = tokens_.userId().has_value();
    if (!loggedIn) {
      publish(AuthState{false, pending, initialized, hadLogin});
      resolve(p);
      return;
    }
    if (tokens_.loginExpired()) {
      dlog(QStringLiteral("[account] 登录已超过 30 天 → 强制退出"));
      after(forceLogout(), self, [this, p, pending, initialized, hadLogin](QFuture<void>) {
        publish(AuthState{false, pending, initialized, hadLogin});
        resolve(p);
      });
      return;
    }
    after(verifySession(), self, [this, self, p, initialized, hadLogin](QFuture<void>) {
      after(tokens_.isLoggedIn(), self, [this, p, initialized, hadLogin](QFuture<bool> again) {
        bool stillIn = false;
        try {
          stillIn = takeResult(again);
        } catch (...) {
        }
        publish(AuthState{stillIn, tokens_.pendingDeletion(), initialized, hadLogin});
        resolve(p);
      });
    });
  });
  return p->future();
}

QFuture<void> AuthController::verifySession() {
  auto p = makePromise<void>();
  auto settled = std::make_shared<bool>(false);
  QPointer<AuthController> self(this);
  // The time limit: the user stays logged in when the server does not answer in time.
  QTimer::singleShot(options_.sessionCheckTimeoutMs, this, [p, settled] {
    if (*settled) return;
    *settled = true;
    dlog(QStringLiteral("[account] 会话校验超时 → 保持登录"));
    resolve(p);
  });
  const quint64 login = tokens_.login();
  after(client_.profile(), self, [this, self, p, settled, login](QFuture<api::Json> done) {
    if (*settled) return;
    // The answer belongs to the login it checked; one that has ended meanwhile (and
    // maybe another that followed) is not this answer's to judge.
    if (tokens_.login() != login) {
      *settled = true;
      dlog(QStringLiteral("[account] 会话校验结果到达时该登录已结束 → 忽略"));
      resolve(p);
      return;
    }
    try {
      takeResult(done);
    } catch (const api::ApiException& e) {
      if (e.status == 401 || e.status == 403) {
        *settled = true;
        dlog(QStringLiteral("[account] 会话已失效（") + QString::number(e.status) + QStringLiteral("）→ 强制退出"));
        after(forceLogout(), self, [p](QFuture<void>) { resolve(p); });
        return;
      }
      dlog(QStringLiteral("[account] 会话校验失败（保持登录）: ") + e.toString());
    } catch (...) {
      dlog(QStringLiteral("[account] 会话校验失败（保持登录）: ") + errorText(std::current_exception()));
    }
    *settled = true;
    resolve(p);
  });
  return p->future();
}

QFuture<LoginAttempt> AuthController::loginAttempt(const QString& account, const QString& password) {
  auto p = makePromise<LoginAttempt>();
  whenDone(client_.login(account, password), [p](QFuture<api::AuthResult> done) { resolve(p, attemptOf(done)); });
  return p->future();
}

QFuture<LoginAttempt> AuthController::registerAttempt(const QString& email, const QString& password,
                                                      const QString& code) {
  auto p = makePromise<LoginAttempt>();
  whenDone(client_.registerAccount(email, password, code),
           [p](QFuture<api::AuthResult> done) { resolve(p, attemptOf(done)); });
  return p->future();
}

QFuture<void> AuthController::finalizeLogin(const api::AuthResult& result) {
  QPointer<AuthController> self(this);
  api::TokenStore* tokens = &tokens_;
  return runSteps({
      awaitStep<void>([self, tokens, result]() -> QFuture<void> {
        if (!self) throw std::runtime_error("auth controller gone");
        // The guest data move stores the login before it fetches the account's key. A
        // second save would start another login, and what the first one began since (a
        // renewal, a sync cycle) would end as belonging to a login that has gone.
        if (tokens->holdsSavedLogin(result.accessToken, result.refreshToken, result.userId, result.userUuid))
          return QtFuture::makeReadyFuture();
        return self->client_.persistAuth(result);
      }),
      [self, result](Next next) {
        if (self) self->publish(AuthState{true, result.pendingDeletion, result.initialized, true});
        next(nullptr);
      },
      awaitStep<void>([tokens, result] { return tokens->savePendingDeletion(result.pendingDeletion); }),
      awaitStep<void>([tokens, result] { return tokens->saveInitialized(result.initialized); }),
      awaitStep<void>([tokens] { return tokens->saveLoginAt(tokens->effNow()); }),
      [self, result](Next next) {
        if (self) {
          self->client_.resetSessionInvalid();
          if (UsageReporter* u = self->usage())
            (void)u->report(result.userId == 0 ? QStringLiteral("auth") : QStringLiteral("login"));
        }
        dlog(QStringLiteral("[account] 登录完成 ✓"));
        next(nullptr);
      },
  });
}

void AuthController::afterLogoutCleared() {
  api::runLogoutHook();
  emit loggedOut();
}

QFuture<void> AuthController::logout() {
  auto p = makePromise<void>();
  QPointer<AuthController> self(this);
  afterPendingSaves(self, [this, self, p] {
    after(client_.logout(), self, [this, self, p](QFuture<void> done) {
      try {
        takeResult(done);
      } catch (...) {
        dlog(QStringLiteral("[account] 退出登录：清除凭据失败（继续）: ") + errorText(std::current_exception()));
      }
      afterLogoutCleared();
      publish(AuthState{false, false, state_.initialized, state_.hadLogin});
      after(tokens_.savePendingDeletion(false), self, [p](QFuture<void>) { resolve(p); });
      dlog(QStringLiteral("[account] 已退出登录 ✓"));
    });
  });
  return p->future();
}

QFuture<void> AuthController::forceLogout() {
  if (state_.pendingDeletion) {
    dlog(QStringLiteral("[account] 账号注销冷静期 → 不强制退出"));
    return QtFuture::makeReadyFuture();
  }
  auto p = makePromise<void>();
  QPointer<AuthController> self(this);
  const quint64 login = tokens_.login();
  afterPendingSaves(self, [this, self, p, login] {
    // The login this was meant to end has ended while the saves ran: the login that
    // followed (if any) is not ended for it.
    if (tokens_.login() != login) {
      dlog(QStringLiteral("[account] 强制退出：该登录已结束 → 不再执行"));
      resolve(p);
      return;
    }
    after(tokens_.clear(), self, [this, p](QFuture<void> done) {
      try {
        takeResult(done);
      } catch (...) {
        dlog(QStringLiteral("[account] 强制退出：清除凭据失败（继续）: ") + errorText(std::current_exception()));
      }
      api::runLogoutHook();
      client_.resetSessionInvalid();
      emit loggedOut();
      publish(AuthState{false, false, state_.initialized, true});
      dlog(QStringLiteral("[account] 已强制退出 ✓"));
      resolve(p);
    });
  });
  return p->future();
}

QFuture<void> AuthController::checkAndForceLogoutIfExpired() {
  if (state_.loggedIn && tokens_.loginExpired()) return forceLogout();
  return QtFuture::makeReadyFuture();
}

QFuture<void> AuthController::cancelDelete() {
  QPointer<AuthController> self(this);
  api::TokenStore* tokens = &tokens_;
  return runSteps({
      awaitStep<void>([self]() -> QFuture<void> {
        if (!self) throw std::runtime_error("auth controller gone");
        return self->client_.cancelDelete();
      }),
      [self](Next next) {
        if (self) {
          AuthState s = self->state_;
          s.pendingDeletion = false;
          self->publish(s);
          // A forced logout refused during the cooling-off period left the latch set;
          // later dead sessions must be acted on again.
          self->client_.resetSessionInvalid();
        }
        next(nullptr);
      },
      awaitStep<void>([tokens] { return tokens->savePendingDeletion(false); }),
  });
}

}  // namespace app::account
