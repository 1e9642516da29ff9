/*
 * Runs the dialogs that change an account's nickname, e-mail address and password. Each checks its
 * input locally, marks itself busy, sends one request through env_->client and waits for the
 * future; without a client, noClient() supplies that future. The e-mail and password dialogs share
 * finishChange(), which reports a failure in a toast, while the nickname dialog shows it in a
 * label of its own. Success ends a dialog with true, a failure leaves it open for another try, and
 * an answer that comes after the dialog has ended is dropped.
 */
#include "app/modules/account/screens/change_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>

#include "app/core/api/api_client.h"
#include "app/core/api/api_errors.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/screens/screen_names.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::account_screens {

namespace {

// Waits for a change sent to the server: `idle` ends the dialog's busy state, then a
// success closes the dialog with true and a failure shows its text in a toast and
// leaves the dialog open. Nothing happens once the dialog is gone.
void finishChange(AccountDialog* dialog, const QFuture<void>& change, std::function<void()> idle) {
  QPointer<AccountDialog> self(dialog);
  futures::whenDone(change, [self, idle = std::move(idle)](QFuture<void> done) {
    // Must come before idle(), because the callbacks passed in capture the dialog as a plain
    // pointer. alive() covers both a deleted dialog and one that has ended but still exists.
    if (!alive(self)) return;
    idle();
    try {
      // Called only for the exception of a failed change; a successful one carries no value.
      futures::takeResult(done);
    } catch (...) {
      showToast(self, texts::changeFailed + errMsg(std::current_exception()));
      return;
    }
    self->closeWith(true);
  });
}

}  // namespace

// ---- NicknameDialog ----

NicknameDialog::NicknameDialog(Env env, const std::optional<QString>& current, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), before_(current) {
  setObjectName(QStringLiteral("NicknameDialog"));
  setFixedWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(label(QStringLiteral("编辑昵称"), textLook(widgets::AppTextKind::h2), this));
  column->addSpacing(16);
  field_ = new FormInput(texts::nickname, false, this);
  field_->setText(current.value_or(QString()));
  column->addWidget(new FormField(texts::nickname, field_, this));
  errorLabel_ = label(QString(), textLook(widgets::AppTextKind::caption, Ink::error), this);
  errorLabel_->setWordWrap(true);
  column->addWidget(errorLabel_);
  column->addSpacing(8);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  cancel_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::cancel, this);
  save_ = new widgets::DialogButton(widgets::DialogButton::Kind::filled, texts::save, this);
  row->addWidget(cancel_);
  row->addWidget(save_);
  column->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  connect(save_, &QPushButton::clicked, this, &NicknameDialog::save);
  connect(field_, &FormInput::submitted, this, [this] {
    // Enter does not pass through the save button, so disabling that button would not stop a
    // second request; the flag does.
    if (!saving_) save();
  });
  render();
}

QSize NicknameDialog::sizeHint() const {
  // The fixed width of 360 is also the minimum width. The height is computed for it because the
  // error label wraps.
  const int w = minimumWidth();
  return {w, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : QWidget::sizeHint().height()};
}

void NicknameDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(themeOf(this).palette.surface);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// Copies error_ and saving_ into the widgets, so call it after changing either. adjustSize() is
// needed because the error label changes the height as it appears and disappears.
void NicknameDialog::render() {
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  save_->setText(saving_ ? QStringLiteral("保存中…") : texts::save);
  save_->setEnabled(!saving_);
  cancel_->setEnabled(!saving_);
  adjustSize();
}

void NicknameDialog::finish(std::optional<bool> result) {
  if (closed_) return;
  // Set before the signal so that the overlay's closed signal, which also leads here, cannot send
  // a second result.
  closed_ = true;
  emit finished(result);
}

void NicknameDialog::save() {
  const QString nickname = field_->text().trimmed();
  // Nothing to save counts as closing without a result, and no request is sent: with "Ann" as the
  // old name, " Ann " is trimmed to "Ann" and ends here. If there was no name before, any text
  // that is not blank goes on.
  if (nickname.isEmpty() || (before_ && nickname == *before_)) {
    finish(std::nullopt);
    return;
  }
  saving_ = true;
  // Removes the message of the previous try while the new one is under way.
  error_.clear();
  render();
  QPointer<NicknameDialog> self(this);
  QFuture<void> update = env_->client ? env_->client->updateProfile(nickname, std::nullopt) : noClient<void>();
  futures::whenDone(update, [self](QFuture<void> done) {
    // Cancel is disabled during a save, but a click outside can still end the dialog before the
    // answer arrives.
    if (!self || self->closed_) return;
    try {
      futures::takeResult(done);
      self->saving_ = false;
      self->finish(true);
      return;
    } catch (const api::ApiException& e) {
      // An ApiException brings its own text, shown as it is; other errors get the prefix below.
      // This handler has to stand before the catch-all to be reached.
      self->error_ = e.error;
    } catch (...) {
      self->error_ = QStringLiteral("保存失败：") + errMsg(std::current_exception());
    }
    self->saving_ = false;
    self->render();
  });
}

QFuture<std::optional<bool>> openNicknameDialog(QWidget* context, const Env& env,
                                                const std::optional<QString>& current) {
  auto* dialog = new NicknameDialog(env, current, context ? context->window() : nullptr);
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  overlay->setClosesOnOutsideClick(true);
  // finish() ignores this when a result has already gone out, so closing after a save does not
  // replace it.
  QObject::connect(overlay, &widgets::ModalOverlay::closed, dialog, [dialog] { dialog->finish(std::nullopt); });
  auto future = widgets::finishWith<bool>(overlay, dialog, &NicknameDialog::finished);
  dialog->field()->setFocus();
  return future;
}

