#pragma once
// The search texts of document bodies, read once and kept until the document is
// written again (saving a body stamps its document), so a search or a snippet only
// reads the bodies that are new or changed since they were last read.

#include "app/core/database/tables.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace app::docs {

class DocBodyTexts {
 public:
  // Whether the text is there and was read after the document's last write (a body
  // is saved together with a new `updatedAt`; a read within the same second may
  // predate the write).
  bool isFresh(const QString& docId, int64_t docUpdatedAt) const;
  // Keeps the search text of the body of the document as written at `docUpdatedAt`,
  // read at `readAtSec` (epoch seconds) or later.
  void store(const QString& docId, int64_t docUpdatedAt, int64_t readAtSec, QString searchText);
  // Drops the texts of documents no longer present.
  void retain(const std::vector<db::Document>& docs);
  // Whether the text was read for the document as written at `docUpdatedAt` (a later
  // write within the same second is not told apart).
  bool readFor(const QString& docId, int64_t docUpdatedAt) const;
  // The search text (lower case, inserts joined), or nullptr when never read.
  const QString* searchText(const QString& docId) const;
  qsizetype size() const { return entries_.size(); }

 private:
  struct Entry {
    int64_t updatedAt = 0;
    int64_t readAt = 0;
    QString text;
  };
  QHash<QString, Entry> entries_;
};

}  // namespace app::docs
