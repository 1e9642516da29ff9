/*
 * Turns widgets into the rectangles and points that menus are placed by, in window or screen
 * coordinates. Null widgets give empty results, except for the screen room, which falls back to
 * the primary screen.
 */
#include "app/widgets/popup/menu_anchor_rect.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace app::widgets {

QRect menuAnchorRect(const QWidget* box) {
  const QWidget* overlay = box ? box->window() : nullptr;
  if (!overlay) return {};
  // A box that is not on screen gives the whole window's rectangle instead of its corner.
  if (!box->isVisible() || !overlay->isVisible()) return overlay->rect();
  const QPoint corner = box->mapTo(overlay, QPoint(0, box->height()));
  // An empty rectangle at the box's bottom left: a box 28 high at (40, 60) gives (40, 88).
  return {corner, QSize(0, 0)};
}

QPoint menuAnchorGlobalPoint(const QWidget* box) {
  const QWidget* overlay = box ? box->window() : nullptr;
  if (!overlay) return {};
  return overlay->mapToGlobal(menuAnchorRect(box).topLeft());
}

QRect popupScreenRoom(const QWidget* widget) {
  QScreen* screen = widget ? widget->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QRect globalRectOf(const QWidget* widget) {
  if (!widget) return {};
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

}  // namespace app::widgets
