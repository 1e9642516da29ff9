#pragma once
// The look of the task editor and its pickers (light theme colours of the UI kit).

#include <QString>

namespace app::alarm::editing {

inline constexpr const char* kAccent = "#3B6EE8";

// Style sheet of the editor form.
QString editorStyleSheet();
// Style sheet of the picker panels (quick date picker, time-point panel, lists).
QString panelStyleSheet();

}  // namespace app::alarm::editing
