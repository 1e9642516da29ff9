/*
 * Chains the move into the account and the controller's finalizeLogin into one future, which fails
 * with the first error of either.
 */
#include "app/modules/account/screens/login_flow.h"

#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "common/futures.h"

namespace app::account_screens {

namespace futures = vorlenta::futures;

QFuture<void> completeLogin(const Env& env, const api::AuthResult& result) {
  auto p = futures::makePromise<void>();
  QFuture<bool> moved;
  // A hook that throws before it returns a future ends in the same failed future.
  try {
    moved = env->moveIntoAccount ? env->moveIntoAccount(result) : futures::readyFuture(false);
  } catch (...) {
    futures::reject(p, std::current_exception());
    return p->future();
  }
  futures::whenDone(moved, [env, result, p](QFuture<bool> done) {
    try {
      // Called only for its exception: a move that yields false still goes on to finalizeLogin.
      futures::takeResult(done);
      if (!env->auth) throw std::runtime_error("no auth controller");
      futures::forward(env->auth->finalizeLogin(result), p);
    } catch (...) {
      futures::reject(p, std::current_exception());
    }
  });
  return p->future();
}

void startBackgroundSync(const Env& env) {
  if (env->syncInBackground) env->syncInBackground();
}

}  // namespace app::account_screens
