#pragma once
// The login, registration and password-reset dialogs a guest uses without leaving the
// screen. Messages are toasts. The login dialog checks only that both fields are
// filled; registration and reset check the e-mail and the password length in one step,
// then the confirmation, then the code. An accepted login or registration closes the
// dialog, starts a sync and opens the profile dialog; a device-limit refusal of a login
// replaces the login dialog by the device-limit dialog; a completed reset opens a new
// login dialog. None closes by a click beside it.

#include <QPointer>

#include "app/core/account/auth_state.h"
#include "app/modules/account/account_env.h"
#include "app/modules/account/form/code_row.h"
#include "app/modules/account/form/form_widgets.h"

namespace app::account_screens {

class LoginDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  explicit LoginDialog(Env env, QWidget* parent = nullptr);
  account_form::FormInput* email() const { return email_; }
  account_form::FormInput* password() const { return password_; }
  account_form::PrimaryButton* submitButton() const { return submit_; }
  account_form::FormLink* registerLink() const { return register_; }
  account_form::FormLink* resetLink() const { return reset_; }
  bool isBusy() const { return busy_; }
  void submit();

 private:
  void setBusy(bool busy);
  Env env_;
  account_form::FormInput* email_;
  account_form::FormInput* password_;
  account_form::PrimaryButton* submit_;
  account_form::FormLink* register_;
  account_form::FormLink* reset_;
  bool busy_ = false;
};

// The registration dialog and, with `reset`, the password-reset dialog.
class CodeFormDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  CodeFormDialog(Env env, bool reset, QWidget* parent = nullptr);
  account_form::FormInput* email() const { return email_; }
  account_form::CodeRow* codeRow() const { return code_; }
  account_form::FormInput* password() const { return password_; }
  account_form::FormInput* confirmation() const { return confirmation_; }
  account_form::PrimaryButton* submitButton() const { return submit_; }
  bool isBusy() const { return busy_; }
  bool isReset() const { return reset_; }
  void submit();

 private:
  void setBusy(bool busy);
  Env env_;
  bool reset_;
  account_form::FormInput* email_;
  account_form::CodeRow* code_;
  account_form::FormInput* password_;
  account_form::FormInput* confirmation_;
  account_form::PrimaryButton* submit_;
  bool busy_ = false;
};

class RegisterDialog : public CodeFormDialog {
  Q_OBJECT
 public:
  explicit RegisterDialog(Env env, QWidget* parent = nullptr) : CodeFormDialog(std::move(env), false, parent) {}
};

class ResetPasswordDialog : public CodeFormDialog {
  Q_OBJECT
 public:
  explicit ResetPasswordDialog(Env env, QWidget* parent = nullptr) : CodeFormDialog(std::move(env), true, parent) {}
};

// Each opens its dialog over the window of `context`.
QFuture<std::optional<bool>> openLoginDialog(QWidget* context, const Env& env);
QFuture<std::optional<bool>> openRegisterDialog(QWidget* context, const Env& env);
QFuture<std::optional<bool>> openResetPasswordDialog(QWidget* context, const Env& env);

}  // namespace app::account_screens
