#pragma once
// The colours of the home board by theme, and the icon paths of the card sources.

#include "app/modules/home/data/home_types.h"

#include <QColor>
#include <QString>

class QWidget;

namespace app::home {

inline const QColor kHomeAccent{0x3B, 0x6E, 0xE8};

struct HomeColors {
  QColor page;      // #161618 / #F7F7F8
  QColor surface;   // #1E1E21 / white
  QColor muted;     // #B8B8BC / #5F6368
  QColor quieter;   // #7B7B80 / #9AA0A6
  QColor strong;    // #F2F2F3 / #2A2A2A
  QColor hover;     // white 6 % / black 4 %
  QColor danger;    // #F2555A / #E5484D
  QColor divider;   // white 10 % / black 8 %
  static HomeColors of(bool dark);
};

bool homeIsDark(const QWidget* widget);

// The 16 px SVG of a card's source in its title bar.
QString homeSourceIconPath(HomeSource source);
QString homeIconPath(const char* name);  // ":/assets/icons/home/<name>.svg"

// Registers the board's icon resources (also the frame's); later calls do nothing.
void ensureHomeAssets();

}  // namespace app::home
