#pragma once
// The toolkit's application palette follows the app's theme: whatever paints with its
// palette (text fields, scroll areas, menus, plain labels, the windows of every engine)
// is in the app's light or dark scheme, not in the desktop's palette, which can be
// light while the desktop's stated scheme is dark. The desktop's own palette is kept:
// the one the application had before the theme was first set, and any that someone
// else (the desktop) sets later; the theme's palette is put back over such a one.

#include <QPalette>

#include "app/widgets/theme/theme_colors.h"

namespace app::widgets {

// Sets the application palette to `brightness`'s theme (nothing changes when it is
// already that one). Widgets hear of it as of any change of the application palette.
void applyThemePalette(Brightness brightness);

// The scheme a palette shows: dark when its window colour is dark.
Brightness paletteBrightness(const QPalette& palette);

// The application palette the desktop gave, the theme's own set aside.
QPalette desktopPalette();

// Puts the desktop's palette back and stops putting the theme's over later ones.
void restoreDesktopPalette();

}  // namespace app::widgets
