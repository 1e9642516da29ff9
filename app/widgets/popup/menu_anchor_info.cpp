/*
 * Carries placement facts between a popup's layer and its content, and works out where a second
 * panel goes. The layer's room comes in through setRoom, and the content answers with its hanging
 * part. The free functions find the nearest MenuAnchorInfo above a widget and convert positions to
 * its parent's coordinates, in which the room is given. Without a usable room they fall back to
 * the preferred side or the row's own top.
 */
#include "app/widgets/popup/menu_anchor_info.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace app::widgets {

MenuAnchorInfo::MenuAnchorInfo(QWidget* parent, qreal availableHeight)
    : QWidget(parent), availableHeight_(availableHeight) {}

void MenuAnchorInfo::setAvailableHeight(qreal height) {
  if (availableHeight_ == height) return;
  availableHeight_ = height;
  emit availableHeightChanged(height);
}

void MenuAnchorInfo::setRoom(const QRect& room) {
  if (room_ == room) return;
  room_ = room;
  emit roomChanged(room);
}

void MenuAnchorInfo::setHangingPart(const QRect& part) {
  // An unchanged part posts nothing, so laying out again with the same result does not ask for
  // another placement.
  if (hangingPart_ == part) return;
  hangingPart_ = part;
  // The layer, which watches its popups' layout requests, places the popup again.
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

MenuAnchorInfo* MenuAnchorInfo::maybeOf(const QWidget* widget) {
  for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (auto* info = qobject_cast<MenuAnchorInfo*>(w)) return info;
  }
  return nullptr;
}

SidePanelSide sidePanelSideFor(const QWidget* panel, int panelWidth, int gap, SidePanelSide preferred) {
  const MenuAnchorInfo* info = panel ? MenuAnchorInfo::maybeOf(panel) : nullptr;
  if (!info || info->room().isEmpty() || !info->parentWidget()) return preferred;
  const QRect room = info->room();
  // Makes the panel's position relative to the room: a panel at (300, 80) in a room that starts at
  // (200, 50) lies at (100, 30).
  const QRectF beside(QPointF(panel->mapTo(info->parentWidget(), QPoint(0, 0)) - room.topLeft()), QSizeF(panel->size()));
  return sidePanelSide(beside, panelWidth, gap, QSizeF(room.size()), preferred);
}

int sidePanelTopFor(const QWidget* content, int rowTop, int height) {
  const MenuAnchorInfo* info = content ? MenuAnchorInfo::maybeOf(content) : nullptr;
  if (!info || info->room().isEmpty() || !info->parentWidget()) return rowTop;
  const int contentTop = content->mapTo(info->parentWidget(), QPoint(0, 0)).y();
  // QRect::bottom() is the last row inside, hence the + 1. In a room from 0 to 600, a panel 300
  // high in content at 100 may start at 200 less the margin, so a row at 250 is lifted to there.
  const int lowest = info->room().bottom() + 1 - int(kPopupEdgeMargin) - height - contentTop;
  // A panel too high for the room makes lowest negative; it then starts at the content's top.
  return std::max(0, std::min(rowTop, lowest));
}

void layOutBesideMain(QWidget* content, QWidget* main, QWidget* side, SidePanelSide sideOn, int gap, int subTop,
                      QSize minSize) {
  if (!content || !main) return;
  const QSize mainSize = main->size();
  int mainLeft = 0;
  QSize size = mainSize;
  // isHidden() asks for the panel's own state, so a panel already shown counts even while the
  // popup around it is not yet visible.
  if (side && !side->isHidden()) {
    const QSize sideSize = side->size();
    if (sideOn == SidePanelSide::left) {
      side->move(0, subTop);
      mainLeft = sideSize.width() + gap;
    } else {
      side->move(mainSize.width() + gap, subTop);
    }
    // A main panel of 180 x 120 and a side panel of 200 x 160 at 40, with a gap of 5, give 385 x
    // 200 on either side.
    size = QSize(mainSize.width() + gap + sideSize.width(), std::max(mainSize.height(), subTop + sideSize.height()));
  }
  main->move(mainLeft, 0);
  content->setFixedSize(size.expandedTo(minSize));
  if (MenuAnchorInfo* info = MenuAnchorInfo::maybeOf(content)) {
    // Read after main->move, or the part would name the old place when the side panel is at the
    // left.
    const QRect part(main->mapTo(info, QPoint(0, 0)), mainSize);
    info->setHangingPart(part);
  }
}

}  // namespace app::widgets
