/*
 * Runs login, registration and password reset as dialogs that hand over to one another. A submit
 * checks the fields, turns the busy state on and starts one request, whose continuation guards
 * against a dialog closed in the meantime. Accepted logins and registrations both end in
 * finishLogin(), a device-limit refusal replaces the login dialog with the device-limit one, and a
 * successful reset leads back to a new login dialog. busy_ blocks a second submit, so a path that
 * leaves the dialog open has to switch it off again.
 */
#include "app/modules/account/screens/login_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "app/core/api/api_client.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/screens/device_limit_opener.h"
#include "app/modules/account/screens/login_flow.h"
#include "app/modules/account/screens/profile_opener.h"
#include "app/modules/account/screens/screen_names.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::account_screens {

namespace {

// Captions take the secondary ink and body text the fainter tertiary one. Wrapping lets a long
// hint break within the dialog's width.
QLabel* greyLabel(const QString& text, bool caption, QWidget* parent) {
  auto* l = label(text,
                  caption ? textLook(widgets::AppTextKind::caption, Ink::secondary)
                          : textLook(widgets::AppTextKind::body, Ink::tertiary),
                  parent);
  l->setWordWrap(true);
  return l;
}

// After an accepted login or registration: the move into the account and the login
// completed; then the dialog closes, a sync starts and the profile dialog opens. A
// failure of the move shows its text and leaves the dialog open.
void finishLogin(QPointer<AccountDialog> dialog, const Env& env, const api::AuthResult& result,
                 std::function<void(bool)> setBusy) {
  // Remembered before the wait, because the profile dialog opens on this window after the login
  // dialog has closed. It turns null if the window is destroyed first.
  QPointer<QWidget> window = dialog ? dialog->window() : nullptr;
  futures::whenDone(completeLogin(env, result), [dialog, env, window, setBusy](QFuture<void> done) {
    try {
      futures::takeResult(done);
    } catch (...) {
      if (alive(dialog)) {
        // The caller left the busy state on for this step, so a failure has to end it before the
        // user can try again.
        setBusy(false);
        showToast(dialog, shownError(std::current_exception()));
      }
      return;
    }
    // If the dialog was closed while the login was being completed, neither the sync nor the
    // profile dialog is started from here.
    if (!alive(dialog)) return;
    dialog->closeWith(true);
    startBackgroundSync(env);
    if (window) (void)openProfile(window, env);
  });
}

QWidget* windowOf(QWidget* context) { return context ? context->window() : nullptr; }

// The busy switch the asynchronous steps of `dialog` use; once the dialog is gone it
// does nothing.
template <class Dialog>
std::function<void(bool)> busySwitch(Dialog* dialog, void (Dialog::*setBusy)(bool)) {
  // Held as the base type that alive() takes. The cast back below is valid because the pointer
  // came from a Dialog*.
  QPointer<AccountDialog> self(dialog);
  return [self, setBusy](bool on) {
    if (alive(self)) (static_cast<Dialog*>(self.data())->*setBusy)(on);
  };
}

// The answer to a login or registration attempt, or none when the request failed: then
// the busy state ends and the failure's text shows while the dialog is there.
std::optional<account::LoginAttempt> attemptOf(QFuture<account::LoginAttempt> f, const QPointer<AccountDialog>& dialog,
                                               const std::function<void(bool)>& busy) {
  // Only a request that failed throws here. A refusal by the server is a normal answer and comes
  // back in the attempt's `fail`.
  try {
    return futures::takeResult(f);
  } catch (...) {
    busy(false);
    if (alive(dialog)) showToast(dialog, shownError(std::current_exception()));
    return std::nullopt;
  }
}

}  // namespace

// ---- LoginDialog ----

