#pragma once
// Where the items of a deleted group go. Tasks, documents and phrases keep their group
// by id, and a list shows an item under its group only while that group lives: items
// moved into a group that is deleted (before, or in the same write) would be listed
// nowhere, or in the wrong block. The stores ask here, inside the transaction that moves
// the items, so a target deleted by another device after the user chose it makes the
// items ungrouped instead.

#include <QString>
#include <QStringList>

#include <optional>

namespace app::db {

// The group to move the items to: `requested` while it is a stored group without a
// deletion mark and not among `deletedNow` (the groups this write deletes); none
// otherwise (the items become ungrouped). `findGroup(id)` reads a group row in any state
// and gives an optional row with a `deletedAt` field.
template <typename FindGroup>
std::optional<QString> groupMoveTarget(const std::optional<QString>& requested, const QStringList& deletedNow,
                                       FindGroup&& findGroup) {
  if (!requested || deletedNow.contains(*requested)) return std::nullopt;
  const auto row = findGroup(*requested);
  if (!row || row->deletedAt) return std::nullopt;
  return requested;
}

}  // namespace app::db
