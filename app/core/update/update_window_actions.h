#pragma once
// The main engine's handler of what the update window reports ("update_action"
// {"action", "windowId"} on the reminder bridge's channel). It logs
// "[UPD_WIN] 收到动作: <action>" and then:
// - "update" runs the executor start-up installed; without one it logs
//   "[UPD_WIN] onExecuteUpdate 未注入 → 退化为仅退出" and asks the host to quit;
// - "openMainAndDownload" and "gotoWebsite" run the handlers start-up installed (nothing
//   when none is);
// - "quit" asks the host to quit;
// - anything else (an absent or non-text action included) does nothing.

#include <functional>

#include "engine/encodable_value.h"

namespace app::update {

// The three handlers start-up installs.
struct UpdateWindowHandlers {
  std::function<void()> openMainAndDownload;
  std::function<void()> executeUpdate;
  std::function<void()> gotoWebsite;
};

class UpdateWindowActions {
 public:
  // `quit` asks the host to quit.
  explicit UpdateWindowActions(std::function<void()> quit) : quit_(std::move(quit)) {}

  void setHandlers(UpdateWindowHandlers handlers) { handlers_ = std::move(handlers); }
  const UpdateWindowHandlers& handlers() const { return handlers_; }

  void handle(const engine::EncodableValue& arguments) const;

 private:
  std::function<void()> quit_;
  UpdateWindowHandlers handlers_;
};

}  // namespace app::update
