#pragma once
// The full-window login page the app gate shows while nobody is logged in after an
// earlier login: one 400 px card with three modes (login, registration, password
// reset) and a close button in the window's top right corner that hides the window.
//
// A mode switch keeps both e-mail fields (the registration and reset modes share one)
// and clears the password and its confirmation; each visit to registration or reset
// gets a fresh code row. Registration and reset check, in this order, the e-mail, the
// code, the password length and the confirmation; the login mode sends its fields as
// they are. Messages appear in the error box under the form.

#include <QPointer>
#include <QWidget>

#include "app/core/account/auth_state.h"
#include "app/modules/account/account_env.h"

#include "app/modules/account/form/code_row.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/modules/account/form/tap_glyph.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace app::account_screens {

class LoginPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { login, registration, reset };

  explicit LoginPage(Env env, QWidget* parent = nullptr);
  ~LoginPage() override;

  Mode mode() const { return mode_; }
  bool isBusy() const { return busy_; }
  QString error() const { return error_; }

  void switchMode(Mode mode);
  void submit();

  account_form::FormInput* loginEmail() const { return loginEmail_; }
  account_form::FormInput* accountEmail() const { return accountEmail_; }
  account_form::FormInput* password() const { return password_; }
  account_form::FormInput* confirmation() const { return confirmation_; }
  account_form::CodeRow* codeRow() const { return codeRow_; }
  account_form::PrimaryButton* submitButton() const { return submit_; }
  account_form::TapGlyph* closeButton() const { return close_; }
  QWidget* card() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  account_form::CodeRow* codeRowOrCreate();
  void setBusy(bool busy);
  void setError(const QString& error);
  void onAttempt(const account::LoginAttempt& attempt, const QString& email, const QString& password);
  void applyTheme();

  Env env_;
  Mode mode_ = Mode::login;
  bool busy_ = false;
  QString error_;
  account_form::FormInput* loginEmail_;
  account_form::FormInput* accountEmail_;
  account_form::FormInput* password_;
  account_form::FormInput* confirmation_;
  QPointer<account_form::CodeRow> codeRow_;
  QPointer<account_form::PrimaryButton> submit_;
  QWidget* card_;
  QVBoxLayout* form_;
  QLabel* errorBox_;
  account_form::TapGlyph* close_;
  QScrollArea* scroll_;
  QList<QPointer<QWidget>> transient_;
};

}  // namespace app::account_screens
