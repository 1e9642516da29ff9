#pragma once
// The translucent fills of the theme: what a row under the pointer, a selected row and
// a field waiting for input lay over the surface. Each is black on the light theme and
// white (or the accent) on the dark one, at the alpha given here.

#include "app/widgets/theme/theme_colors.h"

#include <QColor>

namespace app::widgets {

struct ThemeTints {
  QColor menuHover;      // a menu row under the pointer: white 15 / black 10
  QColor listHover;      // a list or toolbar item under the pointer: white 20 / black 13
  QColor accentSelected; // a selected list row: the accent at 0x38 / 0x1A
  QColor accentActive;   // a field that is capturing input: the accent at 36 / 14

  static const ThemeTints& of(Brightness brightness);
  static const ThemeTints& of(bool isDark) { return of(isDark ? Brightness::dark : Brightness::light); }
};

}  // namespace app::widgets
