#include "app/widgets/popup/menu_anchor_rect.h"

#include <QWidget>

namespace app::widgets {

QRect menuAnchorRect(const QWidget* box) {
  const QWidget* overlay = box ? box->window() : nullptr;
  if (!overlay) return {};
  if (!box->isVisible() || !overlay->isVisible()) return overlay->rect();
  const QPoint corner = box->mapTo(overlay, QPoint(0, box->height()));
  return {corner, QSize(0, 0)};
}

QPoint menuAnchorGlobalPoint(const QWidget* box) {
  const QWidget* overlay = box ? box->window() : nullptr;
  if (!overlay) return {};
  return overlay->mapToGlobal(menuAnchorRect(box).topLeft());
}

}  // namespace app::widgets
