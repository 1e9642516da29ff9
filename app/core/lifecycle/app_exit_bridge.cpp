#include "app/core/lifecycle/app_exit_bridge.h"

#include "app/core/database_manager/database_manager.h"
#include "common/channels/app_lifecycle.h"
#include "common/futures.h"

namespace app {
namespace {

namespace wire = vorlenta::channels::app_lifecycle;

}  // namespace

AppExitBridge::AppExitBridge(engine::BinaryMessenger& messenger, ExitReport exitReport)
    : HostClient(messenger, wire::kChannel), exitReport_(std::move(exitReport)) {
  channel().setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method != wire::kBeforeExit) {
      result->success();
      return;
    }
    std::shared_ptr<engine::MethodResult> answer(std::move(result));
    vorlenta::futures::whenDone(beforeExit(), [answer](QFuture<void>) { answer->success(true); });
  });
}

void AppExitBridge::requestQuit() {
  if (engine::MethodChannel* channel = current()) channel->invokeMethod(wire::kQuit);
}

QFuture<void> AppExitBridge::beforeExit() {
  if (exiting_) return *exiting_;
  auto done = vorlenta::futures::makePromise<void>();
  exiting_ = done->future();
  auto closeDatabase = [done] {
    try {
      DatabaseManager::shutdownCurrent();
    } catch (...) {
      // The process ends right after; a failed close changes nothing for the answer.
    }
    vorlenta::futures::resolve(done);
  };
  QFuture<void> report;
  try {
    if (exitReport_) report = exitReport_();
  } catch (...) {
    report = QFuture<void>();
  }
  // The report goes out while the database is still open.
  if (report.isValid() && !report.isFinished()) vorlenta::futures::whenDone(report, [closeDatabase](QFuture<void>) { closeDatabase(); });
  else closeDatabase();
  return *exiting_;
}

}  // namespace app