LoginDialog::LoginDialog(Env env, QWidget* parent)
    : AccountDialog(texts::login, 400, parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("LoginDialog"));
  body()->addWidget(greyLabel(QStringLiteral("登录后可免费同步数据至云端和其他设备，数据永不丢失！"), true, this));
  body()->addSpacing(16);
  email_ = new FormInput(texts::email, false, this);
  password_ = new FormInput(texts::password, true, this);
  body()->addWidget(new FormField(texts::email, email_, this));
  body()->addWidget(new FormField(texts::password, password_, this));
  submit_ = new PrimaryButton(texts::login, true, this);
  body()->addWidget(submit_);
  body()->addSpacing(12);
  QPointer<LoginDialog> self(this);
  // Window and environment are copied out before dismiss(), since the dialog must not be relied on
  // afterwards. The other dialog then opens on the same window.
  auto openOther = [self](bool reset) {
    if (!self) return;
    QWidget* window = self->window();
    Env env = self->env_;
    self->dismiss();
    if (reset)
      (void)openResetPasswordDialog(window, env);
    else
      (void)openRegisterDialog(window, env);
  };
  register_ = new FormLink(texts::registerNew, [openOther] { openOther(false); }, this);
  reset_ = new FormLink(texts::forgotPassword, [openOther] { openOther(true); }, this);
  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  row->addStretch(1);
  row->addWidget(register_);
  row->addWidget(greyLabel(texts::dot, false, this));
  row->addWidget(reset_);
  row->addStretch(1);
  body()->addLayout(row);
  // The button and both fields lead to the same submit(), so the busy check there has to cover all
  // three.
  connect(submit_, &QPushButton::clicked, this, &LoginDialog::submit);
  connect(email_, &FormInput::submitted, this, &LoginDialog::submit);
  connect(password_, &FormInput::submitted, this, &LoginDialog::submit);
}

void LoginDialog::setBusy(bool busy) {
  busy_ = busy;
  submit_->setBusy(busy);
}

void LoginDialog::submit() {
  if (busy_) return;
  const QString email = email_->text().trimmed();
  const QString pw = password_->text();
  if (email.isEmpty() || pw.isEmpty()) {
    showToast(this, QStringLiteral("请输入邮箱和密码"));
    return;
  }
  // Checked before the busy state is set, so returning here leaves the dialog usable.
  if (!env_->auth) return;
  setBusy(true);
  QPointer<AccountDialog> self(this);
  Env env = env_;
  auto busy = busySwitch(this, &LoginDialog::setBusy);
  // E-mail and password are captured by value because a device-limit refusal passes them on after
  // this dialog is dismissed.
  futures::whenDone(env_->auth->loginAttempt(email, pw), [self, env, email, pw, busy](QFuture<account::LoginAttempt> f) {
    const std::optional<account::LoginAttempt> attempt = attemptOf(f, self, busy);
    if (!attempt) return;
    if (!attempt->fail) {
      // An answer with neither a refusal nor a result ends the busy state without a message.
      if (!alive(self) || !attempt->result) {
        busy(false);
        return;
      }
      // The busy state stays on here; finishLogin() ends it if completing the login fails.
      finishLogin(self, env, *attempt->result, busy);
      return;
    }
    busy(false);
    if (!alive(self)) return;
    if (attempt->fail->isDeviceLimit()) {
      // The window has to be read before dismiss(), as the device-limit dialog opens on it.
      QWidget* window = self->window();
      self->dismiss();
      openDeviceLimit(window, env, email, pw, *attempt->fail);
      return;
    }
    showToast(self, locFail(*attempt->fail));
  });
}

// ---- CodeFormDialog ----

CodeFormDialog::CodeFormDialog(Env env, bool reset, QWidget* parent)
    : AccountDialog(reset ? texts::resetTitle : texts::registerNew, 400, parent),
      env_(std::move(env)),
      reset_(reset) {
  setObjectName(reset ? QStringLiteral("ResetPasswordDialog") : QStringLiteral("RegisterDialog"));
  email_ = new FormInput(reset ? texts::registeredEmail : texts::email, false, this);
  QPointer<CodeFormDialog> self(this);
  // The first callback checks the address and throws the text of the problem; the second starts
  // the sending. Both read the field when they are called, so a corrected address counts without
  // rebuilding the row.
  code_ = new CodeRow(
      [self] {
        if (!self || !isValidEmail(self->email_->text().trimmed())) throw std::runtime_error("邮箱格式不正确");
      },
      [self]() -> QFuture<void> {
        if (!self || !self->env_->client) throw std::runtime_error("连接服务器失败");
        // The same request serves both forms, told apart by "reset" or "register". The bool it
        // yields is dropped to get the QFuture<void> the callback has to return.
        return self->env_->client
            ->sendCode(self->email_->text().trimmed(),
                       self->reset_ ? QStringLiteral("reset") : QStringLiteral("register"))
            | vorlenta::futures::then([](bool) {});
      },
      this);
  password_ = new FormInput(reset ? texts::newPasswordHint : texts::passwordHint, true, this);
  confirmation_ = new FormInput(reset ? texts::repeatNewPassword : texts::repeatPassword, true, this);
  body()->addWidget(new FormField(texts::email, email_, this));
  body()->addWidget(new FormField(texts::code, code_, this));
  body()->addWidget(new FormField(reset ? texts::newPassword : texts::password, password_, this));
  body()->addWidget(new FormField(texts::confirmPassword, confirmation_, this));
  if (reset) {
    auto* bar = new ActionBar(texts::cancel, texts::changePassword, this);
    connect(bar->cancelButton(), &QPushButton::clicked, this, &AccountDialog::dismiss);
    // Either form ends up with its button in submit_, so setBusy() and the click connection below
    // need no case of their own.
    submit_ = bar->confirmButton();
    body()->addWidget(bar);
  } else {
    submit_ = new PrimaryButton(texts::registerButton, true, this);
    body()->addWidget(submit_);
  }
  connect(submit_, &QPushButton::clicked, this, &CodeFormDialog::submit);
  // Only the last field submits the form, unlike in the login dialog, where both fields do.
  connect(confirmation_, &FormInput::submitted, this, &CodeFormDialog::submit);
}

