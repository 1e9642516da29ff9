#include "app/core/media/media_holds.h"

#include "common/futures.h"

namespace app::media {

MediaHolds::Hold::Hold(std::shared_ptr<MediaHolds> holds) : holds_(std::move(holds)) {}

MediaHolds::Hold::Hold(Hold&& other) noexcept : holds_(std::move(other.holds_)), refs_(std::move(other.refs_)) {
  other.holds_.reset();
  other.refs_.clear();
}

MediaHolds::Hold& MediaHolds::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    end();
    holds_ = std::move(other.holds_);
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
  holds_->take(fresh);
}

void MediaHolds::Hold::end() {
  if (!holds_) return;
  const std::shared_ptr<MediaHolds> holds = std::move(holds_);
  holds_.reset();
  const QSet<QString> refs = std::move(refs_);
  refs_.clear();
  holds->drop(refs);
}

bool MediaHolds::isHeld(const QString& ref) const {
  QMutexLocker lock(&mutex_);
  return counts_.contains(ref);
}

QSet<QString> MediaHolds::held() const {
  QMutexLocker lock(&mutex_);
  QSet<QString> out;
  for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) out.insert(it.key());
  return out;
}

void MediaHolds::setReleasedHandler(Released handler) {
  QMutexLocker lock(&mutex_);
  released_ = std::move(handler);
}

void MediaHolds::take(const QSet<QString>& refs) {
  QMutexLocker lock(&mutex_);
  for (const QString& r : refs) ++counts_[r];
}

void MediaHolds::drop(const QSet<QString>& refs) {
  QStringList freed;
  Released handler;
  {
    QMutexLocker lock(&mutex_);
    for (const QString& r : refs) {
      auto it = counts_.find(r);
      if (it == counts_.end()) continue;
      if (--it.value() <= 0) {
        counts_.erase(it);
        freed << r;
      }
    }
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
