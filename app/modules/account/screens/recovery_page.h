#pragma once
// The page the app gate shows while the logged-in account waits for its deletion: a
// card with the explanation, "恢复账号" (cancels the deletion; on success the message
// bar "已恢复账号") and "退出登录". A failed cancellation changes nothing on screen; both
// buttons stay enabled while their request runs.

#include <QWidget>

#include "app/modules/account/account_env.h"

class QPushButton;

namespace app::account_screens {

class AccountRecoveryPage : public QWidget {
  Q_OBJECT
 public:
  explicit AccountRecoveryPage(Env env, QWidget* parent = nullptr);

  QPushButton* restoreButton() const { return restore_; }
  QPushButton* logoutButton() const { return logout_; }
  QWidget* card() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyTheme();
  void restore();
  void logout();

  Env env_;
  QWidget* card_;
  QPushButton* restore_;
  QPushButton* logout_;
};

}  // namespace app::account_screens
