#pragma once
// The entries of the documents sidebar, top to bottom: the section "近期" with
// "最近文档" (all live documents counted), the section "分类" with the built-in
// category and the user's categories in order (other built-in categories are not
// shown), and the section "归档" with "回收站" (the trash count).

#include "app/core/database/tables.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include <vector>

namespace app::docs {

struct DocSidebarEntry {
  enum class Kind { header, view, category };
  Kind kind = Kind::view;
  QString id;     // the view or category id; empty for a header
  QString icon;   // the view's icon text, or the category's icon (may be empty)
  QString label;
  int count = 0;
  bool canAdd = false;    // a header with the add action
  bool hasMenu = false;   // a tile with the "⋯" menu
  bool canMoveUp = false;    // a user category that is not the first
  bool canMoveDown = false;  // a user category that is not the last
  friend bool operator==(const DocSidebarEntry&, const DocSidebarEntry&) = default;
};

// The complete category order after dropping the user category `dragged` on the user
// category `target`: the "doc_sys_default" rows, the user categories with `dragged`
// just before `target` (at their end when `target` is not one of them), then the other
// built-in categories. None when nothing changes: dropped on itself, or `dragged` is
// not a user category.
std::optional<QStringList> docCategoryOrderAfterDrop(const std::vector<db::DocCategory>& categories,
                                                     const QString& dragged, const QString& target);

std::vector<DocSidebarEntry> docSidebarEntries(const std::vector<db::DocCategory>& categories,
                                               const QHash<QString, int>& counts, int trashCount);

}  // namespace app::docs
