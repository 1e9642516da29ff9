/*
 * Passes toolbar actions one way and toolbar state the other. A relayed message map becomes an
 * action in actionFromMap, and dispatch hands it to the one attached handler. In the other
 * direction updateState merges partial changes into the stored fields and signals the listener,
 * which can then take a full snapshot from stateMap.
 */
#include "app/modules/screenshot/window/pin_toolbar_bridge.h"

#include "app/core/foundation/debug_log.h"
#include "engine/method_channel.h"

namespace app::screenshot {

// Each test asks whether a value was given, not whether it is true: a given false for canUndo is
// stored, an absent one keeps the old value. The listener runs last, so it sees every field
// already merged.
void PinToolbarBridge::updateState(const PinToolbarStateUpdate& u) {
  if (u.tool) tool = *u.tool;
  if (u.canUndo) canUndo = *u.canUndo;
  if (u.canRedo) canRedo = *u.canRedo;
  if (u.isDark) isDark = *u.isDark;
  if (u.style) style = *u.style;
  if (u.fonts) fonts = *u.fonts;
  if (onStateChanged) onStateChanged();
}

void PinToolbarBridge::dispatch(const PinToolbarAction& action) {
  if (!onAction) {
    dlog(QStringLiteral("[PINBRIDGE] DROP action=%1: no handler attached").arg(action.action));
    return;
  }
  dlog(QStringLiteral("[PINBRIDGE] exec action=%1").arg(action.action));
  onAction(action);
}

engine::EncodableMap PinToolbarBridge::stateMap() const {
  engine::EncodableList fontList;
  for (const QString& f : fonts) fontList.emplace_back(engine::WideToUtf8(f));
  engine::EncodableMap m;
  m.emplace(engine::EncodableValue("tool"), engine::EncodableValue(engine::WideToUtf8(tool)));
  m.emplace(engine::EncodableValue("canUndo"), engine::EncodableValue(canUndo));
  m.emplace(engine::EncodableValue("canRedo"), engine::EncodableValue(canRedo));
  m.emplace(engine::EncodableValue("isDark"), engine::EncodableValue(isDark));
  m.emplace(engine::EncodableValue("style"), engine::EncodableValue(style));
  m.emplace(engine::EncodableValue("fonts"), engine::EncodableValue(std::move(fontList)));
  return m;
}

PinToolbarAction PinToolbarBridge::actionFromMap(const engine::EncodableMap* map) {
  PinToolbarAction a;
  a.action = engine::Utf8ToWide(engine::GetStringArg(map, "action", ""));
  // A tool that is missing or not a string leaves a.tool unset.
  if (const engine::EncodableValue* t = engine::FindArg(map, "tool"))
    if (const auto* s = t->getIf<std::string>()) a.tool = engine::Utf8ToWide(*s);
  if (map) a.args = *map;
  return a;
}

}  // namespace app::screenshot
