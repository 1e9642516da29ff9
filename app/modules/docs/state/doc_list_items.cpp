/*
 * Turns documents, groups and view choices into one flat list of rows in display order.
 * buildDocListItems() runs a Builder once: the recent view gives plain rows, otherwise pinned
 * documents lead and the rest follows flat, as a group tree or in sections, as
 * effectiveDocGroupBy() decides. A folded header stays in the list while the rows under it are
 * left out. Rows name documents by their index in the input, so they only make sense with that
 * same vector. Groups are sorted here; documents keep their input order within each block.
 */
#include "app/modules/docs/state/doc_list_items.h"

#include "app/core/database/priority.h"
#include "app/modules/docs/data/doc_store.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace app::docs {

namespace {

// A group with this reserved name is never shown as a group; its sort value only marks where the
// ungrouped block stands.
bool isAnchor(const db::DocGroup& g) { return g.name == QLatin1String(kUngroupedAnchorName); }

// The id breaks ties, so groups with equal sort values keep the same order on every build.
bool sortLess(const db::DocGroup* a, const db::DocGroup* b) {
  return a->sort != b->sort ? a->sort < b->sort : a->id < b->id;
}

// Good for a single build(): the result is moved out and the maps stay filled. The input is held
// by reference and must outlive the builder.
class Builder {
 public:
  explicit Builder(const DocListInput& in) : in_(in) {}

  std::vector<DocListItem> build() {
    const std::vector<db::Document>& docs = *in_.docs;
    const bool trash = in_.selection && *in_.selection == QLatin1String(kTrashView);
    const bool recent = in_.selection && *in_.selection == QLatin1String(kRecentView);
    // The recent view has no pinned block; its rows carry showPinned instead. A search made from
    // it skips this branch and is built like other searches.
    if (recent && !in_.searching) {
      for (int i = 0; i < int(docs.size()); ++i) out_.push_back(searchRow(i, true));
      return std::move(out_);
    }
    std::vector<int> pinned, unpinned;
    for (int i = 0; i < int(docs.size()); ++i) {
      // A search does not split off pinned documents, so its hits keep the order of the input.
      if (!in_.searching && docs[size_t(i)].isPinned) pinned.push_back(i);
      else unpinned.push_back(i);
    }
    if (!pinned.empty()) {
      const bool folded = header(DocHeaderKind::pinned, QStringLiteral("📌 置顶"), {}, 0, int(pinned.size()),
                                 QString::fromLatin1(kPinnedCollapseKey));
      if (!folded)
        for (int i : pinned) out_.push_back(docRow(i, 0, trash));
    }
    switch (effectiveDocGroupBy(in_.selection, in_.searching, in_.groupBy)) {
      case DocGroupBy::none:
        for (int i : unpinned) out_.push_back(in_.searching ? searchRow(i, false) : docRow(i, 0, trash));
        break;
      case DocGroupBy::groupName:
        if (in_.selection) groupBlocks(*in_.selection, unpinned);
        break;
      case DocGroupBy::priority:
      case DocGroupBy::createdAt: sections(unpinned); break;
    }
    // A member is not moved on return by itself; without std::move the whole list would be copied.
    return std::move(out_);
  }

 private:
  DocListItem searchRow(int i, bool showPinned) const {
    DocListItem it;
    it.kind = DocListItemKind::searchRow;
    it.doc = i;
    it.showPinned = showPinned;
    it.key = QStringLiteral("doc:") + (*in_.docs)[size_t(i)].id;
    return it;
  }
  DocListItem docRow(int i, int depth, bool trash) const {
    DocListItem it;
    it.kind = DocListItemKind::docRow;
    it.doc = i;
    it.depth = depth;
    it.inTrash = trash;
    it.key = QStringLiteral("doc:") + (*in_.docs)[size_t(i)].id;
    return it;
  }
  void inlineField(const QString& target, int depth) {
    DocListItem it;
    it.kind = DocListItemKind::inlineInput;
    it.depth = depth;
    it.inlineTarget = target;
    // One fixed key is enough, since the input names a single inline target and so at most one
    // field is shown.
    it.key = QStringLiteral("inline");
    out_.push_back(it);
  }
  // Appends a header; answers whether it is folded.
  bool header(DocHeaderKind kind, const QString& label, const QString& emoji, int depth, int count,
              const QString& collapseKey) {
    DocListItem it;
    it.kind = DocListItemKind::header;
    it.header = kind;
    it.label = label;
    it.emoji = emoji;
    it.depth = depth;
    it.count = count;
    it.collapseKey = collapseKey;
    // Without a set of collapsed keys nothing is folded.
    it.collapsed = in_.collapsed && in_.collapsed->contains(collapseKey);
    out_.push_back(it);
    return it.collapsed;
  }

