/*
 * Counts, for each reference, how many open holds contain it, with one mutex guarding the counts,
 * the generation and the handler. A Hold hands take() only references it does not have yet, so it
 * adds at most one to a count, and end() gives the same set back to drop(). Both compare the
 * hold's generation with the current one, so a hold opened before endAll() cannot disturb counts
 * made after it.
 */
#include "app/core/media/media_holds.h"

#include "common/futures.h"

namespace app::media {

namespace {
QSet<QString> keysOf(const QHash<QString, int>& counts) {
  QSet<QString> out;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) out.insert(it.key());
  return out;
}
}  // namespace

MediaHolds::Hold::Hold(std::shared_ptr<MediaHolds> holds)
    : holds_(std::move(holds)), generation_(holds_ ? holds_->generation() : 0) {}

MediaHolds::Hold::Hold(Hold&& other) noexcept
    : holds_(std::move(other.holds_)), generation_(other.generation_), refs_(std::move(other.refs_)) {
  other.holds_.reset();
  other.refs_.clear();
}

MediaHolds::Hold& MediaHolds::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // The old references are given back first, which can run the released handler from within an
    // assignment.
    end();
    holds_ = std::move(other.holds_);
    generation_ = other.generation_;
    refs_ = std::move(other.refs_);
    other.holds_.reset();
    other.refs_.clear();
  }
  return *this;
}

MediaHolds::Hold::~Hold() { end(); }

void MediaHolds::Hold::add(const QSet<QString>& refs) {
  if (!holds_) return;
  QSet<QString> fresh;
  for (const QString& r : refs)
    if (!r.isEmpty() && !refs_.contains(r)) fresh.insert(r);
  if (fresh.isEmpty()) return;
  refs_.unite(fresh);
  holds_->take(fresh, generation_);
}

void MediaHolds::Hold::end() {
  if (!holds_) return;
  // The members are emptied before drop(), so a second end(), or the destructor after it, finds no
  // holds_ and returns. The local pointer keeps the MediaHolds alive during the call.
  const std::shared_ptr<MediaHolds> holds = std::move(holds_);
  holds_.reset();
  const QSet<QString> refs = std::move(refs_);
  refs_.clear();
  holds->drop(refs, generation_);
}

bool MediaHolds::isHeld(const QString& ref) const {
  QMutexLocker lock(&mutex_);
  return counts_.contains(ref);
}

QSet<QString> MediaHolds::held() const {
  QMutexLocker lock(&mutex_);
  return keysOf(counts_);
}

void MediaHolds::setReleasedHandler(Released handler) {
  QMutexLocker lock(&mutex_);
  released_ = std::move(handler);
}

QSet<QString> MediaHolds::endAll() {
  QMutexLocker lock(&mutex_);
  const QSet<QString> out = keysOf(counts_);
  counts_.clear();
  ++generation_;
  return out;
}

quint64 MediaHolds::generation() const {
  QMutexLocker lock(&mutex_);
  return generation_;
}

void MediaHolds::take(const QSet<QString>& refs, quint64 generation) {
  QMutexLocker lock(&mutex_);
  if (generation != generation_) return;  // ended with its database
  for (const QString& r : refs) ++counts_[r];
}

void MediaHolds::drop(const QSet<QString>& refs, quint64 generation) {
  QStringList freed;
  Released handler;
  {
    QMutexLocker lock(&mutex_);
    if (generation != generation_) return;  // ended with its database, and swept then
    for (const QString& r : refs) {
      auto it = counts_.find(r);
      if (it == counts_.end()) continue;
      // With two holds on one reference, the first drop takes 2 to 1 and frees nothing; the second
      // reaches 0 and must erase the entry, because isHeld() tests only that the key exists.
      if (--it.value() <= 0) {
        counts_.erase(it);
        freed << r;
      }
    }
    // Copied under the lock but called after it: QMutex is not recursive by default, so a handler
    // that asks isHeld() would otherwise deadlock.
    handler = released_;
  }
  if (!freed.isEmpty() && handler) {
    freed.sort();
    handler(freed);
  }
}

QFuture<void> heldUntilDone(const std::shared_ptr<MediaHolds>& holds, const QSet<QString>& refs, QFuture<void> work) {
  if (!holds || refs.isEmpty()) return work;
  auto hold = std::make_shared<MediaHolds::Hold>(holds->open());
  hold->add(refs);
  vorlenta::futures::whenDone(work, [hold](QFuture<void>) { hold->end(); });
  return work;
}

}  // namespace app::media
