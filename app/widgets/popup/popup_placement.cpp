#include "app/widgets/popup/popup_placement.h"

#include <algorithm>
#include <limits>

namespace app::widgets {
namespace {

// Clamp that stays defined when the range is empty (a layer under 16 px): the low
// bound wins.
qreal clampTo(qreal v, qreal lo, qreal hi) { return std::max(lo, std::min(v, hi)); }

// Where a popup `size` long starts along one side of a room `room` long, wanted at v:
// inside the margins where it fits there; centred where it fits only without them; at
// the first margin where it does not fit at all.
qreal holdIn(qreal v, qreal size, qreal room) {
  if (size <= room - 2 * kPopupEdgeMargin) return clampTo(v, kPopupEdgeMargin, room - kPopupEdgeMargin - size);
  if (size <= room) return (room - size) / 2;
  return kPopupEdgeMargin;
}

QPointF anchorInLayer(const AnchoredPopupData& entry, const QPointF& layerOrigin) {
  return entry.anchorOffset - layerOrigin;
}

}  // namespace

qreal menuBudgetFor(qreal space) { return 0.7 * std::max<qreal>(space - 8, 48); }

int menuMaxHeightBelow(int areaBottom, int boxTop, int boxHeight) {
  return std::max(48, areaBottom - boxTop - boxHeight - 8);
}

bool shouldPopupAbove(qreal spaceAbove, qreal spaceBelow, qreal popupHeight) {
  if (!(popupHeight > 0)) return false;
  if (popupHeight <= menuBudgetFor(spaceBelow)) return false;
  return menuBudgetFor(spaceAbove) > menuBudgetFor(spaceBelow);
}

PopupPlacementKind placementKindOf(const AnchoredPopupData& entry) {
  if (entry.centered) return PopupPlacementKind::centered;
  if (entry.sideRight) return PopupPlacementKind::sideRight;
  if (entry.alignRight) return PopupPlacementKind::alignRight;
  return PopupPlacementKind::anchored;
}

QSizeF popupMaxSize(const AnchoredPopupData& entry, const QSizeF& layerSize) {
  const qreal W = layerSize.width();
  const qreal H = layerSize.height();
  constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();
  if (entry.centered) {
    return {std::max<qreal>(W - kCenteredLeftInset - 16, 120), std::max<qreal>(H - 16, 120)};
  }
  // No higher than the room within its margins: what does not fit scrolls.
  const qreal maxHeight = std::max<qreal>(H - 2 * kPopupEdgeMargin, 48);
  if (!entry.transparent) return {std::max<qreal>(W - 16, 120), maxHeight};
  return {unbounded, maxHeight};
}

qreal popupAvailableHeight(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin) {
  const QPointF a = anchorInLayer(entry, layerOrigin);
  return entry.above ? a.y() : layerSize.height() - (a.y() + entry.anchorHeight);
}

qreal popupTop(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin, qreal height) {
  const qreal H = layerSize.height();
  const qreal y = anchorInLayer(entry, layerOrigin).y();
  // Above: the popup's bottom 5 px over the anchor, by the height it takes (a hint only
  // while it has none), so that a popup shorter than its hint still meets its anchor.
  const qreal h = height > 0 ? height : entry.popupHeight;
  const qreal base = entry.above ? y - h - kPopupAnchorGap : y + entry.anchorHeight + kPopupAnchorGap;
  return holdIn(base - entry.extraLift - entry.verticalCorrection, std::max<qreal>(h, 0), H);
}

qreal popupLeft(qreal x, qreal anchorWidth, qreal width, qreal roomWidth) {
  qreal left = x;
  // Past the right margin: the popup's right edge on the anchor's right edge (a point's
  // own x for a point anchor).
  if (x + width > roomWidth - kPopupEdgeMargin) left = x + anchorWidth - width;
  return holdIn(left, width, roomWidth);
}

QRectF keepInRoom(const QRectF& popup, const QSizeF& roomSize) {
  return {QPointF(holdIn(popup.left(), popup.width(), roomSize.width()),
                 holdIn(popup.top(), popup.height(), roomSize.height())),
          popup.size()};
}

QRectF placePopup(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                  const QSizeF& popupSize) {
  const qreal W = layerSize.width();
  const qreal H = layerSize.height();
  const QPointF a = anchorInLayer(entry, layerOrigin);
  const qreal x = a.x();
  const qreal y = a.y();
  const qreal w = popupSize.width();
  const qreal h = popupSize.height();

  switch (placementKindOf(entry)) {
    case PopupPlacementKind::centered: {
      const QSizeF maxSize = popupMaxSize(entry, layerSize);
      const QSizeF size(std::min(w, maxSize.width()), std::min(h, maxSize.height()));
      const qreal left = kCenteredLeftInset + (W - kCenteredLeftInset - size.width()) / 2;
      const qreal top = (H - size.height()) / 2;
      return {QPointF(left, top), size};
    }
    case PopupPlacementKind::sideRight: {
      // Right of the anchor; where that passes the right margin, left of it.
      qreal left = x + entry.anchorWidth + 8;
      if (left + w > W - kPopupEdgeMargin && x - 8 - w >= kPopupEdgeMargin) left = x - 8 - w;
      left = holdIn(left, w, W);
      const qreal top = holdIn(y, h, H);
      return {QPointF(left, top), popupSize};
    }
    case PopupPlacementKind::alignRight: {
      const qreal left = holdIn(x + entry.anchorWidth - w, w, W);
      return {QPointF(left, popupTop(entry, layerSize, layerOrigin, h)), popupSize};
    }
    case PopupPlacementKind::anchored:
      return {QPointF(popupLeft(x, entry.anchorWidth, w, W), popupTop(entry, layerSize, layerOrigin, h)), popupSize};
  }
  return {};
}

QRectF placeOnAnchor(const QRectF& anchor, const QSizeF& size, const QRectF& room, bool alignRight) {
  AnchoredPopupData entry;
  entry.anchorOffset = anchor.topLeft();
  entry.anchorHeight = anchor.height();
  entry.anchorWidth = anchor.width();
  entry.popupHeight = size.height();
  entry.popupWidth = size.width();
  entry.alignRight = alignRight;
  entry.transparent = true;
  entry.above = shouldPopupAbove(anchor.top() - room.top(), room.bottom() - anchor.bottom(), size.height());
  return placePopup(entry, room.size(), room.topLeft(), size).translated(room.topLeft());
}

std::optional<qreal> measuredCorrection(const AnchoredPopupData& entry, const QSizeF& layerSize,
                                        const QPointF& layerOrigin, qreal measuredHeight) {
  if (placementKindOf(entry) != PopupPlacementKind::anchored || !(entry.popupHeight > 0)) return std::nullopt;
  const qreal top = popupTop(entry, layerSize, layerOrigin, measuredHeight);
  const qreal overflow = top + measuredHeight - (layerSize.height() - kPopupEdgeMargin);
  if (!(overflow > 0) || top <= kPopupEdgeMargin) return std::nullopt;
  return entry.verticalCorrection + overflow;
}

SidePanelSide sidePanelSide(const QRectF& beside, qreal panelWidth, qreal gap, const QSizeF& roomSize,
                            SidePanelSide preferred) {
  const qreal roomRight = roomSize.width() - kPopupEdgeMargin - (beside.right() + gap);
  const qreal roomLeft = beside.left() - gap - kPopupEdgeMargin;
  const bool fitsRight = roomRight >= panelWidth;
  const bool fitsLeft = roomLeft >= panelWidth;
  if (preferred == SidePanelSide::right ? fitsRight : fitsLeft) return preferred;
  if (fitsRight) return SidePanelSide::right;
  if (fitsLeft) return SidePanelSide::left;
  return roomRight >= roomLeft ? SidePanelSide::right : SidePanelSide::left;
}

}  // namespace app::widgets