  // Links the category's groups into a tree, gathers the documents by group, then writes the
  // top-level groups in sort order with the ungrouped block slipped in at its own sort place.
  void groupBlocks(const QString& categoryId, const std::vector<int>& unpinned) {
    const std::vector<db::Document>& docs = *in_.docs;
    const db::DocGroup* anchor = nullptr;
    std::vector<const db::DocGroup*> roots;
    if (in_.groups) {
      QHash<QString, const db::DocGroup*> byId;
      for (const db::DocGroup& g : *in_.groups)
        if (g.categoryId == categoryId && !isAnchor(g)) byId.insert(g.id, &g);
      // A group whose parent chain does not reach the category (a missing parent, a
      // parent elsewhere, a cycle: damaged data or a sync) shows at the top level, so
      // that it and its documents stay visible.
      auto reachesTop = [&byId](const db::DocGroup& g) {
        // The visited set ends the walk on a cycle. With A under B and B under A, the walk from A
        // passes A and B, meets A again and answers false, so both become top-level groups. Groups
        // further below a broken link answer false too and are listed at the top, not nested.
        QSet<QString> visited;
        const db::DocGroup* at = &g;
        while (at->parentId) {
          if (visited.contains(at->id)) return false;
          visited.insert(at->id);
          const auto it = byId.constFind(*at->parentId);
          if (it == byId.cend()) return false;
          at = *it;
        }
        return true;
      };
      for (const db::DocGroup& g : *in_.groups) {
        if (g.categoryId != categoryId) continue;
        if (isAnchor(g)) {
          // Only the first anchor without a parent counts; further ones are skipped and never
          // appear as groups.
          if (!g.parentId && !anchor) anchor = &g;
          continue;
        }
        if (g.parentId && reachesTop(g)) children_[*g.parentId].push_back(&g);
        else roots.push_back(&g);
      }
    }
    for (auto& list : children_) std::sort(list.begin(), list.end(), sortLess);
    std::sort(roots.begin(), roots.end(), sortLess);
    std::vector<int> ungrouped;
    for (int i : unpinned) {
      const db::Document& d = docs[size_t(i)];
      if (d.categoryId != categoryId) continue;
      if (!d.groupId) ungrouped.push_back(i);
      else docsOf_[*d.groupId].push_back(i);
    }
    // An anchor alone is enough to show the block, with a count of 0; with neither anchor nor
    // ungrouped documents it is left out.
    const bool hasUngrouped = anchor || !ungrouped.empty();
    // Without an anchor, -1 puts the block before groups sorted from 0 up. With an anchor at 2 and
    // groups at 1, 2 and 3, the order is 1, ungrouped, 2, 3.
    const int64_t ungroupedSort = anchor ? anchor->sort : -1;
    bool ungroupedDone = !hasUngrouped;
    auto ungroupedBlock = [&] {
      ungroupedDone = true;
      const QString key = QStringLiteral("docug:") + categoryId;
      const bool folded =
          header(DocHeaderKind::ungrouped, QStringLiteral("未分组"), {}, 0, int(ungrouped.size()), key);
      // header() has just appended its item, so back() is that header; this must happen before any
      // row follows.
      out_.back().categoryId = categoryId;
      if (folded) return;
      if (in_.inlineTarget == QLatin1String(kInlineUngroupedTarget))
        inlineField(QString::fromLatin1(kInlineUngroupedTarget), 1);
      for (int i : ungrouped) out_.push_back(docRow(i, 1, false));
    };
    for (const db::DocGroup* g : roots) {
      // On equal sort values the ungrouped block comes first.
      if (!ungroupedDone && ungroupedSort <= g->sort) ungroupedBlock();
      groupBlock(*g, 0);
    }
    // Reached when the block sorts after the last group or there are no groups.
    if (!ungroupedDone) ungroupedBlock();
  }

  // Writes the header, then the inline field, the subgroups and last the group's own documents,
  // each one level deeper. The count covers only documents directly in the group, not those in
  // subgroups. The recursion ends because children_ holds only groups whose parent chain reaches
  // the top.
  void groupBlock(const db::DocGroup& g, int depth) {
    if (seen_.contains(g.id)) return;  // a group listed twice in the data
    seen_.insert(g.id);
    const auto docsIt = docsOf_.constFind(g.id);
    const int count = docsIt == docsOf_.cend() ? 0 : int(docsIt->size());
    const bool folded = header(DocHeaderKind::group, g.name, {}, depth, count, QStringLiteral("docgrp:") + g.id);
    out_.back().groupId = g.id;
    out_.back().categoryId = g.categoryId;
    out_.back().key = QStringLiteral("grp:") + g.id;
    // Folding hides the whole subtree, an inline field included.
    if (folded) return;
    if (in_.inlineTarget == g.id) inlineField(g.id, depth + 1);
    const auto kids = children_.constFind(g.id);
    if (kids != children_.cend())
      for (const db::DocGroup* c : *kids) groupBlock(*c, depth + 1);
    if (docsIt != docsOf_.cend())
      for (int i : *docsIt) out_.push_back(docRow(i, depth + 1, false));
  }

