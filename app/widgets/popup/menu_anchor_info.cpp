#include "app/widgets/popup/menu_anchor_info.h"

namespace app::widgets {

MenuAnchorInfo::MenuAnchorInfo(QWidget* parent, qreal availableHeight)
    : QWidget(parent), availableHeight_(availableHeight) {}

void MenuAnchorInfo::setAvailableHeight(qreal height) {
  if (availableHeight_ == height) return;
  availableHeight_ = height;
  emit availableHeightChanged(height);
}

MenuAnchorInfo* MenuAnchorInfo::maybeOf(const QWidget* widget) {
  for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (auto* info = qobject_cast<MenuAnchorInfo*>(w)) return info;
  }
  return nullptr;
}

}  // namespace app::widgets
