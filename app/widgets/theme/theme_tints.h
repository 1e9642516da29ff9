#pragma once
// The tints of the theme: what a row under the pointer, a selected row, a placeholder or
// a field waiting for input lays over the surface, and the frames and strips of the
// editing panels and small menus. The translucent ones are black on the light theme and
// white (or the accent) on the dark one, at the alpha given here; a few panels of the
// light theme use an opaque shade where the dark theme lays white over its surface.

#include "app/widgets/theme/theme_colors.h"

#include <QColor>
#include <QString>

namespace app::widgets {

struct ThemeTints {
  QColor menuHover;      // a menu row under the pointer: white 15 / black 10
  QColor listHover;      // a list or toolbar item under the pointer: white 20 / black 13
  QColor accentSelected; // a selected list row: the accent at 0x38 / 0x1A
  QColor accentActive;   // a field that is capturing input: the accent at 36 / 14
  QColor accentCurrent;  // the current row or cell of a list or grid: the accent at 0x38 / 0x14
  QColor accentHighlight;  // a highlighted button: the accent at 0x30 / 0x14
  QColor faintHover;     // a large button under the pointer: white 0x0F / black 0x08
  QColor hotArea;        // the shade behind a row's small button under the pointer: white 0x1F / black 0x14

  // Placeholders, tiles and their frames.
  QColor subtleFill;          // a placeholder or an idle tile: white 15 / black 10
  QColor subtleFillSelected;  // a selected tile: white 26 / black 16
  QColor subtleBorder;        // the frame of a placeholder or an idle tile: white 26 / black 20
  QColor strongBorder;        // the frame of a selected tile, a separator line: white 41 / black 36
  QColor disabledInk;         // a disabled icon: white 64 / black 64

  // The editing panels (date and time pickers, tab strips, their style sheets).
  QColor controlBorder;   // white 0x29 / #DADCE0
  QColor controlHover;    // white 0x0F / #F1F3F4
  QColor strip;           // a tab strip, a neutral cell: #2A2A2E / #F1F3F4
  QColor stripSelected;   // the selected tab: #3A3A40 / white
  QColor controlDivider;  // white 0x14 / #ECEDEF
  QColor accentDisabled;  // a disabled filled button: the accent at 0x66 / #A9BEF3 (the accent over white)

  // Opaque shades a few widgets share.
  QColor solidHairline;  // a hairline that must not add up where lines cross: #3A3A3C / #E4E6EA
  QColor fieldSurface;   // a text field laid over a card or tile: #1E1E20 / white
  QColor success;        // done, synced: #3EC88E / #22A06B
  QColor warning;        // waiting, nearly full: #E8A33D / #D97706

  // A small menu laid over a card (the picture size menu): its frame, labels, number
  // fields and the band of presets.
  QColor menuFrame;       // white 31 / #E8E8E8
  QColor menuLabel;       // white 217 / #333333
  QColor fieldText;       // white / #262626
  QColor fieldFill;       // white 15 / white
  QColor fieldLine;       // white 46 / #D9D9D9
  QColor bandFill;        // white 20 / #F5F5F5
  QColor bandDivider;     // white 38 / #D9D9D9

  static const ThemeTints& of(Brightness brightness);
  static const ThemeTints& of(bool isDark) { return of(isDark ? Brightness::dark : Brightness::light); }
};

// A colour as a style sheet takes it: "#rrggbb", or "rgba(r,g,b,a)" with the alpha in
// 0..255 when it is not opaque.
QString cssColor(const QColor& c);

}  // namespace app::widgets
