#include "app/core/sync/released_media_sweeps.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include "app/core/media/media_holds.h"
#include "app/core/sync/media_sync.h"

namespace app::sync {

ReleasedMediaSweeps::ReleasedMediaSweeps(std::shared_ptr<media::MediaHolds> holds, CurrentMedia media,
                                         QObject* parent)
    : QObject(parent), holds_(std::move(holds)), media_(std::move(media)) {
  if (!holds_) return;
  QPointer<ReleasedMediaSweeps> self(this);
  holds_->setReleasedHandler([self](const QStringList& refs) {
    if (self) self->onReleased(refs);
  });
  lastStep_ = PendingSaves::addLast([this] { return leaveDatabase(); });
}

ReleasedMediaSweeps::~ReleasedMediaSweeps() {
  if (holds_) holds_->setReleasedHandler({});
}

void ReleasedMediaSweeps::onReleased(const QStringList& refs) {
  QMutexLocker lock(&mutex_);
  pending_ << refs;
  if (posted_) return;
  posted_ = true;
  // Later, on the GUI thread: the hold may have ended inside a paint or a database reply.
  QMetaObject::invokeMethod(this, [this] { (void)sweepPending(); }, Qt::QueuedConnection);
}

QFuture<void> ReleasedMediaSweeps::leaveDatabase() {
  // From here on the holds of the content that is left release nothing.
  const QSet<QString> held = holds_ ? holds_->endAll() : QSet<QString>();
  return sweepPending(QStringList(held.cbegin(), held.cend()));
}

QFuture<void> ReleasedMediaSweeps::sweepPending(QStringList more) {
  {
    QMutexLocker lock(&mutex_);
    more << std::exchange(pending_, {});
    posted_ = false;
  }
  more.removeDuplicates();
  more.sort();
  const std::shared_ptr<MediaSyncService> media = more.isEmpty() || !media_ ? nullptr : media_();
  if (!media) return QtFuture::makeReadyFuture();
  return media->sweepReleased(more);  // a tracked write
}

}  // namespace app::sync
