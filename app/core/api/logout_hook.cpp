/*
 * Holds one process-wide callback in a function-local static; running it works on a copy and turns
 * an exception of any type into a log line.
 */
#include "app/core/api/logout_hook.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"

namespace app::api {
namespace {

LogoutHook& hook() {
  static LogoutHook h;
  return h;
}

}  // namespace

void setLogoutHook(LogoutHook h) { hook() = std::move(h); }

void runLogoutHook() {
  const LogoutHook h = hook();  // the hook may replace itself
  if (!h) return;
  try {
    h();
  } catch (...) {
    dlog(QStringLiteral("[auth] onLogout 失败（忽略）: ") + describeCurrentException());
  }
}

}  // namespace app::api
