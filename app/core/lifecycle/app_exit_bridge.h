#pragma once
// The main engine's side of the host's lifecycle channel (common/channels/
// app_lifecycle.h).
//
// The host asks `beforeExit` before the process ends: from then on no window takes
// input (vorlenta::UserInputBlock), edits under way land, and the open editors save
// what is pending (PendingSaves::flushAll: every write to its end, the limit only ends
// a hang) while the app sends its exit report (the usage reporter's running time and
// its bounded flush). While that work is under way the app tells the host `exitBusy`,
// at once and every kExitBusyReportMs, so that the host keeps waiting for it. Once
// both are done it shuts its data layer down (DatabaseManager::shutdownCurrent,
// errors ignored) and answers true; a second `beforeExit` answers true again (once
// the first is done) and reports and closes nothing twice. Any other method is answered with null. The app asks the host
// to quit with requestQuit (the start-up hands the bridge, or a function over it, to
// whoever quits: the update dialog and the update window); the host then runs its quit
// sequence, which calls `beforeExit` first.

#include <QFuture>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <memory>

#include "app/core/foundation/host_call.h"
#include "common/input_block.h"

namespace app {

class AppExitBridge : public QObject, public HostClient<AppExitBridge> {
  Q_OBJECT

 public:
  // Installs the `beforeExit` handler on the main engine's messenger.
  // `exitReport` runs first at `beforeExit` and bounds its own time; its outcome is
  // not looked at.
  using ExitReport = std::function<QFuture<void>()>;
  explicit AppExitBridge(engine::BinaryMessenger& messenger, ExitReport exitReport = {}, QObject* parent = nullptr);

  // Sends `quit`; the answer and any error are ignored.
  void requestQuit();

 private:
  // Resolves once the report is sent and the data layer is down.
  QFuture<void> beforeExit();
  // `exitBusy` to the host; its answer is not looked at.
  void reportBusy();

  ExitReport exitReport_;
  std::optional<QFuture<void>> exiting_;  // the first `beforeExit`'s work
  std::unique_ptr<vorlenta::UserInputBlock> inputBlock_;
  QTimer busyReports_;  // while the exit work is under way
};

}  // namespace app
