#pragma once
// The check-update dialog of the top-right menu ("检查更新"): up to date, a newer
// version to download, the download with its progress, a failed download, or a package
// ready to install. Its download belongs to the checker and outlives the dialog; one
// that ends ready after the dialog was closed opens the update window. "立即更新"
// quits only once the updater has started; when it could not start the dialog says so
// and stays. The content and the buttons are made anew only when the step changes; the
// download's progress is shown in place, at most every 100 ms, so a button pressed
// during the download still takes its release.

#include <QFuture>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/core/update/update_checker.h"
#include "app/widgets/dialogs/dialog_parts.h"

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace app::widgets {
class ElidedLabel;
}

namespace app::api {
class PreferenceStore;
}

namespace app::update {

class UpdatePrompts;

enum class CheckStep { upToDate, hasUpdate, downloading, failed, done };

class CheckUpdateProgressBar;

struct CheckUpdateServices {
  UpdatePrompts* prompts = nullptr;        // required: checker, rollout and update window
  api::PreferenceStore* prefs = nullptr;   // required: the update record
  std::function<void()> quit;              // asks the host to quit
  // Hands the package to the updater; true when it started.
  std::function<QFuture<bool>(const QString& package, const QString& sha256)> runUpdater;
};

class CheckUpdateDialog : public widgets::DialogCard {
  Q_OBJECT
 public:
  CheckUpdateDialog(const CheckUpdateServices& services, bool autoStart, bool outOfRollout, QWidget* parent);
  ~CheckUpdateDialog() override;

  CheckStep step() const { return step_; }
  bool force() const { return force_; }
  // The action buttons left to right.
  QList<widgets::DialogButton*> buttons() const;
  widgets::DialogButton* button(const QString& label) const;
  // The texts shown in the content, top to bottom.
  QStringList contentTexts() const;
  const std::optional<DownloadProgress>& progress() const { return progress_; }

  // Starts (or restarts) the download with a manual check.
  void startDownload();

 signals:
  void done(std::optional<bool> closed);

 private:
  // Makes the content and the buttons anew for the step; only a change of step does.
  void rebuild();
  // Shows the latest progress in the download's bar and text, in place.
  void showProgress();
  void subscribe();
  void unsubscribe();
  void closeDialog();
  void press(const QString& label);
  void installNow();

  CheckUpdateServices services_;
  bool autoStart_;
  bool autoStarted_ = false;
  bool closedByUser_ = false;
  bool closed_ = false;
  bool force_ = false;
  CheckStep step_ = CheckStep::upToDate;
  std::optional<UpdateInfo> update_;
  std::optional<DownloadProgress> progress_;
  std::optional<QString> error_;
  int64_t failCount_ = 0;
  bool installFailed_ = false;
  QMetaObject::Connection subscription_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
  CheckUpdateProgressBar* bar_ = nullptr;         // while the download is shown
  widgets::ElidedLabel* progressText_ = nullptr;  // while the download is shown
  QTimer* progressPacer_;                         // runs for an interval after a progress is shown
  bool progressPending_ = false;                  // a later progress waits for the pacer
  QWidget* actions_;
  QHBoxLayout* actionsLayout_;
  // Expires with the dialog: a download it started then reports to nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the dialog over `context`'s window (unless `context` went while the rollout was
// computed); completes when it closes.
QFuture<void> showCheckUpdateDialog(QWidget* context, const CheckUpdateServices& services, bool autoStart = false,
                                    std::function<void(CheckUpdateDialog*)> shown = nullptr);

}  // namespace app::update
