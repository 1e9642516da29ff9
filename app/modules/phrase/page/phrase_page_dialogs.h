#pragma once
// The dialogs the phrases page opens, handed in by whoever builds the page. An empty
// hook does nothing.

#include "app/core/database/tables.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace app::phrase::page {

struct PhrasePageDialogs {
  // The phrase edit dialog: for `phrase`, or for a new phrase (none) in
  // `defaultGroupId` (none: no group chosen yet). `context` is the page.
  std::function<void(QWidget* context, const std::optional<db::Phrase>& phrase,
                     const std::optional<QString>& defaultGroupId)>
      openEdit;
  // The move dialog ("移动到") of one phrase.
  std::function<void(QWidget* context, const db::Phrase& phrase)> openMove;
  // The group management dialog ("分组管理").
  std::function<void(QWidget* context)> openGroups;
};

}  // namespace app::phrase::page
