#pragma once
// The entries of the documents sidebar, top to bottom: the section "近期" with
// "最近文档" (all live documents counted), the section "分类" with the built-in
// category and the user's categories in order (other built-in categories are not
// shown), and the section "归档" with "回收站" (the trash count).

#include "app/core/database/tables.h"

#include <QHash>
#include <QString>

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
  friend bool operator==(const DocSidebarEntry&, const DocSidebarEntry&) = default;
};

std::vector<DocSidebarEntry> docSidebarEntries(const std::vector<db::DocCategory>& categories,
                                               const QHash<QString, int>& counts, int trashCount);

}  // namespace app::docs
