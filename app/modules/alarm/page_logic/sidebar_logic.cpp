/*
 * Sorts the live categories into three sidebar sections and, after a drag, joins the sections back
 * into one list of ids. The drop code expects the sections as sidebarSections built them, and it
 * returns the new order without storing it.
 */
#include "app/modules/alarm/page_logic/sidebar_logic.h"

#include "app/modules/alarm/providers/alarm_view_types.h"

#include <algorithm>

namespace app::alarm {

SidebarSections sidebarSections(const std::vector<db::Category>& categories) {
  std::vector<db::Category> live;
  for (const db::Category& c : categories) {
    if (!c.deletedAt) live.push_back(c);
  }
  // The sort is stable, so categories with equal sort values keep their input order.
  std::stable_sort(live.begin(), live.end(), [](const db::Category& a, const db::Category& b) { return a.sort < b.sort; });
  SidebarSections s;
  for (db::Category& c : live) {
    // The id is tested before isSystem, so the default category gets its own section whatever its
    // flag says.
    if (c.id == QLatin1String(kDefaultCategoryId)) s.defaults.push_back(std::move(c));
    else if (!c.isSystem) s.users.push_back(std::move(c));
    else s.functions.push_back(std::move(c));
  }
  return s;
}

std::optional<QStringList> reorderAfterDrop(const SidebarSections& sections, const QString& dragged,
                                            const QString& target) {
  if (dragged == target) return std::nullopt;
  QStringList users;
  bool found = false;
  for (const db::Category& c : sections.users) {
    if (c.id == dragged) found = true;
    else users << c.id;
  }
  if (!found) return std::nullopt;
  const qsizetype at = users.indexOf(target);
  // The position counts without the dragged id: A dropped on C in A, B, C gives B, A, C.
  users.insert(at < 0 ? users.size() : at, dragged);
  QStringList order;
  for (const db::Category& c : sections.defaults) order << c.id;
  order << users;
  for (const db::Category& c : sections.functions) order << c.id;
  return order;
}

std::optional<QString> selectionAfterCategoryDelete(const std::optional<QString>& selection, const QString& deletedId) {
  if (selection && *selection == deletedId) return QString::fromLatin1(kVirtualRecent);
  return selection;
}

}  // namespace app::alarm
