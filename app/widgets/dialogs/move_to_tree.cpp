/*
 * Turns the picker's tree, search text and clicks into a flat list of rows. rows() walks the
 * categories that pass the search and descends only into expanded nodes, while clickRow() and
 * toggle() change the pick and the expansion. Rows are built afresh on each call, so a list
 * fetched earlier is out of date after any of these changes.
 */
#include "app/widgets/dialogs/move_to_tree.h"

namespace app::widgets {
namespace {

// q must already be lower-cased, since only the names are folded here. Stops at the first match at
// any depth.
bool subtreeMatches(const QList<MoveGroupNode>& groups, const QString& q) {
  for (const MoveGroupNode& g : groups) {
    if (g.name.toLower().contains(q) || subtreeMatches(g.children, q)) return true;
  }
  return false;
}

}  // namespace

bool MoveToState::searching() const { return !search_.trimmed().isEmpty(); }

QList<const MoveCategoryNode*> MoveToState::visibleCategories() const {
  QList<const MoveCategoryNode*> visible;
  const QString q = search_.trimmed().toLower();
  for (const MoveCategoryNode& c : input_.categories) {
    // With showUngrouped on, a search that is part of the ungrouped label, such as "分组", keeps
    // every category.
    if (q.isEmpty() || c.name.toLower().contains(q) || (input_.showUngrouped && kUngroupedLabel.contains(q)) ||
        subtreeMatches(c.groups, q)) {
      // The pointers lead into input_, so the list must not outlive this state.
      visible.push_back(&c);
    }
  }
  return visible;
}

bool MoveToState::isExpanded(const QString& id) const {
  if (expanded_.contains(id)) return true;
  // A search opens nodes that were never toggled; a toggled one follows expanded_ alone.
  return searching() && !toggled_.contains(id);
}

void MoveToState::toggle(const QString& id) {
  // Must be read before the insert below. An untouched node counts as open during a search; once
  // in toggled_ it would read as closed, and the click would leave it open instead of closing it.
  const bool wasExpanded = isExpanded(id);
  toggled_.insert(id);
  if (wasExpanded) expanded_.remove(id);
  else expanded_.insert(id);
}

void MoveToState::appendGroups(std::vector<MoveRow>& rows, const QList<MoveGroupNode>& groups, int depth) const {
  for (const MoveGroupNode& g : groups) {
    MoveRow row;
    row.kind = MoveRow::Kind::group;
    row.id = g.id;
    row.label = g.name;
    row.depth = depth;
    row.canExpand = !g.children.isEmpty();
    row.expanded = row.canExpand && isExpanded(g.id);
    row.picked = picked_ && *picked_ == MoveTarget::group(g.id);
    rows.push_back(row);
    // The search is not applied to groups: a visible category lists all groups under its open
    // nodes, matching or not.
    if (row.expanded) appendGroups(rows, g.children, depth + 1);
  }
}

std::vector<MoveRow> MoveToState::rows() const {
  std::vector<MoveRow> rows;
  for (const MoveCategoryNode* c : visibleCategories()) {
    MoveRow row;
    row.kind = MoveRow::Kind::category;
    row.id = c->id;
    row.label = c->name;
    row.icon = c->icon;
    row.canExpand = input_.showUngrouped || !c->groups.isEmpty();
    row.expanded = row.canExpand && isExpanded(c->id);
    row.picked = picked_ && *picked_ == MoveTarget::category(c->id);
    rows.push_back(row);
    if (!row.expanded) continue;
    if (input_.showUngrouped) {
      MoveRow ungrouped;
      ungrouped.kind = MoveRow::Kind::ungrouped;
      ungrouped.id = c->id;
      ungrouped.label = kUngroupedLabel;
      ungrouped.depth = 1;
      ungrouped.picked = picked_ && *picked_ == MoveTarget::ungrouped(c->id);
      rows.push_back(ungrouped);
    }
    appendGroups(rows, c->groups, 1);
  }
  return rows;
}

void MoveToState::clickRow(const MoveRow& row) {
  switch (row.kind) {
    case MoveRow::Kind::category:
      if (input_.allowCategory) picked_ = MoveTarget::category(row.id);
      if (row.canExpand) toggle(row.id);
      break;
    case MoveRow::Kind::ungrouped:
      picked_ = MoveTarget::ungrouped(row.id);
      break;
    case MoveRow::Kind::group:
      picked_ = MoveTarget::group(row.id);
      if (row.canExpand) toggle(row.id);
      break;
  }
}

}  // namespace app::widgets
