#pragma once
// The login state every screen reads, and the outcome of a login or registration
// attempt.

#include <QString>
#include <optional>

#include "app/core/api/api_json.h"
#include "app/core/api/auth_result.h"

namespace app::account {

struct AuthState {
  bool loggedIn = false;         // an access token is stored and has not been refused
  bool pendingDeletion = false;  // the account is in its deletion cooling-off period
  bool initialized = false;      // the account has been initialized on the server
  bool hadLogin = false;         // a login happened on this PC before (a user id is stored)

  bool operator==(const AuthState&) const = default;
};

// A failed login or registration attempt.
struct LoginFail {
  QString error;
  std::optional<api::Json> devices;  // a JSON list when set
  std::optional<qint64> deviceLimit;
  std::optional<qint64> retryAfter;
  std::optional<QString> code;

  // The server refused the login for the device limit.
  bool isDeviceLimit() const {
    return (code && *code == QLatin1String("device_limit")) || error.contains(QLatin1String("device limit"));
  }
};

// Exactly one of the two is set.
struct LoginAttempt {
  std::optional<api::AuthResult> result;
  std::optional<LoginFail> fail;
};

}  // namespace app::account