// ---- ChangeEmailDialog ----

ChangeEmailDialog::ChangeEmailDialog(Env env, QWidget* parent)
    : AccountDialog(QStringLiteral("修改邮箱"), 440, parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ChangeEmailDialog"));
  oldEmail_ = new FormInput(QStringLiteral("当前邮箱"), false, this);
  newEmail_ = new FormInput(texts::newEmail, false, this);
  // The rows keep their callbacks, so these hold a guarded pointer and test it before they touch a
  // field.
  QPointer<ChangeEmailDialog> self(this);
  // Builds the code row for the old or the new address. The callbacks read the address when the
  // button is pressed, so they see what is typed by then.
  auto row = [self](bool old) {
    return new CodeRow(
        [self, old] {
          if (!self) throw std::runtime_error("操作失败");
          // CodeRow shows the message thrown here to the user and sends nothing.
          if (!isValidEmail((old ? self->oldEmail_ : self->newEmail_)->text()))
            throw std::runtime_error(old ? "原邮箱格式不正确" : "新邮箱格式不正确");
        },
        [self, old]() -> QFuture<void> {
          if (!self || !self->env_->client) throw std::runtime_error("连接服务器失败");
          return self->env_->client
              ->sendCode((old ? self->oldEmail_ : self->newEmail_)->text().trimmed(), QStringLiteral("change_email"))
              | vorlenta::futures::then([](bool) {});
        },
        self);
  };
  oldCode_ = row(true);
  newCode_ = row(false);
  body()->addWidget(new FormField(QStringLiteral("原邮箱"), oldEmail_, this));
  body()->addWidget(new FormField(QStringLiteral("原邮箱验证码"), oldCode_, this));
  body()->addWidget(new FormField(texts::newEmail, newEmail_, this));
  body()->addWidget(new FormField(QStringLiteral("新邮箱验证码"), newCode_, this));
  actions_ = new ActionBar(texts::cancel, texts::save, this);
  body()->addWidget(actions_);
  connect(actions_->cancelButton(), &QPushButton::clicked, this, &AccountDialog::dismiss);
  connect(actions_->confirmButton(), &QPushButton::clicked, this, &ChangeEmailDialog::submit);
}

void ChangeEmailDialog::submit() {
  if (busy_) return;
  if (!isValidEmail(oldEmail_->text()) || !isValidEmail(newEmail_->text())) {
    showToast(this, texts::badEmail);
    return;
  }
  // The row's text() is already trimmed, so a code of spaces counts as empty.
  if (oldCode_->text().isEmpty() || newCode_->text().isEmpty()) {
    showToast(this, QStringLiteral("请填写两个验证码"));
    return;
  }
  // Set only after the checks, so input that is refused leaves the dialog ready for another try.
  busy_ = true;
  actions_->setBusy(true);
  QFuture<void> change = env_->client ? env_->client->changeEmail(oldEmail_->text().trimmed(), oldCode_->text(),
                                                                  newEmail_->text().trimmed(), newCode_->text())
                                      : noClient<void>();
  finishChange(this, change, [this] {
    busy_ = false;
    actions_->setBusy(false);
  });
}

// ---- ChangePasswordDialog ----

ChangePasswordDialog::ChangePasswordDialog(Env env, QWidget* parent)
    : AccountDialog(texts::changePassword, 400, parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ChangePasswordDialog"));
  old_ = new FormInput(texts::oldPassword, true, this);
  new_ = new FormInput(texts::newPasswordHint, true, this);
  confirm_ = new FormInput(texts::repeatNewPassword, true, this);
  body()->addWidget(new FormField(texts::oldPassword, old_, this));
  body()->addWidget(new FormField(texts::newPassword, new_, this));
  body()->addWidget(new FormField(texts::confirmPassword, confirm_, this));
  actions_ = new ActionBar(texts::cancel, texts::save, this);
  body()->addWidget(actions_);
  connect(actions_->cancelButton(), &QPushButton::clicked, this, &AccountDialog::dismiss);
  connect(actions_->confirmButton(), &QPushButton::clicked, this, &ChangePasswordDialog::submit);
  connect(confirm_, &FormInput::submitted, this, &ChangePasswordDialog::submit);
}

void ChangePasswordDialog::submit() {
  // Enter in the last field calls this as well as the button, so the flag guards both ways in.
  if (busy_) return;
  // Not trimmed, unlike the addresses: spaces at either end are part of the password.
  const QString pw = new_->text();
  // size() counts UTF-16 units: "12345" is refused and "123456" passes, while a character outside
  // the basic plane counts as two.
  if (pw.size() < 6) {
    showToast(this, QStringLiteral("新密码至少 6 位"));
    return;
  }
  if (confirm_->text() != pw) {
    showToast(this, QStringLiteral("两次新密码不一致"));
    return;
  }
  busy_ = true;
  actions_->setBusy(true);
  QFuture<void> change = env_->client ? env_->client->changePassword(old_->text(), pw) : noClient<void>();
  finishChange(this, change, [this] {
    busy_ = false;
    actions_->setBusy(false);
  });
}

}  // namespace app::account_screens
