/*
 * Looks up the page id for a navigation index in the shared table, answering nothing outside it.
 */
#include "app/widgets/frame/nav_items.h"

namespace app::frame {

std::optional<QString> pageIdForIndex(int index) {
  if (index == 0) return QStringLiteral("home");
  if (index < 0 || index >= static_cast<int>(kNavItems.size())) return std::nullopt;
  return QString::fromUtf8(kNavItems[static_cast<size_t>(index)].id);
}

}  // namespace app::frame
