#pragma once
// The texts the account screens show: the table that turns the API server's English
// error texts into the user's messages, the messages of a failed login and of a failed
// account action, the short raw text of an error, the e-mail check, the text form of a
// time and the display names of device platforms. Pure functions; none of them fails.

#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "app/core/account/auth_state.h"

namespace app::account_form {

// The server's error text as the user's message. A text the table does not hold
// prints "loc unmapped: <text>" and is returned as it is when it holds a Chinese
// character, else "操作失败".
QString loc(const QString& serverError);

// The message of a refused login or registration ("尝试次数过多，请N分钟后再试" for
// too many attempts, else loc of the error).
QString locFail(const account::LoginFail& fail);

// The message of a failed account action: loc of an ApiException's error, else
// "操作失败" (and the console line "errMsg non-api: <error>").
QString errMsg(const std::exception_ptr& error);

// The short raw text of an error: an ApiException's error as it is; any other error's
// text without one leading "Exception: ", "_Exception: " or "Error: "; trimmed, and
// "操作失败，请稍后重试" when nothing is left.
QString cleanErrMsg(const std::exception_ptr& error);

// What a screen shows for an error its action passed on (an error that is not a
// server answer, such as a failed move into the account, shows its own text).
QString shownError(const std::exception_ptr& error);

// The trimmed text is one e-mail address: "^[^@\s]+@[^@\s]+\.[^@\s]+$".
bool isValidEmail(const QString& text);

// Seconds since the epoch in local time as "2024-03-05 09:07:02"; "—" for none or a
// value that is not above 0.
QString fmtTime(std::optional<qint64> seconds);

// The display name of a device platform code ("linux" → "Linux"; empty → "未知系统").
QString platformName(const std::optional<QString>& code);

// Where the console lines of these functions go (stdout when none is set).
void setConsoleForTests(std::function<void(const QString&)> console);

}  // namespace app::account_form
