#pragma once
// Opening an anchored popup and waiting for its result.

#include <QFuture>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/widgets/popup/anchored_popup_store.h"

class QWidget;

namespace app::widgets {

// Closes the popup with a value (a null QVariant = no result). Later calls are ignored.
using PopupClose = std::function<void(const QVariant& result)>;
// Builds the popup's content as a child of `parent`; `close` closes the popup.
using PopupBuilder = std::function<QWidget*(QWidget* parent, const PopupClose& close)>;

struct AnchoredPopupOptions {
  bool alignRight = false;
  std::optional<QPointF> anchorOffset;  // window coordinates; replaces the anchor's corner
  bool barrier = true;
  bool centered = false;
  std::function<void()> onOutsideTap;
  qreal popupHeight = 0;
  qreal popupWidth = 0;
  bool sideRight = false;
  std::optional<QString> tag;
  bool transparent = false;
};

// Opens a popup hanging on `anchor` (window height read from `windowContext`'s
// window) in the given list. The future completes with the value given to close,
// with null when the popup is closed by an outside press or removed from the list,
// and with null at once (showing nothing) when the anchor is not laid out.
QFuture<QVariant> showAnchoredPopup(QWidget* anchor, PopupBuilder builder, QWidget* windowContext,
                                    AnchoredPopupStore& store, AnchoredPopupOptions options = {});

// The point `widget`'s top-left has in its top-level window: the "global" coordinates
// the popup kit works in.
QPointF popupGlobalPos(const QWidget* widget);

}  // namespace app::widgets
