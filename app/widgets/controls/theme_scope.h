#pragma once
// The theme a widget paints with: the brightness set on the nearest ancestor (or the
// widget itself) by setThemeBrightness, light when none is set. A change of the
// brightness reaches every widget below the root as a QEvent::ThemeChange followed by
// a repaint, so widgets that cache colours (style sheets, palettes) refresh there. A
// widget that moves under a parent of another brightness hears of it the same way
// (theme_follow.h).

#include <QWidget>

class QScrollBar;

#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

const AppTheme& themeOf(const QWidget* widget);

// Sets the brightness for `root` and everything below it.
void setThemeBrightness(QWidget* root, Brightness brightness);

// A palette of its own that a widget was given from one theme takes the other's
// colours: each colour it set that is a theme colour becomes its counterpart in
// `brightness`'s theme (ThemeColors::counterpart); the roles it did not set keep
// following the application palette. Done for every widget of a tree whose brightness
// changes, before it hears of the change.
void retintOwnPalette(QWidget* widget, Brightness brightness);

// Keeps a vertical scroll bar in the theme's thin style (ScrollBarStyle): set when the
// bar is shown and again after each change of the brightness it is drawn in.
void useThemeScrollBar(QScrollBar* bar);

}  // namespace app::widgets
