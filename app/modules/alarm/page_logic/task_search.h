#pragma once
// Task search over a cache of the details' plain texts: each task's detail is turned
// into plain text once and kept until the task is written again, so a query only scans
// the cached texts (the page state's detail search runs on it). The query is plain
// text: "%", "_" and quotes have no meaning of their own. And the snippet of a result.

#include "app/core/database/tables.h"
#include "common/clock.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace app::alarm {

class TaskSearchIndex {
 public:
  // Whether the cached text of the task is there and was read after the task's last
  // write (a detail is saved together with a new task `updatedAt`; a read within the
  // same second may predate the write).
  bool isFresh(const QString& taskId, int64_t taskUpdatedAt) const;
  // Keeps the plain text of a stored detail (none: no detail) for the task as written
  // at `taskUpdatedAt`, read at `readAtSec` (epoch seconds) or later.
  void store(const QString& taskId, int64_t taskUpdatedAt, int64_t readAtSec, const std::optional<QString>& detail);
  // Drops the entries of tasks no longer present.
  void retain(const std::vector<db::Task>& tasks);
  // The cached plain text (lower-cased, line breaks as blanks, trimmed), or none.
  const QString* plainText(const QString& taskId) const;
  // Of the ids, those whose cached text contains the lower-cased needle.
  QStringList matching(const QStringList& taskIds, const QString& lowerNeedle) const;

 private:
  struct Entry {
    int64_t updatedAt = 0;
    int64_t readAt = 0;
    QString plain;
  };
  QHash<QString, Entry> entries_;
};

// Reads the stored details of tasks: (task id, detail or none) for each id.
using DetailRows = std::vector<std::pair<QString, std::optional<QString>>>;
using DetailLoader = std::function<QFuture<DetailRows>(const QStringList& taskIds)>;

// The detail search of the page state over a shared index: loads only the details
// that are missing or stale, then answers from the cache. Results and cache updates
// are handled on `context`'s thread.
class CachedDetailSearch {
 public:
  CachedDetailSearch(QObject* context, std::function<std::vector<db::Task>()> tasks, DetailLoader loader,
                     const vorlenta::Clock& clock = vorlenta::Clock::system());

  QFuture<QStringList> operator()(const QStringList& taskIds, const QString& needle) const;
  const TaskSearchIndex& index() const { return *index_; }

 private:
  QObject* context_;
  std::function<std::vector<db::Task>()> tasks_;
  DetailLoader loader_;
  const vorlenta::Clock* clock_;
  std::shared_ptr<TaskSearchIndex> index_;
};

// The snippet line of a result: the text around the first hit, 30 units either side,
// the hit itself marked; without a hit the first 40 units. Cuts never split a surrogate
// pair.
struct SnippetPiece {
  QString text;
  bool hit = false;
};
std::vector<SnippetPiece> snippetSpans(const QString& plain, const QString& lowerQuery);

}  // namespace app::alarm
