/*
 * Turns category and group rows into the header's texts and menu entries, using only its
 * arguments. Name lookups fall back to a fixed label when nothing matches. The group menu files
 * rows by parent, sorts each level, then walks down from the top.
 */
#include "app/modules/docs/editor/doc_editor_logic.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/docs/data/doc_store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace app::docs {

QString chipLabel(const QString& text) { return cutText(text, 8); }

// Integer division rounds down: 501 gives 200, while 299 would give 119 and gets 120.
int headerMaxHeight(int editorHeight) { return std::max(120, editorHeight * 2 / 5); }

QString categoryLabel(const QString& categoryId, const std::vector<db::DocCategory>& categories) {
  for (const auto& c : categories)
    if (c.id == categoryId) return c.name;
  return QString::fromUtf8(kDefaultCategoryName);
}

QString groupLabel(const std::optional<QString>& groupId, const std::vector<db::DocGroup>& groups) {
  if (groupId)
    for (const auto& g : groups)
      if (g.id == *groupId && !g.deletedAt) return g.name;
  return QString::fromUtf8(kUngroupedLabel);
}

std::vector<db::DocCategory> categoryMenuEntries(const std::vector<db::DocCategory>& categories) {
  std::vector<db::DocCategory> out;
  for (const auto& c : categories)
    if (!c.isSystem || c.id == QLatin1String(kDefaultDocCategoryId)) out.push_back(c);
  return out;
}

std::vector<GroupMenuEntry> groupMenuEntries(const QString& categoryId, const std::vector<db::DocGroup>& groups) {
  QHash<QString, std::vector<const db::DocGroup*>> byParent;
  for (const auto& g : groups) {
    if (g.categoryId != categoryId || g.deletedAt || g.name == QLatin1String(kUngroupedAnchorName)) continue;
    // A group without a parent goes under the empty string, the key the walk starts from.
    byParent[g.parentId.value_or(QString())].push_back(&g);
  }
  for (auto& level : byParent)
    std::sort(level.begin(), level.end(), [](const db::DocGroup* a, const db::DocGroup* b) {
      // The id settles equal sort values, whose order std::sort leaves open.
      return a->sort != b->sort ? a->sort < b->sort : a->id < b->id;
    });
  std::vector<GroupMenuEntry> out;
  QSet<QString> seen;
  std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
    for (const db::DocGroup* g : byParent.value(parent)) {
      // Listing each id once bounds the recursion.
      if (seen.contains(g->id)) continue;
      seen.insert(g->id);
      out.push_back({g->id, g->name, depth});
      walk(g->id, depth + 1);
    }
  };
  // A filtered-out parent's key is never visited, which drops its whole subtree.
  walk(QString(), 0);
  return out;
}

}  // namespace app::docs
