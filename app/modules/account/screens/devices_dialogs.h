#pragma once
// The account's devices: the devices dialog (the list of the logged-in account, any
// device but the current one removed with authenticated requests) and the device-limit
// dialog (the devices a refused login came with, removed with requests that prove the
// account by e-mail and password, and the login retried). Both share the device row:
// the platform icon, the name ("（当前设备）" after the current one in the devices
// dialog), "<platform> · 最近活跃 <time>" and a red "删除" ("删除中…" while it runs).

#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include "app/core/api/api_json.h"
#include "app/modules/account/account_env.h"
#include "app/modules/account/form/form_widgets.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace app::account_screens {

// One device of the server's list, read leniently.
struct DeviceInfo {
  qint64 id = 0;
  bool current = false;
  std::optional<QString> platform;
  QString name;  // "未知设备" when missing
  std::optional<qint64> lastSeenAt;

  static DeviceInfo fromJson(const api::Json& device);
  // "<platform name> · 最近活跃 <time>"
  QString caption() const;
};

// The device rows in a list as tall as its content up to `maxHeight`, scrolling beyond.
class DeviceList : public QWidget {
  Q_OBJECT
 public:
  DeviceList(int maxHeight, bool markCurrent, QWidget* parent = nullptr);
  // Rebuilds the rows; `removable` says which devices get a "删除".
  void setDevices(const QList<DeviceInfo>& devices, const QSet<qint64>& removing,
                  const std::function<bool(const DeviceInfo&)>& removable);
  QList<QPushButton*> removeButtons() const;

 signals:
  void removeRequested(qint64 id);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QList<DeviceInfo> devices_;
  QSet<qint64> removing_;
  std::function<bool(const DeviceInfo&)> removable_;
  int maxHeight_;
  bool markCurrent_;
  QScrollArea* scroll_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
};

class DevicesDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  DevicesDialog(Env env, std::function<void()> onChanged, QWidget* parent = nullptr);

  // Loaded list; none while loading.
  const std::optional<QList<DeviceInfo>>& devices() const { return devices_; }
  bool isRemoving(qint64 id) const { return removing_.contains(id); }
  DeviceList* list() const { return list_; }
  void load();
  void remove(qint64 id);

 private:
  // Fetches the list and shows it, or an empty list when the fetch fails; completes
  // when the list is shown and never fails.
  QFuture<void> reload();
  void render();

  Env env_;
  std::function<void()> onChanged_;
  std::optional<QList<DeviceInfo>> devices_;
  QSet<qint64> removing_;
  QWidget* spinner_;
  QLabel* empty_;
  DeviceList* list_;
};

class DeviceLimitDialog : public account_form::AccountDialog {
  Q_OBJECT
 public:
  DeviceLimitDialog(Env env, QString account, QString password, std::optional<api::Json> devices,
                    std::optional<qint64> limit, QWidget* parent = nullptr);

  const QList<DeviceInfo>& devices() const { return devices_; }
  qint64 limit() const { return limit_; }
  bool isBusy() const { return busy_; }
  bool isRemoving(qint64 id) const { return removing_.contains(id); }
  QString countLine() const;
  account_form::PrimaryButton* loginButton() const { return login_; }
  DeviceList* list() const { return list_; }
  void remove(qint64 id);
  void retryLogin();

 private:
  void render();

  Env env_;
  QString account_;
  QString password_;
  QList<DeviceInfo> devices_;
  qint64 limit_ = 2;
  bool busy_ = false;
  QSet<qint64> removing_;
  QLabel* count_;
  DeviceList* list_;
  account_form::PrimaryButton* login_;
};

}  // namespace app::account_screens
