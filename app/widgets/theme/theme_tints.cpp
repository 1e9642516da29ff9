#include "app/widgets/theme/theme_tints.h"

namespace app::widgets {
namespace {

QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

ThemeTints make(Brightness brightness) {
  const ThemePalette& p = ThemeColors::of(brightness);
  const bool dark = brightness == Brightness::dark;
  const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
  ThemeTints t;
  t.menuHover = withAlpha(ink, dark ? 15 : 10);
  t.listHover = withAlpha(ink, dark ? 20 : 13);
  t.accentSelected = withAlpha(p.accent, dark ? 0x38 : 0x1A);
  t.accentActive = withAlpha(p.accent, dark ? 36 : 14);
  return t;
}

}  // namespace

const ThemeTints& ThemeTints::of(Brightness brightness) {
  static const ThemeTints light = make(Brightness::light);
  static const ThemeTints dark = make(Brightness::dark);
  return brightness == Brightness::dark ? dark : light;
}

}  // namespace app::widgets
