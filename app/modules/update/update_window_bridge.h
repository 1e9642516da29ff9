#pragma once
// UpdateWindowBridge: the main engine's side of the update window. It asks the host on
// "vorlenta/reminder_main" to open an update window (kind "update"), reuses a window
// that is open in the same mode, closes and reopens one whose mode changed, closes it,
// and tells whether it is still open. The window's button reports come back as
// "update_action" and go to UpdateWindowActions (app/core/update).

#include <QFuture>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace app::update {

// What opens a window: the open map's values.
struct UpdateWindowRequest {
  QString changelog;  // trimmed, line breaks already in place
  QString currentVersion;
  bool force = false;
  double height = 150;
  QString mode;  // one of the five mode names
  QString version;
};

class UpdateWindowBridge {
 public:
  // Calls the host on the main channel of `messenger`, which must outlive the bridge.
  explicit UpdateWindowBridge(engine::BinaryMessenger& messenger);
  ~UpdateWindowBridge();

  // The window id (0 when the host call failed or answered null).
  QFuture<int64_t> open(const UpdateWindowRequest& request);
  QFuture<void> close();
  QFuture<bool> isAliveNow();
  QFuture<bool> isAliveWithMode(const QString& mode);

  int64_t windowId() const { return state_->id; }
  QString mode() const { return state_->mode; }

 private:
  struct State {
    int64_t id = 0;
    QString mode;
  };
  QFuture<bool> isWindowAlive(int64_t id);
  QFuture<int64_t> openNew(const UpdateWindowRequest& request);
  std::unique_ptr<engine::MethodChannel> channel_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Expires with the bridge: pending answers then touch nothing of it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::update