  // Each run of neighbours with the same key becomes a section, so the input must already be
  // ordered by that key. Priorities 3, 3, 1 give sections of 2 and 1 documents; 3, 1, 3 would give
  // three, two of them sharing one collapse key.
  void sections(const std::vector<int>& unpinned) {
    const bool byPriority = effectiveDocGroupBy(in_.selection, in_.searching, in_.groupBy) == DocGroupBy::priority;
    const std::vector<db::Document>& docs = *in_.docs;
    size_t i = 0;
    while (i < unpinned.size()) {
      const db::Document& first = docs[size_t(unpinned[i])];
      const QString key = byPriority ? QStringLiteral("p%1").arg(first.priority) : docDayKey(first.createdAt);
      size_t end = i + 1;
      while (end < unpinned.size()) {
        const db::Document& d = docs[size_t(unpinned[end])];
        const QString k = byPriority ? QStringLiteral("p%1").arg(d.priority) : docDayKey(d.createdAt);
        if (k != key) break;
        ++end;
      }
      QString label, emoji;
      if (byPriority) {
        const db::Priority p = db::Priority::fromCode(int(first.priority));
        label = p.label();
        emoji = p.icon();
      } else {
        label = docDayLabel(first.createdAt, in_.today);
      }
      const bool folded =
          header(DocHeaderKind::section, label, emoji, 0, int(end - i), QStringLiteral("docdim:") + key);
      if (!folded)
        for (size_t j = i; j < end; ++j) out_.push_back(docRow(unpinned[j], 0, false));
      i = end;
    }
  }

  const DocListInput& in_;
  std::vector<DocListItem> out_;
  QHash<QString, std::vector<const db::DocGroup*>> children_;
  QHash<QString, std::vector<int>> docsOf_;
  QSet<QString> seen_;
};

}  // namespace

bool isVirtualDocEntry(const std::optional<QString>& id) {
  return id && (*id == QLatin1String(kRecentView) || *id == QLatin1String(kTrashView));
}

// Uses the local calendar day, as docDayLabel() does, so key and label agree. The numbers are not
// padded: 5 March 2024 gives "2024-3-5". The year keeps the fold state of equal days in different
// years apart, although the label omits it.
QString docDayKey(int64_t epochSeconds) {
  const QDate d = QDateTime::fromSecsSinceEpoch(epochSeconds).date();
  return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
}

QString docDayLabel(int64_t epochSeconds, const QDate& today) {
  const QDate d = QDateTime::fromSecsSinceEpoch(epochSeconds).date();
  // Counts calendar days, not spans of 24 hours: a document made at 23:59 is yesterday's a minute
  // later. A day after today gives a negative number and gets the plain date.
  const qint64 days = d.daysTo(today);
  if (days == 0) return QStringLiteral("今天");
  if (days == 1) return QStringLiteral("昨天");
  return QStringLiteral("%1月%2日").arg(d.month()).arg(d.day());
}

bool docHasGroupShell(const std::optional<QString>& selection, bool searching, DocGroupBy groupBy,
                      const std::vector<db::DocGroup>& groups) {
  // An empty selection is not a virtual entry, so it needs its own test.
  if (!selection || isVirtualDocEntry(selection) || searching || groupBy != DocGroupBy::groupName) return false;
  return std::any_of(groups.begin(), groups.end(),
                     [&](const db::DocGroup& g) { return g.categoryId == *selection && !isAnchor(g); });
}

QString docEmptyHint(const std::optional<QString>& selection, bool searching) {
  if (searching) return QStringLiteral("没有匹配的文档");
  if (selection && *selection == QLatin1String(kTrashView)) return QStringLiteral("回收站是空的");
  return QStringLiteral("还没有文档，输入标题回车创建第一篇");
}

DocViewTitle docViewTitle(const std::optional<QString>& selection, bool searching,
                          const std::vector<db::DocCategory>& categories) {
  // The search comes first because a selection can still be set while searching.
  if (searching) return {QStringLiteral("搜索结果"), {}, QStringLiteral("virtual:search_results")};
  if (selection && *selection == QLatin1String(kTrashView))
    return {QStringLiteral("回收站"), QStringLiteral("🗑️"), QStringLiteral("virtual:deleted")};
  if (selection && *selection == QLatin1String(kRecentView))
    return {QStringLiteral("最近文档"), QStringLiteral("📅"), QStringLiteral("virtual:recent")};
  if (selection)
    for (const db::DocCategory& c : categories)
      if (c.id == *selection) return {c.name, c.icon.value_or(QString()), c.id};
  // Also reached when the selected category is not in the list; its id is still passed on.
  return {QStringLiteral("文档"), {}, selection.value_or(QString())};
}

DocGroupBy effectiveDocGroupBy(const std::optional<QString>& selection, bool searching, DocGroupBy groupBy) {
  // Search results and the trash are flat whatever grouping is stored; the stored choice itself is
  // not changed.
  if (searching || (selection && *selection == QLatin1String(kTrashView))) return DocGroupBy::none;
  return groupBy;
}

std::vector<DocListItem> buildDocListItems(const DocListInput& in) {
  if (!in.docs) return {};
  return Builder(in).build();
}

}  // namespace app::docs
