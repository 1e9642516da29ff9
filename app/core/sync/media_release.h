#pragma once
// Which server copies a purge of an owner on this device deletes. The purge lets go of
// what the owner's stored content names, and of what a save of this device released
// (released_at). A row whose name only a text pulled from another device took is this
// device's copy alone: its file and row go with the owner, and its server copy stays for
// the device that let it go (which may still bring it back with an undo).

#include <functional>

#include <QString>

#include "app/core/database/tables.h"

namespace app::sync {

// `named`: whether the owner's stored content names a reference.
inline bool purgeDeletesServerCopy(const db::MediaRef& row, const std::function<bool(const QString&)>& named) {
  if (!row.serverRef || row.serverRef->isEmpty()) return false;
  return row.releasedAt || named(row.localRef) || named(*row.serverRef);
}

}  // namespace app::sync
