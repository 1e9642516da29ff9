#pragma once
// Opens the device-limit dialog for a login the server refused for the device limit:
// the trimmed e-mail and the password as typed, with the refusal's devices and limit.

#include <QString>

#include "app/core/account/auth_state.h"
#include "app/modules/account/account_env.h"

class QWidget;

namespace app::account_screens {

void openDeviceLimit(QWidget* context, const Env& env, const QString& account, const QString& password,
                     const account::LoginFail& fail);

}  // namespace app::account_screens
