/*
 * Computes the rows of the documents sidebar and the category order that results from a drag. Both
 * functions work only on the lists passed in and keep their relative order, so the caller supplies
 * the categories already sorted.
 */
#include "app/modules/docs/state/doc_sidebar.h"

#include "app/modules/docs/data/doc_store.h"
#include "app/modules/docs/state/doc_view.h"

namespace app::docs {

std::optional<QStringList> docCategoryOrderAfterDrop(const std::vector<db::DocCategory>& categories,
                                                     const QString& dragged, const QString& target) {
  if (dragged == target) return std::nullopt;
  QStringList defaults, users, others;
  for (const auto& c : categories) {
    // Tested before isSystem, so the default category cannot be dragged whatever its flag says.
    if (c.id == QLatin1String(kDefaultDocCategoryId)) defaults << c.id;
    else if (!c.isSystem) users << c.id;
    else others << c.id;
  }
  if (!users.contains(dragged)) return std::nullopt;
  // Removed before the target is looked up, so the index fits the shortened list. With users a, b,
  // c, dropping c on a gives c, a, b, and dropping a on c gives b, a, c.
  users.removeAll(dragged);
  const qsizetype at = users.indexOf(target);
  users.insert(at < 0 ? users.size() : at, dragged);
  return defaults + users + others;
}

std::vector<DocSidebarEntry> docSidebarEntries(const std::vector<db::DocCategory>& categories,
                                               const QHash<QString, int>& counts, int trashCount) {
  using K = DocSidebarEntry::Kind;
  std::vector<DocSidebarEntry> out;
  int all = 0;
  for (int n : counts) all += n;
  out.push_back({K::header, {}, {}, QStringLiteral("近期"), 0, false, false});
  out.push_back({K::view, QString::fromUtf8(kRecentView), QStringLiteral("📅"), QStringLiteral("最近文档"), all, false,
                 false});
  out.push_back({K::header, {}, {}, QStringLiteral("分类"), 0, true, false});
  for (const auto& c : categories)
    if (c.id == QLatin1String(kDefaultDocCategoryId))
      out.push_back({K::category, c.id, c.icon.value_or(QString()), c.name, counts.value(c.id), false, false});
  const std::size_t firstUser = out.size();
  for (const auto& c : categories)
    if (!c.isSystem)
      out.push_back({K::category, c.id, c.icon.value_or(QString()), c.name, counts.value(c.id), false, true});
  // The move flags need the final number of user rows, so they are set in a second pass, before
  // the archive rows are added. A single user category can move neither way.
  for (std::size_t i = firstUser; i < out.size(); ++i) {
    out[i].canMoveUp = i > firstUser;
    out[i].canMoveDown = i + 1 < out.size();
  }
  out.push_back({K::header, {}, {}, QStringLiteral("归档"), 0, false, false});
  out.push_back({K::view, QString::fromUtf8(kTrashView), QStringLiteral("🗑️"), QStringLiteral("回收站"), trashCount,
                 false, true});
  return out;
}

}  // namespace app::docs
