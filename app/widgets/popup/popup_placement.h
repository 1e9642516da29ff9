#pragma once
// Where an anchored popup goes: the room budget of a menu, the above/below choice,
// the placement of an entry in its layer and the correction after measuring.
// Pure functions; the layer applies their results.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "app/widgets/popup/anchored_popup_data.h"

namespace app::widgets {

// Margin kept between a popup and the layer's edges.
inline constexpr qreal kPopupEdgeMargin = 8;
// Gap between the anchor and a popup opened below or above it.
inline constexpr qreal kPopupAnchorGap = 5;
// Width of the sidebar left of the area where centred popups are placed.
inline constexpr qreal kCenteredLeftInset = 316;

// The height a menu may take of a space s: 0.7 x max(s - 8, 48).
qreal menuBudgetFor(qreal space);

// The most a menu hanging under a box may be high: the room from the box's bottom to
// the bottom of the area (window or screen) less 8, never under 48.
int menuMaxHeightBelow(int areaBottom, int boxTop, int boxHeight);

// Whether a popup with the given height hint opens above its anchor.
bool shouldPopupAbove(qreal spaceAbove, qreal spaceBelow, qreal popupHeight);

// How the layer places an entry.
enum class PopupPlacementKind { centered, sideRight, alignRight, anchored };

PopupPlacementKind placementKindOf(const AnchoredPopupData& entry);

// The largest size the popup may take in a layer of the given size: the centred
// area for centred popups; otherwise the layer's height less the margins (at least
// 48), and its width less the margins for popups the layer draws a panel around,
// unbounded (infinite) width for the others. A popup whose content is higher scrolls.
QSizeF popupMaxSize(const AnchoredPopupData& entry, const QSizeF& layerSize);

// The room MenuAnchorInfo reports: from the layer's top to the anchor's top when the
// popup opens above, from the anchor's bottom to the layer's bottom otherwise.
qreal popupAvailableHeight(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin);

// The top of a popup of the given height (0: its hint) placed below/above its anchor,
// after the lifts, held inside the layer's margins (the top margin wins).
qreal popupTop(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin, qreal height);

// The left edge of a popup `width` wide hanging on an anchor at x: at x, or, where that
// passes the right margin, with its right edge on the anchor's right edge; held inside
// both margins (the left one wins).
qreal popupLeft(qreal x, qreal anchorWidth, qreal width, qreal roomWidth);

// The popup moved, as little as it takes, inside the margins of the room; one that fits
// the room only without its margins is centred in it, one larger than the room sits at
// the top-left margins.
QRectF keepInRoom(const QRectF& popup, const QSizeF& roomSize);

// The popup's rectangle in layer coordinates, given the size it takes. Every placement
// keeps the popup inside the margins on all four sides where it fits: the default one
// meets its anchor below (above), or flips onto the anchor's right edge; side-right
// opens left of the anchor where the right has no room; right-aligned is held inside
// both margins.
QRectF placePopup(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                  const QSizeF& popupSize);

// Where a popup of `size` opens on `anchor` in `room` (all three in the same
// coordinates, a screen's, say) by the rules of a layer covering the room: below the
// anchor 5 px apart, or above it where it does not fit the budget below and there is
// more room above; left edges aligned, or right edges (with `alignRight`, or where the
// popup would pass the right margin); held inside the room's margins. For the popups
// that are windows of their own (toolkit menus, a link input).
QRectF placeOnAnchor(const QRectF& anchor, const QSizeF& size, const QRectF& room, bool alignRight = false);

// After the popup was drawn with its real height: the new vertical correction when it
// overflows the bottom margin and can still move up; none otherwise. A popup whose
// top already sits at the top margin is not corrected any further.
std::optional<qreal> measuredCorrection(const AnchoredPopupData& entry, const QSizeF& layerSize,
                                        const QPointF& layerOrigin, qreal measuredHeight);

// The side a second panel opens on beside a panel of a popup (`beside`, in the room's
// coordinates) with `gap` between them: the preferred side when the panel fits there
// within the margins, else the other side when it fits there, else the side with more room.
enum class SidePanelSide { right, left };
SidePanelSide sidePanelSide(const QRectF& beside, qreal panelWidth, qreal gap, const QSizeF& roomSize,
                            SidePanelSide preferred = SidePanelSide::right);

}  // namespace app::widgets
