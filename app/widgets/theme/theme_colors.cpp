/*
 * Holds the colour values of the light and dark palettes and answers lookups on them. light() and
 * dark() each build their palette once, on first use, and hand out a reference; of() picks one by
 * brightness. counterpart() compares a colour with one palette to find its equal in the other,
 * while announcement() reads a separate name table and falls back to a palette colour.
 */
#include "app/widgets/theme/theme_colors.h"

namespace app::widgets {
namespace {

// fromRgb() ignores the top byte and gives an opaque colour, so the six-digit values need no
// alpha.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }
QColor black(int alpha) { return QColor(0, 0, 0, alpha); }
QColor white(int alpha = 0xFF) { return QColor(0xFF, 0xFF, 0xFF, alpha); }

ThemePalette makeLight() {
  ThemePalette p;
  p.accent = rgb(0x3B6EE8);
  p.secondary = rgb(0x3B6EE8);
  p.onSecondary = white();
  p.error = rgb(0xE5484D);
  p.pageBackground = rgb(0xF7F7F8);
  p.surface = white();
  p.surfaceContainerHighest = rgb(0xF0F1F3);
  p.textPrimary = rgb(0x2A2A2A);
  p.textSecondary = rgb(0x5F6368);
  p.textTertiary = rgb(0x9AA0A6);
  p.outline = black(0x14);
  p.hairline = black(0x0F);
  p.strongOutline = black(0x24);
  return p;
}

ThemePalette makeDark() {
  ThemePalette p;
  p.accent = rgb(0x3B6EE8);
  p.secondary = rgb(0x7EA0F0);
  p.onSecondary = rgb(0x161618);
  p.error = rgb(0xF2555A);
  p.pageBackground = rgb(0x161618);
  p.surface = rgb(0x1E1E21);
  p.surfaceContainerHighest = rgb(0x26262A);
  p.textPrimary = rgb(0xF2F2F3);
  p.textSecondary = rgb(0xB8B8BC);
  p.textTertiary = rgb(0x7B7B80);
  p.outline = white(0x1A);
  p.hairline = white(0x14);
  p.strongOutline = white(0x29);
  return p;
}

struct AnnouncementColour {
  const char* name;
  QRgb light;
  QRgb dark;
};

// Red, blue and gray repeat the palettes' error, accent and tertiary text values as literals, so a
// change to a palette does not reach them.
constexpr AnnouncementColour kAnnouncementColours[] = {
    {"red", 0xE5484D, 0xF2555A},   {"orange", 0xD97706, 0xE8A33D}, {"yellow", 0xB7791F, 0xE5C07B},
    {"green", 0x22A06B, 0x3EC88E}, {"blue", 0x3B6EE8, 0x3B6EE8},   {"purple", 0x7C4DFF, 0xA98BFF},
    {"gray", 0x9AA0A6, 0x7B7B80},
};

}  // namespace

const ThemePalette& ThemeColors::light() {
  static const ThemePalette palette = makeLight();
  return palette;
}

const ThemePalette& ThemeColors::dark() {
  static const ThemePalette palette = makeDark();
  return palette;
}

const ThemePalette& ThemeColors::of(Brightness brightness) {
  return brightness == Brightness::dark ? dark() : light();
}

QColor ThemeColors::counterpart(const QColor& color, Use use, Brightness brightness) {
  using P = ThemePalette;
  // Order decides between equal colours: the light accent and secondary are both 0x3B6EE8, so that
  // value is taken as the accent and stays 0x3B6EE8 on dark instead of becoming 0x7EA0F0.
  static constexpr QColor P::*kText[] = {&P::textPrimary, &P::textSecondary, &P::textTertiary, &P::accent,
                                         &P::secondary,   &P::error,         &P::onSecondary};
  static constexpr QColor P::*kFill[] = {&P::surface, &P::pageBackground, &P::surfaceContainerHighest, &P::outline,
                                         &P::hairline, &P::strongOutline, &P::accent, &P::error};
  // `brightness` names the target theme, so the colour is looked up in the opposite palette.
  const ThemePalette& from = of(brightness == Brightness::dark ? Brightness::light : Brightness::dark);
  const ThemePalette& to = of(brightness);
  auto find = [&](const auto& tokens) {
    for (auto token : tokens) {
      // QColor equality includes the alpha, which is all that separates outline, hairline and
      // strongOutline within one palette.
      if (from.*token == color) return to.*token;
    }
    return color;
  };
  return use == Use::text ? find(kText) : find(kFill);
}

QColor ThemeColors::announcement(const QString& name, bool isDark) {
  for (const auto& entry : kAnnouncementColours) {
    if (name == QLatin1String(entry.name)) return rgb(isDark ? entry.dark : entry.light);
  }
  return (isDark ? dark() : light()).textSecondary;
}

}  // namespace app::widgets
