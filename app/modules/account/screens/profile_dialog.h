#pragma once
// The account dialog of a logged-in user: avatar, nickname and e-mail, the local item
// count, the device count, and every account action (avatar, nickname, e-mail,
// password, devices, sync now, logout).
//
// The data comes from the local database and the server's profile and device list,
// each allowed to fail on its own; a failure never blanks what is shown. The last good
// data stays in a process-wide cache (cleared by every logout), so a second opening
// shows it at once and refreshes behind it; an unchanged answer changes nothing.
//
// "立即同步" is let through two minutes after the start of the last manual sync
// ("vorlenta_last_manual_sync_at", milliseconds). "退出登录" runs one forced sync (at
// most 300 s) behind a progress dialog whose "强制退出" logs out at once; after the sync
// local changes still not uploaded are counted and, when there are any or they could
// not be counted, the user is asked ("取消" keeps the login). A logout closes every
// dialog.

#include <QPointer>
#include <optional>

#include "app/core/api/api_json.h"
#include "app/modules/account/account_env.h"
#include "app/modules/account/form/form_widgets.h"

class QLabel;

namespace app::account_screens {

inline constexpr const char* kLastManualSyncKey = "vorlenta_last_manual_sync_at";
inline constexpr qint64 kManualSyncGapMs = 120'000;

// Deep equality of decoded JSON: maps by key whatever their order, lists by index.
bool sameJsonDeep(const std::optional<api::Json>& a, const std::optional<api::Json>& b);

class ProfileDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  explicit ProfileDialog(Env env, QWidget* parent = nullptr);

  // What the dialog shows.
  QString email() const;
  std::optional<QString> nickname() const;
  std::optional<QString> avatar() const;
  int deviceCount() const;
  const std::optional<api::Json>& profile() const { return profile_; }
  const std::optional<api::Json>& devices() const { return devices_; }
  qint64 localCount() const { return localCount_; }
  bool localCountKnown() const { return localKnown_; }
  int rebuilds() const { return rebuilds_; }

  // The widgets a user presses and reads.
  QWidget* avatarButton() const { return avatar_; }
  QLabel* nameLabel() const { return name_; }
  account_form::FormLink* editLink() const { return editLink_; }
  account_form::FormLink* emailLink() const { return emailLink_; }
  account_form::FormLink* passwordLink() const { return passwordLink_; }
  account_form::FormLink* syncLink() const { return syncLink_; }
  account_form::FormLink* devicesLink() const { return devicesLink_; }
  QLabel* countValue() const { return countValue_; }
  QLabel* devicesValue() const { return devicesValue_; }
  QPushButton* logoutButton() const { return logout_; }

  QFuture<void> refresh();
  void syncNow();
  void pickAvatar();
  void editNickname();
  void openChangeEmail();
  void openChangePassword();
  void openDevices();
  void logout();
  // A toast of the dialog, shown beside it so that it hides none of its rows.
  void toast(const QString& message);

  // The cache every dialog starts from; cleared by every logout.
  static void clearCache();
  static bool hasCache();

 private:
  void render();
  void afterAccountChange(const QString& message);

  Env env_;
  std::optional<api::Json> profile_;
  std::optional<api::Json> devices_;
  qint64 localCount_ = 0;
  bool localKnown_ = false;
  int rebuilds_ = 0;
  QWidget* avatar_;
  QLabel* name_;
  QLabel* caption_;
  account_form::FormLink* editLink_;
  QLabel* emailValue_;
  account_form::FormLink* emailLink_;
  QLabel* passwordValue_;
  account_form::FormLink* passwordLink_;
  QLabel* countValue_;
  account_form::FormLink* syncLink_;
  QLabel* devicesValue_;
  account_form::FormLink* devicesLink_;
  QPushButton* logout_;
};

// The progress dialog of the last sync before a logout: a spinner, the two lines and
// "强制退出", which emits forceExit() (the dialog itself stays until it is closed).
class SyncProgressCard : public QWidget {
  Q_OBJECT
 public:
  explicit SyncProgressCard(QWidget* parent = nullptr);
  QPushButton* forceButton() const { return force_; }
  QSize sizeHint() const override;

 signals:
  void forceExit();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* force_;
};

// The logout flow of the profile dialog `dialog`.
void runLogout(ProfileDialog* dialog, const Env& env);

}  // namespace app::account_screens
