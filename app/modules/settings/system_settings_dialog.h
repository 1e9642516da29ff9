#pragma once
// The system settings dialog: "开机启动栖木工作台" and "自动下载安装新版本" as stored in
// the preferences. "确定" stores both and switches the host's start at log-on only when
// the host's state is known and differs; a refused switch shows the snack bar and keeps
// the dialog (and the stored preferences). "取消" stores nothing.

#include <QFuture>
#include <optional>

#include "app/modules/settings/settings_services.h"
#include "app/widgets/dialogs/dialog_parts.h"

namespace app::settings {

class SystemSettingsDialog : public widgets::DialogCard {
  Q_OBJECT
 public:
  SystemSettingsDialog(const SettingsServices& services, QWidget* parent);

  bool autoLaunch() const { return autoLaunch_; }
  bool autoUpdate() const { return autoUpdate_; }
  std::optional<bool> systemAutostart() const { return systemAutostart_; }
  QWidget* autoLaunchRow() const { return launchRow_; }
  QWidget* autoUpdateRow() const { return updateRow_; }
  widgets::DialogButton* cancelButton() const { return cancel_; }
  widgets::DialogButton* confirmButton() const { return confirm_; }

  void toggleAutoLaunch();
  void toggleAutoUpdate();
  // Stores the preferences, switches the start at log-on when needed, then closes the
  // dialog or shows the failure.
  void confirm();

 signals:
  void done(std::optional<bool> confirmed);

 private:
  void load();
  void rebuild();

  SettingsServices services_;
  bool autoLaunch_ = true;
  bool autoUpdate_ = true;
  std::optional<bool> systemAutostart_;
  bool confirming_ = false;
  QWidget* launchRow_;
  QWidget* updateRow_;
  widgets::DialogButton* cancel_;
  widgets::DialogButton* confirm_;
};

QFuture<void> showSystemSettingsDialog(QWidget* context, const SettingsServices& services,
                                       SystemSettingsDialog** shown = nullptr);

}  // namespace app::settings
