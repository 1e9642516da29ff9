#pragma once
// The two palettes of the app and the colours of server announcements. Every widget
// takes its colours from here (through AppTheme); none hard-codes one of these.

#include <QColor>
#include <QString>

namespace app::widgets {

enum class Brightness { light, dark };

struct ThemePalette {
  QColor accent;                   // primary
  QColor secondary;                // accent in the secondary role
  QColor onSecondary;              // text on the secondary role
  QColor error;
  QColor pageBackground;
  QColor surface;                  // panels, title bar, menus, input fill
  QColor surfaceContainerHighest;
  QColor textPrimary;
  QColor textSecondary;
  QColor textTertiary;             // hints, disabled
  QColor outline;
  QColor hairline;                 // dividers, frame borders
  QColor strongOutline;            // outlined buttons, switch tracks
};

struct ThemeColors {
  static const ThemePalette& light();
  static const ThemePalette& dark();
  static const ThemePalette& of(Brightness brightness);

  // The colour of an announcement by its colour name ("red", "orange", "yellow",
  // "green", "blue", "purple", "gray"), compared exactly; any other text gives the
  // secondary text colour.
  static QColor announcement(const QString& name, bool isDark);

  // A colour of one palette in the other: when `color` is one of the other palette's
  // colours of its kind (for text: the text colours, accent, secondary and error; for
  // fills and lines: the backgrounds, surfaces and outlines, accent and error; the
  // first that matches), that colour of `brightness`'s palette; otherwise `color` as it
  // is (white text on a filled button stays white). A widget that was given a theme
  // colour takes its counterpart this way when the theme changes under it.
  enum class Use { text, fill };
  static QColor counterpart(const QColor& color, Use use, Brightness brightness);
};

}  // namespace app::widgets
