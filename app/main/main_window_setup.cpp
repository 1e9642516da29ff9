#include "app/main/main_window_setup.h"

#include <QPointer>
#include <cstdio>
#include <stdexcept>

#include "app/core/foundation/debug_log.h"
#include "common/futures.h"

namespace app {
namespace {

namespace futures = vorlenta::futures;

// A step over the client: fails (and so ends the set-up) once the client is gone.
futures::Step windowStep(QPointer<window::WindowManagerClient> windows,
                         std::function<QFuture<void>(window::WindowManagerClient&)> call) {
  return futures::awaitStep<void>([windows, call]() -> QFuture<void> {
    if (!windows) throw std::runtime_error("window manager gone");
    return call(*windows);
  });
}

}  // namespace

void HideToTrayListener::onWindowClose() { windows_.hide(); }

void initWindow(window::WindowManagerClient& windows, bool autostart, HideToTrayListener* hideToTray,
                    QObject* context, std::function<void()> done) {
  QPointer<window::WindowManagerClient> client(&windows);
  window::WindowOptions options;
  options.size = kMainWindowSize;
  options.center = true;
  options.minimumSize = kMainWindowSize;
  options.title = QString::fromUtf8(kMainWindowTitle);
  options.titleBarHidden = true;

  std::vector<futures::Step> steps{
      windowStep(client, [](auto& w) { return w.ensureInitialized(); }),
      windowStep(client, [options](auto& w) { return w.waitUntilReadyToShow(options); }),
  };
  if (autostart) {
    steps.push_back(windowStep(client, [](auto& w) {
      std::printf("[launch-args] 开机自启 → 隐藏主窗口，驻留托盘\n");
      std::fflush(stdout);
      return w.hide();
    }));
  } else {
    steps.push_back(windowStep(client, [](auto& w) { return w.show(); }));
    steps.push_back(windowStep(client, [](auto& w) { return w.focus(); }));
  }
  steps.push_back(windowStep(client, [](auto& w) { return w.maximize(); }));
  steps.push_back(windowStep(client, [](auto& w) { return w.setMinimumSize(kMainWindowSize); }));
  steps.push_back(windowStep(client, [hideToTray](auto& w) {
    QFuture<void> f = w.setPreventClose(true);
    w.addListener(hideToTray);
    return f;
  }));

  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  futures::runSteps(std::move(steps))
      .then(context, [finish] { (*finish)(); })
      .onFailed(context, [finish](const std::exception& e) {
        dlog(QStringLiteral("[window] 主窗口设置失败（继续启动）: ") + QString::fromUtf8(e.what()));
        (*finish)();
      });
}

}  // namespace app
