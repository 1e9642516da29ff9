#pragma once
// Where the annotate toolbar, its option bar, the arrow menu, the font and size menus
// and the hover tip go on the page, next to the selection and inside the page.

#include <QRectF>
#include <QSizeF>

namespace app::screenshot {

inline constexpr double kToolbarWidth = 470;
inline constexpr double kToolbarHeight = 34;
inline constexpr double kOptionBarHeight = 42;
inline constexpr double kArrowMenuHeight = 128;
inline constexpr double kHoverTipHeight = 24;

// The lower bound wins when the bounds cross.
inline double clampLoWins(double v, double lo, double hi) { return v > hi ? (hi < lo ? lo : hi) : (v < lo ? lo : v); }

// The selection (image pixels) on screen, the image scaled to fit the page and centred.
QRectF selectionOnScreen(const QSizeF& page, const QSizeF& image, const QRectF& selection);

struct ToolbarPlacement {
  QRectF rect;  // 470 x 34
  bool above = false;
};
ToolbarPlacement toolbarRect(const QSizeF& page, const QRectF& selectionOnScreen);

double optionsTop(const QSizeF& page, const ToolbarPlacement& toolbar);
// measuredWidth <= 0: not measured yet.
double optionsLeft(const QSizeF& page, const ToolbarPlacement& toolbar, double measuredWidth);
double arrowPanelTop(const QSizeF& page, const ToolbarPlacement& toolbar, double optionsTop);

struct MenuLayout {
  double height = 0;
  double top = 0;
};
// The font or size menu opened from a control whose bottom is controlBottom. The menu
// below the option bar is kept 4 px above the page bottom.
MenuLayout textPanelLayout(const QSizeF& page, bool toolbarAbove, double optionsTop, double controlBottom);

// The hover tip for a label of `length` UTF-16 units over the control rectangle.
QRectF hoverTipRect(const QSizeF& page, int length, const QRectF& control);

}  // namespace app::screenshot
