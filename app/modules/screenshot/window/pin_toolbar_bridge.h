#pragma once
// Inside the annotate engine, the meeting point of the window app (which owns the
// annotate channel and this bridge) and an annotate page editing a pinned image (which
// owns the tools): relayed pin-toolbar actions go to the page's handler, and the page's
// toolbar state is kept here and announced to the window app.

#include "engine/encodable_value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app::screenshot {

struct PinToolbarAction {
  QString action;               // empty when the message had none
  std::optional<QString> tool;  // for pickTool
  engine::EncodableMap args;    // the whole message map
};

struct PinToolbarStateUpdate {
  std::optional<QString> tool;
  std::optional<bool> canUndo, canRedo, isDark;
  std::optional<engine::EncodableMap> style;
  std::optional<QStringList> fonts;
};

class PinToolbarBridge {
 public:
  std::function<void(const PinToolbarAction&)> onAction;
  std::function<void()> onStateChanged;

  QString tool = QStringLiteral("none");
  bool canUndo = false, canRedo = false, isDark = false;
  engine::EncodableMap style;
  QStringList fonts;

  // Given values replace the stored ones; the listener hears every call.
  void updateState(const PinToolbarStateUpdate& update);
  // Calls the page's handler, or logs the drop when none is attached.
  void dispatch(const PinToolbarAction& action);
  // The state as sent to the host: {tool, canUndo, canRedo, isDark, style, fonts}.
  engine::EncodableMap stateMap() const;
  // The action of a relayed message map.
  static PinToolbarAction actionFromMap(const engine::EncodableMap* map);
};

}  // namespace app::screenshot
