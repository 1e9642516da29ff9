/*
 * Computes the hover, selection, frame and field colours for each brightness. make() derives
 * translucent tints from a black or white ink and from the palette's accent, and uses fixed opaque
 * shades for some panels and fields. ThemeTints::of() hands out the finished sets, and cssColor()
 * turns a colour into style sheet text.
 */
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
  // Alphas run 0..255, whether written in decimal or hex. Black at 10 takes a white surface to 245
  // per channel; white at 15 lifts a channel of 30 to about 43.
  t.menuHover = withAlpha(ink, dark ? 15 : 10);
  t.listHover = withAlpha(ink, dark ? 20 : 13);
  t.accentSelected = withAlpha(p.accent, dark ? 0x38 : 0x1A);
  t.accentActive = withAlpha(p.accent, dark ? 36 : 14);
  t.accentCurrent = withAlpha(p.accent, dark ? 0x38 : 0x14);
  t.accentHighlight = withAlpha(p.accent, dark ? 0x30 : 0x14);
  t.faintHover = withAlpha(ink, dark ? 0x0F : 0x08);
  t.hotArea = withAlpha(ink, dark ? 0x1F : 0x14);

  t.subtleFill = withAlpha(ink, dark ? 15 : 10);
  t.subtleFillSelected = withAlpha(ink, dark ? 26 : 16);
  t.subtleBorder = withAlpha(ink, dark ? 26 : 20);
  t.strongBorder = withAlpha(ink, dark ? 41 : 36);
  t.disabledInk = withAlpha(ink, 64);

  const QColor white(Qt::white);
  t.controlBorder = dark ? withAlpha(white, 0x29) : QColor::fromRgb(0xDADCE0);
  t.controlHover = dark ? withAlpha(white, 0x0F) : QColor::fromRgb(0xF1F3F4);
  t.strip = dark ? QColor::fromRgb(0x2A2A2E) : QColor::fromRgb(0xF1F3F4);
  t.stripSelected = dark ? QColor::fromRgb(0x3A3A40) : white;
  t.controlDivider = dark ? withAlpha(white, 0x14) : QColor::fromRgb(0xECEDEF);
  t.accentDisabled = dark ? withAlpha(p.accent, 0x66) : QColor::fromRgb(0xA9BEF3);

  t.solidHairline = dark ? QColor::fromRgb(0x3A3A3C) : QColor::fromRgb(0xE4E6EA);
  t.fieldSurface = dark ? QColor::fromRgb(0x1E1E20) : white;
  t.success = dark ? QColor::fromRgb(0x3EC88E) : QColor::fromRgb(0x22A06B);
  t.warning = dark ? QColor::fromRgb(0xE8A33D) : QColor::fromRgb(0xD97706);

  t.menuFrame = dark ? withAlpha(white, 31) : QColor::fromRgb(0xE8E8E8);
  t.menuLabel = dark ? withAlpha(white, 217) : QColor::fromRgb(0x333333);
  t.fieldText = dark ? white : QColor::fromRgb(0x262626);
  t.fieldFill = dark ? withAlpha(white, 15) : white;
  t.fieldLine = dark ? withAlpha(white, 46) : QColor::fromRgb(0xD9D9D9);
  t.bandFill = dark ? withAlpha(white, 20) : QColor::fromRgb(0xF5F5F5);
  t.bandDivider = dark ? withAlpha(white, 38) : QColor::fromRgb(0xD9D9D9);
  return t;
}

}  // namespace

QString cssColor(const QColor& c) {
  // name() leaves the alpha out, so it serves opaque colours only; black at alpha 10 becomes
  // "rgba(0,0,0,10)".
  return c.alpha() == 255 ? c.name() : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

const ThemeTints& ThemeTints::of(Brightness brightness) {
  // The first call builds both sets, whichever is asked for; later calls only choose a reference,
  // which stays valid while the program runs.
  static const ThemeTints light = make(Brightness::light);
  static const ThemeTints dark = make(Brightness::dark);
  return brightness == Brightness::dark ? dark : light;
}

}  // namespace app::widgets
