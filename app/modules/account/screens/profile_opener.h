#pragma once
// Opening the account dialogs from elsewhere: the profile dialog, and the entry of the
// title bar's profile button (the profile dialog while logged in, the login dialog
// otherwise; the login state is read once).

#include <QFuture>
#include <optional>

#include "app/modules/account/account_env.h"

class QWidget;

namespace app::account_screens {

QFuture<std::optional<bool>> openProfile(QWidget* context, const Env& env);
QFuture<std::optional<bool>> showAccountDialog(QWidget* context, const Env& env);

}  // namespace app::account_screens
