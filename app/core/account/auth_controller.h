#pragma once
// AuthController: owner of the login state (AuthState) and of every change to it.
//
// The app gate calls init() once at start; the login screens call loginAttempt /
// registerAttempt (which store nothing), then AccountDataMigration::onLoginSuccess, then
// finalizeLogin. logout() is the user's own logout (the server is told); forceLogout()
// ends a dead session without the server (refused renewal, banned account, expired
// login window) and is installed as the API client's session-invalid handler. Both run
// the app's logout hook (api/logout_hook.h), which closes the account's database,
// switches to the guest scope and clears the media key. While the account is pending
// deletion a forced logout does nothing.
//
// Screens watch stateChanged(); every publish emits it, also one that changes nothing.
// All members run on the GUI thread. Futures complete there; finalizeLogin and
// cancelDelete pass failures on, everything else never fails.

#include <QFuture>
#include <QObject>
#include <functional>

#include "app/core/account/auth_state.h"
#include "app/core/api/api_client.h"
#include "app/core/api/token_store.h"

namespace app::account {

class UsageReporter;

struct AuthControllerOptions {
  // How long the start-up session check waits for the profile (renewal included).
  int sessionCheckTimeoutMs = 10'000;
};

class AuthController : public QObject {
  Q_OBJECT

 public:
  // Installs forceLogout as the client's session-invalid handler. `usage`: where the
  // "login" event goes (none: the event is dropped).
  AuthController(api::ApiClient& client, api::TokenStore& tokens, UsageReporter* usage = nullptr,
                 AuthControllerOptions options = {}, QObject* parent = nullptr);
  ~AuthController() override;

  const AuthState& state() const { return state_; }

  // Start-up check: the state read from the token store, the login window and the
  // session (a profile request, limited in time; a server that cannot be reached
  // keeps the login).
  QFuture<void> init();

  QFuture<LoginAttempt> loginAttempt(const QString& account, const QString& password);
  // Registers, then logs in with the same e-mail and password.
  QFuture<LoginAttempt> registerAttempt(const QString& email, const QString& password, const QString& code);

  // Stores a successful login (unless the token store already holds it, stored whole
  // by the guest data move) and publishes the logged-in state; the login window starts
  // now.
  QFuture<void> finalizeLogin(const api::AuthResult& result);

  QFuture<void> logout();
  QFuture<void> forceLogout();
  // Forced logout when logged in and the login window has passed (before each
  // periodic sync).
  QFuture<void> checkAndForceLogoutIfExpired();
  // Cancels the pending account deletion; a failure reaches the caller.
  QFuture<void> cancelDelete();

 signals:
  void stateChanged(const app::account::AuthState& state);
  // Every logout and forced logout, once the stored login is cleared and the logout
  // hook ran (before the logged-out state is published): what is cached of the
  // account goes (the profile dialog's profile).
  void loggedOut();

 private:
  void publish(const AuthState& s);
  QFuture<void> verifySession();
  void afterLogoutCleared();  // the logout hook and loggedOut()
  UsageReporter* usage() const;

  api::ApiClient& client_;
  api::TokenStore& tokens_;
  UsageReporter* usage_;
  AuthControllerOptions options_;
  AuthState state_;
};

}  // namespace app::account