void CodeFormDialog::setBusy(bool busy) {
  busy_ = busy;
  submit_->setBusy(busy);
}

void CodeFormDialog::submit() {
  if (busy_) return;
  const QString email = email_->text().trimmed();
  const QString pw = password_->text();
  // The address and the password length share one message. The size is in UTF-16 units: "abc12" is
  // refused with 5, and "abc123" passes with 6.
  if (!isValidEmail(email) || pw.size() < 6) {
    showToast(this, QStringLiteral("请填写邮箱，密码至少 6 位"));
    return;
  }
  if (pw != confirmation_->text()) {
    showToast(this, texts::passwordsDiffer);
    return;
  }
  // Checked last, so with several problems at once the user sees those of the address and
  // passwords first.
  const QString code = code_->text();
  if (code.isEmpty()) {
    showToast(this, reset_ ? QStringLiteral("请输入验证码") : texts::enterEmailCode);
    return;
  }
  setBusy(true);
  QPointer<AccountDialog> self(this);
  Env env = env_;
  auto busy = busySwitch(this, &CodeFormDialog::setBusy);
  if (reset_) {
    // resetPassword() takes the code before the password, while registerAttempt() below takes it
    // after; all are strings, so a swap would compile.
    QFuture<void> reset = env_->client ? env_->client->resetPassword(email, code, pw) : noClient<void>();
    futures::whenDone(reset, [self, env, busy](QFuture<void> done) {
      // Can run before the alive check because the switch makes that check itself.
      busy(false);
      if (!alive(self)) return;
      try {
        futures::takeResult(done);
      } catch (...) {
        showToast(self, texts::resetFailed + errMsg(std::current_exception()));
        return;
      }
      QWidget* window = self->window();
      self->closeWith(true);
      // Shown on the window, as the dialog has just been closed. A reset does not log in, so a new
      // login dialog follows.
      showToast(window, texts::passwordReset);
      (void)openLoginDialog(window, env);
    });
    return;
  }
  if (!env_->auth) {
    // The busy state is already on at this point, because the reset branch above needs no auth
    // controller. It has to be ended before returning.
    setBusy(false);
    return;
  }
  futures::whenDone(env_->auth->registerAttempt(email, pw, code), [self, env, busy](QFuture<account::LoginAttempt> f) {
    const std::optional<account::LoginAttempt> attempt = attemptOf(f, self, busy);
    if (!attempt) return;
    // A new account enters by the same path as a login, with the busy state kept on until
    // finishLogin() is through.
    if (!attempt->fail && attempt->result && alive(self)) {
      finishLogin(self, env, *attempt->result, busy);
      return;
    }
    // What remains is a refusal, an answer without a result, or a closed dialog. Only a refusal
    // with the dialog still there has a text to show.
    busy(false);
    if (alive(self) && attempt->fail) showToast(self, locFail(*attempt->fail));
  });
}

// Each dialog opens with the keyboard in its e-mail field.
QFuture<std::optional<bool>> openLoginDialog(QWidget* context, const Env& env) {
  auto* dialog = new LoginDialog(env, windowOf(context));
  auto result = openDialog(context, dialog);
  // The dialog is used again after openDialog(), so that call must return while the dialog still
  // exists.
  dialog->email()->setFocus();
  return result;
}

QFuture<std::optional<bool>> openRegisterDialog(QWidget* context, const Env& env) {
  auto* dialog = new RegisterDialog(env, windowOf(context));
  auto result = openDialog(context, dialog);
  dialog->email()->setFocus();
  return result;
}

QFuture<std::optional<bool>> openResetPasswordDialog(QWidget* context, const Env& env) {
  auto* dialog = new ResetPasswordDialog(env, windowOf(context));
  auto result = openDialog(context, dialog);
  dialog->email()->setFocus();
  return result;
}

}  // namespace app::account_screens
