#include "app/core/gate/pending_nav_selection.h"

namespace app::gate {

void PendingNavSelection::setTaskId(std::optional<QString> id) {
  if (id == taskId_) return;
  taskId_ = std::move(id);
  emit taskIdChanged();
}

void PendingNavSelection::setDocId(std::optional<QString> id) {
  if (id == docId_) return;
  docId_ = std::move(id);
  emit docIdChanged();
}

std::optional<QString> PendingNavSelection::takeTaskId() {
  auto id = taskId_;
  setTaskId(std::nullopt);
  return id;
}

std::optional<QString> PendingNavSelection::takeDocId() {
  auto id = docId_;
  setDocId(std::nullopt);
  return id;
}

}  // namespace app::gate
