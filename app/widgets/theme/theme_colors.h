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
};

}  // namespace app::widgets
