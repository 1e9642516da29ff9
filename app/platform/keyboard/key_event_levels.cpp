/*
 * Finds the levels of a pressed key by asking the X server for its current map.
 */
#include "app/platform/keyboard/key_event_levels.h"

#include "app/platform/keyboard/x11_keyboard_layout.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace app::platform {

hotkey::KeyLevels keyLevelsOf(const QKeyEvent& event) {
  if (event.nativeScanCode() == 0 || !qGuiApp) return {};
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return {};
  // A state of 0x2000 has bit 13 set, which selects group 1.
  return X11KeyboardLayout(x11->display())
      .levels(event.nativeScanCode(), keyboardGroupOfState(event.nativeModifiers()));
}

}  // namespace app::platform
