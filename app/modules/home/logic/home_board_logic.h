#pragma once
// The arithmetic of the home board: the canvas grid, where a new card goes, the next
// free "新建文件夹" name, the tools grid's spacing, the declared heights and sort
// fields of the home menus, where the sort menu opens, the placement rule of the home
// popup layer, and the right-click gate's timing. Pure functions.

#include "app/modules/home/data/home_types.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace app::widgets {
struct AnchoredPopupData;
}

namespace app::home {

// --- canvas ------------------------------------------------------------------------
inline constexpr double kCanvasMargin = 16;
inline constexpr double kNewCardWidth = 300;
inline constexpr double kNewCardHeight = 350;

struct CanvasGrid {
  double usableWidth = 0;   // UW = W - 32
  double usableHeight = 0;  // UH = H - 32
  double gridWidth = 0;     // GW = floor(UW / 10) * 10
  double gridHeight = 0;    // GH
};
CanvasGrid canvasGridFor(double width, double height);

// The top-left of a new 300 x 350 card: the request's position, else the middle of
// the usable area, floored to the grid and kept inside (0 .. GW - 300, 0 .. GH - 350).
QPointF newCardPosition(const std::optional<QPointF>& requested, const CanvasGrid& grid);

// The delete badge's top-left for a card at (x, y) of width w.
QPointF deleteBadgePosition(double x, double y, double w);

// --- tools grid --------------------------------------------------------------------
struct ToolsGridSpacing {
  double rowSpacing = 0;
  double topOffset = 0;
};
ToolsGridSpacing toolsGridSpacing(int entryCount, double bodyHeight);

// --- menus -------------------------------------------------------------------------
struct HomeMenuRowSpec {
  QString label;
  QString value;  // empty: a divider
};
std::vector<HomeMenuRowSpec> homeBlankMenuRows();
std::vector<HomeMenuRowSpec> homeCardMenuRows(bool editable);
// rows with a value x 30 + 5 with a divider + 2.
double homeMenuDeclaredHeight(const std::vector<HomeMenuRowSpec>& rows);

struct HomeSortField {
  QString id;
  QString label;
  bool operator==(const HomeSortField&) const = default;
};
std::vector<HomeSortField> homeSortFields(HomeSource source);
// The field of that id, else the source's default field, else the first (an empty
// field for tools).
HomeSortField homeSortCurrentField(HomeSource source, const QString& id);
// Whether the sort menu opens to the right of a button whose left edge is at x.
bool homeSortMenuOpensRight(double anchorLeft, double screenWidth);
// The sub-panel's top after the room rule: lifted to stay 8 px above the screen's
// bottom, never above the panel's top.
double homeSortSubPanelTop(double rowTop, double panelGlobalTop, double screenHeight, double subPanelHeight);

// --- popup layer -------------------------------------------------------------------
// Where the home layer puts a popup of `popupSize` in a layer of `layerSize` whose
// global top-left is `layerOrigin`.
QRectF homePopupPlacement(const widgets::AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                          const QSizeF& popupSize);

}  // namespace app::home
