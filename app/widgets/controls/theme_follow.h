#pragma once
// A widget built on its own paints and styles itself in the light theme (it has no
// ancestor with a brightness yet). When it later moves under a parent whose tree has
// another brightness, it and everything below it get a QEvent::ThemeChange, as on a
// change of the brightness itself, so that colours cached at construction (style
// sheets, palettes, tinted icons) are made again for the tree it now belongs to.

namespace app::widgets {

// Starts watching every widget of the application for such moves; once per
// application, further calls do nothing.
void followThemeAcrossParents();

}  // namespace app::widgets
