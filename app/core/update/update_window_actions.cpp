/*
 * Logs one report from the update window, then routes it by its action text to an installed
 * handler or to the quit callback. Handlers are looked up on each call, so they may be installed
 * after construction.
 */
#include "app/core/update/update_window_actions.h"

#include "app/core/update/update_console.h"

namespace app::update {

void UpdateWindowActions::handle(const engine::EncodableValue& arguments) const {
  std::string action;
  // Any mismatch in shape leaves the action empty; it is still logged.
  if (const auto* map = arguments.getIf<engine::EncodableMap>()) {
    const auto it = map->find(engine::EncodableValue("action"));
    if (it != map->end())
      if (const auto* text = it->second.getIf<std::string>()) action = *text;
  }
  consoleLine(QStringLiteral("[UPD_WIN] 收到动作: ") + QString::fromStdString(action));
  auto quit = [this] {
    if (quit_) quit_();
  };
  if (action == "update") {
    // Quitting is left to the handler once one is installed.
    if (handlers_.executeUpdate) return handlers_.executeUpdate();
    consoleLine(QStringLiteral("[UPD_WIN] onExecuteUpdate 未注入 → 退化为仅退出"));
    return quit();
  }
  if (action == "openMainAndDownload") {
    if (handlers_.openMainAndDownload) handlers_.openMainAndDownload();
    return;
  }
  if (action == "gotoWebsite") {
    if (handlers_.gotoWebsite) handlers_.gotoWebsite();
    return;
  }
  if (action == "quit") quit();
}

}  // namespace app::update
