#pragma once
// One open anchored popup: what it shows, where it hangs and how it closes. The
// popup list of an engine (AnchoredPopupStore) holds these in opening order, the
// newest last; a layer on top of the page draws them.
//
// Coordinates called "global" here are the logical coordinates of the top-level
// window that holds the page (its top-left is (0, 0)); the layer subtracts its own
// position in that window.

#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace app::widgets {

struct AnchoredPopupData {
  // Creates the popup's content as a child of `parent` (the popup's host, so that
  // MenuAnchorInfo::maybeOf finds the room it has). Called once when the popup is drawn.
  std::function<QWidget*(QWidget* parent)> content;
  QPointF anchorOffset;      // top-left of the anchor, or the explicit anchor point
  qreal anchorHeight = 0;    // 0 when an explicit anchor point was given
  std::function<void(const QVariant& result)> onClose;  // closes with a result (null = none)
  std::function<void()> onOutsideTap;                   // before a close by an outside press
  bool transparent = false;  // false: the layer draws the standard panel around the content
  bool above = false;        // opens above the anchor
  qreal popupHeight = 0;     // height hint, 0 = none
  qreal extraLift = 0;       // fixed upward shift set by the creator
  qreal verticalCorrection = 0;  // upward shift found by measuring
  quint64 popupKey = 0;      // identity of the entry (and of its drawn popup)
  bool centered = false;     // centred right of the sidebar, ignoring the anchor
  bool sideRight = false;    // right of the anchor, top aligned with it
  qreal anchorWidth = 0;
  qreal popupWidth = 0;      // width hint, 0 = none
  bool alignRight = false;   // right edge on the anchor's right edge
  // Replaces the default handling of a secondary press outside the popup (with barrier).
  std::function<void(const QPointF& globalPos)> onOutsideSecondaryTap;
  bool barrier = true;       // presses outside are caught and close the popup
  std::optional<QString> tag;

  // Told when the entry leaves the list, however it left (closed, emptied, cut), so
  // that a caller still waiting on it gets its (null) result.
  std::function<void()> onDiscarded;

  AnchoredPopupData copyWith(qreal newVerticalCorrection) const {
    AnchoredPopupData copy = *this;
    copy.verticalCorrection = newVerticalCorrection;
    return copy;
  }
};

}  // namespace app::widgets
