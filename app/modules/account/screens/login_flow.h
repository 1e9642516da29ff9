#pragma once
// The end of every accepted login or registration: the move into the account (the
// login stored, the scope switched, the guest's data moved), then the login completed
// in the auth controller. A failure of the move passes on and completes nothing, so no
// half login remains.

#include <QFuture>

#include "app/core/api/auth_result.h"
#include "app/modules/account/account_env.h"

namespace app::account_screens {

QFuture<void> completeLogin(const Env& env, const api::AuthResult& result);

// A sync cycle started without waiting (the sync service's own single-flight rule
// applies).
void startBackgroundSync(const Env& env);

}  // namespace app::account_screens
