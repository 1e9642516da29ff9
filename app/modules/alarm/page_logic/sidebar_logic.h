#pragma once
// The category sidebar's order: its three sections of categories, the new order after
// a drag, and the selection after a category is deleted.

#include "app/core/database/tables.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace app::alarm {

inline constexpr const char* kDefaultCategoryId = "sys_default";

// The live categories by ascending sort: the default category, the user categories and
// the function categories (every other system category).
struct SidebarSections {
  std::vector<db::Category> defaults;
  std::vector<db::Category> users;
  std::vector<db::Category> functions;
};
SidebarSections sidebarSections(const std::vector<db::Category>& categories);

// The whole category order after dropping the user category `dragged` on `target`: the
// dragged one lands just before the target (at the end of the user categories when the
// target is not one of them). None when nothing changes: a category dropped on itself,
// or a dragged id that is not a user category.
std::optional<QStringList> reorderAfterDrop(const SidebarSections& sections, const QString& dragged,
                                            const QString& target);

// The selection after the category `deletedId` was deleted: "virtual:recent" when it
// was the selected one, else the selection unchanged.
std::optional<QString> selectionAfterCategoryDelete(const std::optional<QString>& selection, const QString& deletedId);

}  // namespace app::alarm
