#pragma once
// Where the toolkit's own popup menu (QMenu) opens for a box: at the box's
// bottom-left corner.

#include <QPoint>
#include <QRect>

class QWidget;

namespace app::widgets {

// In the coordinates of the box's top-level window (the overlay): an empty rectangle
// at the box's bottom-left corner; the whole window when the box is not laid out.
QRect menuAnchorRect(const QWidget* box);

// The screen point for QMenu::popup: the top-left of menuAnchorRect in screen
// coordinates.
QPoint menuAnchorGlobalPoint(const QWidget* box);

// The room a popup that is a window of its own has beside `widget`: the part of its
// screen left free by panels, in screen coordinates (empty without a screen).
QRect popupScreenRoom(const QWidget* widget);

// The widget's box in screen coordinates.
QRect globalRectOf(const QWidget* widget);

}  // namespace app::widgets
