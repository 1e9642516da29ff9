/*
 * Keeps one search text per document id with two times, the document's write stamp and the moment
 * of reading, which together tell whether the text still holds.
 */
#include "app/modules/docs/state/doc_body_texts.h"

#include <QSet>

namespace app::docs {

// The strict comparison matters: for a document written at 100, a text read at 100 is not fresh,
// one read at 101 is.
bool DocBodyTexts::isFresh(const QString& docId, int64_t docUpdatedAt) const {
  auto it = entries_.constFind(docId);
  return it != entries_.cend() && it->updatedAt == docUpdatedAt && it->readAt > docUpdatedAt;
}

void DocBodyTexts::store(const QString& docId, int64_t docUpdatedAt, int64_t readAtSec, QString searchText) {
  entries_.insert(docId, Entry{docUpdatedAt, readAtSec, std::move(searchText)});
}

void DocBodyTexts::retain(const std::vector<db::Document>& docs) {
  if (entries_.isEmpty()) return;
  QSet<QString> ids;
  ids.reserve(qsizetype(docs.size()));
  for (const db::Document& d : docs) ids.insert(d.id);
  entries_.removeIf([&](const auto& it) { return !ids.contains(it.key()); });
}

bool DocBodyTexts::readFor(const QString& docId, int64_t docUpdatedAt) const {
  auto it = entries_.constFind(docId);
  return it != entries_.cend() && it->updatedAt == docUpdatedAt;
}

// The pointer leads into the hash, so use it before the next store() or retain().
const QString* DocBodyTexts::searchText(const QString& docId) const {
  auto it = entries_.constFind(docId);
  return it == entries_.cend() ? nullptr : &it->text;
}

}  // namespace app::docs
