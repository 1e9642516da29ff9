#pragma once
// The room a popup has on the side where it opens, handed by the popup layer to the
// popup's content: the layer puts the content inside a MenuAnchorInfo, and menus
// find the nearest one by walking up their parents.
//
// It also carries what a popup that opens a second panel beside its first needs: the
// room the layer places popups in (its part in view), and, set by the content, the part
// of the popup that hangs on the anchor; the layer places that part by its rules and the
// rest of the popup around it, so that a panel opened beside it leaves it where it is.

#include <QRect>
#include <QWidget>

#include "app/widgets/popup/popup_placement.h"

namespace app::widgets {

class MenuAnchorInfo : public QWidget {
  Q_OBJECT

 public:
  explicit MenuAnchorInfo(QWidget* parent = nullptr, qreal availableHeight = 0);

  qreal availableHeight() const { return availableHeight_; }
  // Dependents are told whenever the value changes (an unordered comparison, such
  // as with NaN, counts as a change).
  void setAvailableHeight(qreal height);

  // The room the popup is placed in, in the coordinates of this widget's parent (the
  // layer); empty until the layer placed the popup.
  QRect room() const { return room_; }
  void setRoom(const QRect& room);

  // The part of the content that hangs on the anchor, in this widget's coordinates; a
  // null rectangle (the default) stands for the whole popup.
  QRect hangingPart() const { return hangingPart_; }
  void setHangingPart(const QRect& part);

  // The nearest MenuAnchorInfo at or above `widget`; null when there is none.
  static MenuAnchorInfo* maybeOf(const QWidget* widget);

 signals:
  void availableHeightChanged(qreal height);
  void roomChanged(const QRect& room);

 private:
  qreal availableHeight_ = 0;
  QRect room_;
  QRect hangingPart_;
};

// The side a panel `panelWidth` wide opens on, `gap` beside `panel` of a popup, in the
// room of the popup `panel` is in; the preferred side outside a popup.
SidePanelSide sidePanelSideFor(const QWidget* panel, int panelWidth, int gap,
                               SidePanelSide preferred = SidePanelSide::right);

// The top of a panel `height` high opened beside a row at `rowTop` (in `content`'s
// coordinates): the row's top, lifted as far as it takes to end inside the bottom margin
// of the room of the popup `content` is in, never above the content's top.
int sidePanelTopFor(const QWidget* content, int rowTop, int height);

// Lays out a popup made of a main panel and, when open, a panel beside it at `subTop`:
// the side panel right of the main one `gap` apart, or at the left with the main panel
// moved right of it; the content takes the size of both (at least `minSize`), and the
// main panel is what hangs on the anchor.
void layOutBesideMain(QWidget* content, QWidget* main, QWidget* side, SidePanelSide sideOn, int gap, int subTop,
                      QSize minSize = {});

}  // namespace app::widgets
