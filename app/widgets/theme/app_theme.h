#pragma once
// The complete look of the app for one brightness: the colour scheme, the font
// families and the settings of the shared controls (buttons, menus, dividers, input
// fields, text theme, scroll bars, switches). The root installs one of the two
// themes; widgets paint from the active one. Sizes are logical pixels.

#include <QColor>
#include <QMarginsF>
#include <QPalette>
#include <QStringList>
#include <optional>

#include "app/widgets/theme/theme_colors.h"

namespace app::widgets {

struct ColorScheme {
  Brightness brightness = Brightness::light;
  QColor primary;
  QColor onPrimary;
  QColor secondary;
  QColor onSecondary;
  QColor error;
  QColor onError;
  QColor surface;
  QColor onSurface;
  QColor surfaceContainerHighest;
  QColor onSurfaceVariant;
  QColor outline;
  QColor outlineVariant;
};

struct ButtonStyle {
  QColor foreground;   // invalid: the button's own (filled buttons)
  QColor border;       // invalid: no border
  qreal radius = 0;
  QColor overlay;      // hover / press tint
};

struct MenuStyle {
  QColor background;
  qreal radius = 0;
  QColor border;
  int elevation = 0;
  int textPixelSize = 0;
  QColor textColor;
};

struct DividerStyle {
  QColor color;
  qreal thickness = 0;
  qreal space = 0;
};

struct InputBorder {
  QColor color;
  qreal width = 1;
};

struct InputStyle {
  bool dense = false;
  bool filled = false;
  QColor fill;
  QMarginsF contentPadding;  // left, top, right, bottom
  int labelPixelSize = 0;
  QColor labelColor;
  int hintPixelSize = 0;
  QColor hintColor;
  qreal radius = 0;
  InputBorder enabledBorder;
  InputBorder focusedBorder;
  InputBorder errorBorder;
  InputBorder focusedErrorBorder;
};

struct TextThemeEntry {
  int pixelSize = 0;
  int weight = 400;
  QColor color;
};

struct TextTheme {
  TextThemeEntry displayLarge;
  TextThemeEntry headlineSmall;
  TextThemeEntry titleMedium;
  TextThemeEntry bodyMedium;
  TextThemeEntry bodySmall;
  TextThemeEntry labelSmall;
};

struct ScrollBarStyle {
  qreal thickness = 0;
  qreal radius = 0;
  qreal minThumbLength = 0;
  bool trackVisible = false;
  QColor thumb;
  QColor thumbHovered;
  // A style sheet for a vertical QScrollBar: this thickness, rounded thumb in the thumb
  // colours (hovered too), no arrows and a transparent track.
  QString verticalSheet() const;
  // The same for a horizontal QScrollBar.
  QString horizontalSheet() const;
};

struct SwitchStyle {
  ThemePalette palette;
  QColor thumb(bool on, bool enabled) const;
  QColor track(bool on, bool enabled) const;
};

struct AppTheme {
  Brightness brightness = Brightness::light;
  ThemePalette palette;
  ColorScheme scheme;
  QColor pageBackground;
  QStringList fontFamilies;  // a CJK family first, so Chinese text never falls back to boxes
  ButtonStyle textButton;
  ButtonStyle outlinedButton;
  ButtonStyle filledButton;
  MenuStyle menu;
  DividerStyle divider;
  QColor dividerColor;
  InputStyle input;
  TextTheme textTheme;
  ScrollBarStyle scrollBar;
  SwitchStyle switches;

  // The toolkit's palette in this theme: what a widget that paints with its palette
  // (a text field's fill, a scroll area's viewport, a plain label's text, a menu)
  // shows, so that such a widget is in the theme too.
  QPalette toolkitPalette() const;

  static const AppTheme& light();
  static const AppTheme& dark();
  static const AppTheme& of(Brightness brightness);

 private:
  static AppTheme build(Brightness brightness);
};

// True when the theme's brightness is dark.
bool isDark(const AppTheme& theme);

// The width of a hint dialog on a screen of the given width: the width minus 80, at
// most 400; an unknown width gives 400.
qreal hintDialogWidthFor(std::optional<qreal> screenWidth);

}  // namespace app::widgets
