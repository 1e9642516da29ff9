#pragma once
// The colours of the home board by theme (the app theme's colours under the board's
// names), and the icon paths of the card sources.

#include "app/modules/home/data/home_types.h"

#include <QColor>
#include <QString>

class QWidget;

namespace app::home {

struct HomeColors {
  QColor page;      // the page background
  QColor surface;   // cards and menus
  QColor muted;     // secondary text
  QColor quieter;   // tertiary text
  QColor strong;    // primary text
  QColor hover;     // the menu hover tint (white 6 % / black 4 %)
  QColor danger;    // the error colour
  QColor divider;   // the outline (white 10 % / black 8 %)
  QColor accent;
  static HomeColors of(bool dark);
};

bool homeIsDark(const QWidget* widget);

// How long the pointer rests before a tooltip shows: the delete badge, the title-bar
// icons of a card, the chosen folder's path in the card editor.
inline constexpr int kDeleteBadgeTipDelayMs = 400;
inline constexpr int kQuietIconTipDelayMs = 500;
inline constexpr int kFolderPathTipDelayMs = 400;

// The 16 px SVG of a card's source in its title bar.
QString homeSourceIconPath(HomeSource source);
QString homeIconPath(const char* name);  // ":/assets/icons/home/<name>.svg"

// Registers the board's icon resources (also the frame's); later calls do nothing.
void ensureHomeAssets();

}  // namespace app::home
