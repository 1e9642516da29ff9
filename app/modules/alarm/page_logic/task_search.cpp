/*
 * Answers detail searches from cached plain texts and cuts the snippet shown for a hit.
 * CachedDetailSearch drops entries of vanished tasks, asks the index which ids are stale, loads
 * those, stores them and then matches all requested ids against the index. Needles must already be
 * lower-cased, because the comparison is case-sensitive and the texts are kept in lower case.
 */
#include "app/modules/alarm/page_logic/task_search.h"

#include "app/modules/alarm/data/alarm_text.h"

#include <QPointer>
#include <QPromise>
#include <QSet>
#include "common/futures.h"

namespace app::alarm {
namespace {

// Moves a cut position off the low half of a surrogate pair: backward for a start,
// forward for an end.
qsizetype snapStart(const QString& t, qsizetype i) {
  // Moves just when both halves of a pair surround the cut; a lone surrogate, position 0 and the
  // end of the text stay where they are.
  if (i > 0 && i < t.size() && t.at(i).isLowSurrogate() && t.at(i - 1).isHighSurrogate()) return i - 1;
  return i;
}
qsizetype snapEnd(const QString& t, qsizetype i) {
  if (i > 0 && i < t.size() && t.at(i).isLowSurrogate() && t.at(i - 1).isHighSurrogate()) return i + 1;
  return i;
}

}  // namespace

bool TaskSearchIndex::isFresh(const QString& taskId, int64_t taskUpdatedAt) const {
  auto it = entries_.constFind(taskId);
  // The read must be strictly later than the write: with a write at second 100, a read at 100
  // stays stale and one at 101 is fresh.
  return it != entries_.cend() && it->updatedAt == taskUpdatedAt && it->readAt > taskUpdatedAt;
}

void TaskSearchIndex::store(const QString& taskId, int64_t taskUpdatedAt, int64_t readAtSec,
                            const std::optional<QString>& detail) {
  entries_.insert(taskId, Entry{taskUpdatedAt, readAtSec, taskDeltaPlainText(detail)});
}

void TaskSearchIndex::retain(const std::vector<db::Task>& tasks) {
  QSet<QString> ids;
  ids.reserve(qsizetype(tasks.size()));
  for (const db::Task& t : tasks) ids.insert(t.id);
  entries_.removeIf([&](const auto& it) { return !ids.contains(it.key()); });
}

const QString* TaskSearchIndex::plainText(const QString& taskId) const {
  auto it = entries_.constFind(taskId);
  return it == entries_.cend() ? nullptr : &it->plain;
}

QStringList TaskSearchIndex::matching(const QStringList& taskIds, const QString& lowerNeedle) const {
  QStringList out;
  if (lowerNeedle.isEmpty()) return out;
  for (const QString& id : taskIds) {
    const QString* plain = plainText(id);
    if (plain && plain->contains(lowerNeedle)) out << id;
  }
  return out;
}

CachedDetailSearch::CachedDetailSearch(QObject* context, std::function<std::vector<db::Task>()> tasks,
                                       DetailLoader loader, const vorlenta::Clock& clock)
    : context_(context),
      tasks_(std::move(tasks)),
      loader_(std::move(loader)),
      clock_(&clock),
      index_(std::make_shared<TaskSearchIndex>()) {}

QFuture<QStringList> CachedDetailSearch::operator()(const QStringList& taskIds, const QString& needle) const {
  const std::vector<db::Task> tasks = tasks_ ? tasks_() : std::vector<db::Task>{};
  QHash<QString, int64_t> stamps;
  stamps.reserve(qsizetype(tasks.size()));
  // The stamps are taken before the load. A write during the load gives the task a newer
  // updatedAt, so the entry stored with the old stamp is stale at the next search. Ids without a
  // task get stamp 0.
  for (const db::Task& t : tasks) stamps.insert(t.id, t.updatedAt);
  index_->retain(tasks);
  QStringList stale;
  for (const QString& id : taskIds) {
    if (!index_->isFresh(id, stamps.value(id))) stale << id;
  }
  // Without a loader the answer comes from whatever is cached, even if it is stale.
  if (stale.isEmpty() || !loader_) return QtFuture::makeReadyFuture(index_->matching(taskIds, needle));

  const int64_t readAt = clock_->nowSeconds();  // no later than the actual read
  auto promise = std::make_shared<QPromise<QStringList>>();
  QFuture<QStringList> out = promise->future();
  promise->start();
  // The continuation shares ownership of the index, so the index lives on even if this search
  // object is gone when the rows arrive.
  std::shared_ptr<TaskSearchIndex> index = index_;
  loader_(stale) | vorlenta::futures::then(context_, [promise, index, stamps, readAt, taskIds, needle](QFuture<DetailRows> f) {
    try {
      // A failed load is rethrown by result(), which is why the call stands inside the try.
      for (const auto& [id, detail] : f.result()) index->store(id, stamps.value(id), readAt, detail);
    } catch (...) {
      // A detail that cannot be read fails the search: answering from what was read
      // would pass a failure off as "no match". The unread stay stale for next time.
      promise->setException(std::current_exception());
      promise->finish();
      return;
    }
    promise->addResult(index->matching(taskIds, needle));
    promise->finish();
  });
  return out;
}

std::vector<SnippetPiece> snippetSpans(const QString& plain, const QString& lowerQuery) {
  if (plain.isEmpty()) return {};
  const qsizetype a = lowerQuery.isEmpty() ? -1 : plain.indexOf(lowerQuery);
  if (a < 0) return {SnippetPiece{plain.left(snapEnd(plain, std::min<qsizetype>(40, plain.size()))), false}};
  const qsizetype hitEnd = a + lowerQuery.size();
  // A 4-unit hit at 50 in a long text gives the range 20 to 84, moved outward by one where a cut
  // would split a pair.
  const qsizetype start = snapStart(plain, std::max<qsizetype>(a - 30, 0));
  const qsizetype end = snapEnd(plain, std::min<qsizetype>(plain.size(), hitEnd + 30));
  std::vector<SnippetPiece> out;
  if (a > start) out.push_back({plain.mid(start, a - start), false});
  out.push_back({plain.mid(a, lowerQuery.size()), true});
  if (end > hitEnd) out.push_back({plain.mid(hitEnd, end - hitEnd), false});
  return out;
}

}  // namespace app::alarm
