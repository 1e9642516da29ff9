#pragma once
// The dialogs that change account data on the server and complete with true once the
// server accepted the change: the nickname (a plain dialog that a click outside
// closes; the reason of a refusal stands under the field), the e-mail (proven by one
// code sent to the old and one to the new address) and the password (proven by the old
// one). The e-mail and password dialogs report refusals as toasts.

#include <QPointer>
#include <optional>

#include "app/modules/account/account_env.h"
#include "app/modules/account/form/code_row.h"
#include "app/modules/account/form/form_widgets.h"

class QLabel;

namespace app::widgets {
class DialogButton;
}

namespace app::account_screens {

class NicknameDialog : public QWidget {
  Q_OBJECT
 public:
  NicknameDialog(Env env, const std::optional<QString>& current, QWidget* parent = nullptr);
  account_form::FormInput* field() const { return field_; }
  QString error() const { return error_; }
  bool isSaving() const { return saving_; }
  widgets::DialogButton* saveButton() const { return save_; }
  widgets::DialogButton* cancelButton() const { return cancel_; }
  bool isClosed() const { return closed_; }
  void save();
  // Ends the dialog once with `result`.
  void finish(std::optional<bool> result);
  QSize sizeHint() const override;

 signals:
  void finished(std::optional<bool> result);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  Env env_;
  std::optional<QString> before_;
  account_form::FormInput* field_;
  QLabel* errorLabel_;
  widgets::DialogButton* cancel_;
  widgets::DialogButton* save_;
  QString error_;
  bool saving_ = false;
  bool closed_ = false;
};

class ChangeEmailDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  explicit ChangeEmailDialog(Env env, QWidget* parent = nullptr);
  account_form::FormInput* oldEmail() const { return oldEmail_; }
  account_form::FormInput* newEmail() const { return newEmail_; }
  account_form::CodeRow* oldCode() const { return oldCode_; }
  account_form::CodeRow* newCode() const { return newCode_; }
  account_form::ActionBar* actions() const { return actions_; }
  void submit();

 private:
  Env env_;
  account_form::FormInput* oldEmail_;
  account_form::FormInput* newEmail_;
  account_form::CodeRow* oldCode_;
  account_form::CodeRow* newCode_;
  account_form::ActionBar* actions_;
  bool busy_ = false;
};

class ChangePasswordDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  explicit ChangePasswordDialog(Env env, QWidget* parent = nullptr);
  account_form::FormInput* oldPassword() const { return old_; }
  account_form::FormInput* newPassword() const { return new_; }
  account_form::FormInput* confirmation() const { return confirm_; }
  account_form::ActionBar* actions() const { return actions_; }
  void submit();

 private:
  Env env_;
  account_form::FormInput* old_;
  account_form::FormInput* new_;
  account_form::FormInput* confirm_;
  account_form::ActionBar* actions_;
  bool busy_ = false;
};

QFuture<std::optional<bool>> openNicknameDialog(QWidget* context, const Env& env,
                                                const std::optional<QString>& current);

}  // namespace app::account_screens
