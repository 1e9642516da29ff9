#include "app/core/lifecycle/app_exit_bridge.h"

#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/pending_saves.h"
#include "common/channels/app_lifecycle.h"
#include "common/futures.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace app {
namespace {

namespace app_lifecycle_wire = vorlenta::channels::app_lifecycle;

}  // namespace

AppExitBridge::AppExitBridge(engine::BinaryMessenger& messenger, ExitReport exitReport, QObject* parent)
    : QObject(parent), HostClient(messenger, app_lifecycle_wire::kChannel), exitReport_(std::move(exitReport)) {
  channel().setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method != app_lifecycle_wire::kBeforeExit) {
      result->success();
      return;
    }
    std::shared_ptr<engine::MethodResult> answer(std::move(result));
    // The host hears from the app before the saves start: they may hold the GUI
    // thread for a while (a large body laid out and encoded).
    const bool pending = PendingSaves::flushCount() > 0 || PendingSaves::runningWrites() > 0 ||
                         PendingSaves::runningEdits() > 0;
    if (pending) reportBusy();
    QFuture<void> work = beforeExit();
    if (!work.isFinished()) {
      if (!pending) reportBusy();
      busyReports_.start();
    }
    QPointer<AppExitBridge> self(this);
    vorlenta::futures::whenDone(work, [answer, self](QFuture<void>) {
      if (self) self->busyReports_.stop();
      answer->success(true);
    });
  });
  busyReports_.setInterval(app_lifecycle_wire::kExitBusyReportMs);
  connect(&busyReports_, &QTimer::timeout, this, [this] {
    if (exiting_ && exiting_->isFinished()) busyReports_.stop();
    else reportBusy();
  });
}

void AppExitBridge::reportBusy() { channel().invokeMethod(app_lifecycle_wire::kExitBusy); }

void AppExitBridge::requestQuit() {
  channel().invokeMethod(app_lifecycle_wire::kQuit);
}

QFuture<void> AppExitBridge::beforeExit() {
  if (exiting_) return *exiting_;
  auto done = vorlenta::futures::makePromise<void>();
  exiting_ = done->future();
  // Nothing is edited any more, also by input the window system has queued already:
  // what is saved below is the last state.
  inputBlock_ = std::make_unique<vorlenta::UserInputBlock>();
  // The editors' pending saves and the report go out while the database is still
  // open. The report bounds its own time; the saves take theirs, however long (the
  // host keeps waiting while the app reports that it is busy): the limit only ends a
  // hang.
  QList<QFuture<void>> before;
  try {
    before << PendingSaves::flushAll(PendingSaves::kQuitLimitMs);
  } catch (...) {
  }
  try {
    if (exitReport_) before << exitReport_();
  } catch (...) {
  }
  before.removeIf([](const QFuture<void>& f) { return f.isFinished(); });  // a default future counts as finished
  auto left = std::make_shared<int>(int(before.size()));
  auto closeDatabase = [done, left] {
    if (*left > 0 && --*left > 0) return;
    try {
      DatabaseManager::shutdownCurrent();
    } catch (...) {
      // The process ends right after; a failed close changes nothing for the answer.
    }
    vorlenta::futures::resolve(done);
  };
  if (before.isEmpty()) closeDatabase();
  for (const QFuture<void>& f : before) vorlenta::futures::whenDone(f, [closeDatabase](QFuture<void>) { closeDatabase(); });
  return *exiting_;
}

}  // namespace app
