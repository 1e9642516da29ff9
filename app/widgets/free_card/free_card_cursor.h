#pragma once
// The host's native cursor for the home desktop: requests on the main engine's
// "vorlenta/cursor" channel. A request is sent and not waited for; its answer is
// ignored. The parts that change the cursor are given the client; without one they
// send nothing.

#include <QString>

#include "app/core/foundation/host_call.h"

namespace app::widgets {

class FreeCardCursor : public HostClient<FreeCardCursor> {
 public:
  explicit FreeCardCursor(engine::BinaryMessenger& messenger);

  // The four-way move cursor.
  void move();
  // The pointing hand.
  void pointer();
  // Back to the default arrow.
  void reset();
  // Any cursor kind of the channel ("default", "move", "pointer", "tl", "tr", "bl", "br").
  void request(const QString& kind);
};

}  // namespace app::widgets
