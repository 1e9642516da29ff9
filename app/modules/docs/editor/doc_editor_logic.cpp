#include "app/modules/docs/editor/doc_editor_logic.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/docs/data/doc_store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace app::docs {

QString chipLabel(const QString& text) { return cutText(text, 8); }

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
    byParent[g.parentId.value_or(QString())].push_back(&g);
  }
  for (auto& level : byParent)
    std::sort(level.begin(), level.end(), [](const db::DocGroup* a, const db::DocGroup* b) {
      return a->sort != b->sort ? a->sort < b->sort : a->id < b->id;
    });
  std::vector<GroupMenuEntry> out;
  QSet<QString> seen;
  std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
    for (const db::DocGroup* g : byParent.value(parent)) {
      if (seen.contains(g->id)) continue;
      seen.insert(g->id);
      out.push_back({g->id, g->name, depth});
      walk(g->id, depth + 1);
    }
  };
  walk(QString(), 0);
  return out;
}

int mapPositionAcrossChange(const QString& before, const QString& after, int pos) {
  const qsizetype oldLen = before.size();
  const qsizetype newLen = after.size();
  pos = int(std::clamp<qsizetype>(pos, 0, oldLen));
  const qsizetype shorter = std::min(oldLen, newLen);
  qsizetype prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && before[oldLen - 1 - suffix] == after[newLen - 1 - suffix]) ++suffix;
  if (pos <= prefix) return pos;
  if (pos >= oldLen - suffix) return int(pos + newLen - oldLen);
  return int(std::min<qsizetype>(pos, newLen - suffix));
}

BodyPlace mapPlaceAcrossChange(const QStringList& before, const QStringList& after, BodyPlace place) {
  const int n = int(before.size());
  const int m = int(after.size());
  if (n == 0 || m == 0) return {};
  const int i = std::clamp(place.line, 0, n - 1);
  const auto within = [&](int line, int offset) {
    return BodyPlace{line, std::clamp(offset, 0, int(after[line].size()))};
  };
  int prefix = 0;
  while (prefix < std::min(n, m) && before[prefix] == after[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < std::min(n, m) - prefix && before[n - 1 - suffix] == after[m - 1 - suffix]) ++suffix;
  if (i < prefix) return within(i, place.offset);
  if (i >= n - suffix) return within(i + m - n, place.offset);
  // In the changed stretch: the same line moved, else the line at its place changed.
  const int shifted = i + m - n;
  int best = -1;
  for (int j = prefix; j < m - suffix; ++j) {
    if (after[j] != before[i]) continue;
    const auto distance = [&](int k) { return std::min(std::abs(k - i), std::abs(k - shifted)); };
    if (best < 0 || distance(j) < distance(best)) best = j;
  }
  if (best >= 0) return within(best, place.offset);
  const int j = std::clamp(i, prefix, std::max(prefix, m - suffix - 1));
  const int line = std::min(j, m - 1);
  return within(line, mapPositionAcrossChange(before[i], after[line], place.offset));
}

}  // namespace app::docs
