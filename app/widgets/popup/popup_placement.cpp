#include "app/widgets/popup/popup_placement.h"

#include <algorithm>
#include <limits>

namespace app::widgets {
namespace {

// Clamp that stays defined when the range is empty (a layer under 16 px): the low
// bound wins.
qreal clampTo(qreal v, qreal lo, qreal hi) { return std::max(lo, std::min(v, hi)); }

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
  if (!entry.transparent) return {std::max<qreal>(W - 16, 120), unbounded};
  return {unbounded, unbounded};
}

qreal popupAvailableHeight(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin) {
  const QPointF a = anchorInLayer(entry, layerOrigin);
  return entry.above ? a.y() : layerSize.height() - (a.y() + entry.anchorHeight);
}

qreal popupTop(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin) {
  const qreal H = layerSize.height();
  const qreal y = anchorInLayer(entry, layerOrigin).y();
  const qreal base = entry.above ? y - entry.popupHeight - kPopupAnchorGap : y + entry.anchorHeight + kPopupAnchorGap;
  qreal top = clampTo(base - entry.extraLift - entry.verticalCorrection, kPopupEdgeMargin, H - kPopupEdgeMargin);
  if (entry.popupHeight > 0) {
    const qreal overflow = top + entry.popupHeight - (H - kPopupEdgeMargin);
    if (overflow > 0 && top - overflow >= kPopupEdgeMargin) top -= overflow;
  }
  return top;
}

QRectF placePopup(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                  const QSizeF& popupSize) {
  const qreal W = layerSize.width();
  const qreal H = layerSize.height();
  const QPointF a = anchorInLayer(entry, layerOrigin);
  const qreal x = a.x();
  const qreal y = a.y();

  switch (placementKindOf(entry)) {
    case PopupPlacementKind::centered: {
      const QSizeF maxSize = popupMaxSize(entry, layerSize);
      const QSizeF size(std::min(popupSize.width(), maxSize.width()), std::min(popupSize.height(), maxSize.height()));
      const qreal left = kCenteredLeftInset + (W - kCenteredLeftInset - size.width()) / 2;
      const qreal top = (H - size.height()) / 2;
      return {QPointF(left, top), size};
    }
    case PopupPlacementKind::sideRight: {
      const qreal left = clampTo(x + entry.anchorWidth + 8, kPopupEdgeMargin, W - kPopupEdgeMargin);
      const qreal top = clampTo(y, kPopupEdgeMargin, H - kPopupEdgeMargin);
      return {QPointF(left, top), popupSize};
    }
    case PopupPlacementKind::alignRight: {
      const qreal rightGap = clampTo(W - (x + entry.anchorWidth), kPopupEdgeMargin, W - kPopupEdgeMargin);
      const qreal left = W - rightGap - popupSize.width();
      return {QPointF(left, popupTop(entry, layerSize, layerOrigin)), popupSize};
    }
    case PopupPlacementKind::anchored: {
      qreal left = x;
      if (entry.popupWidth > 0 && x + entry.popupWidth > W - kPopupEdgeMargin) {
        left = x + entry.anchorWidth - entry.popupWidth;
      }
      left = clampTo(left, kPopupEdgeMargin, W - kPopupEdgeMargin);
      return {QPointF(left, popupTop(entry, layerSize, layerOrigin)), popupSize};
    }
  }
  return {};
}

std::optional<qreal> measuredCorrection(const AnchoredPopupData& entry, const QSizeF& layerSize,
                                        const QPointF& layerOrigin, qreal measuredHeight) {
  if (placementKindOf(entry) != PopupPlacementKind::anchored || !(entry.popupHeight > 0)) return std::nullopt;
  const qreal top = popupTop(entry, layerSize, layerOrigin);
  const qreal overflow = top + measuredHeight - (layerSize.height() - kPopupEdgeMargin);
  if (!(overflow > 0) || top <= kPopupEdgeMargin) return std::nullopt;
  return entry.verticalCorrection + overflow;
}

}  // namespace app::widgets
