#pragma once
// ReleasedMediaSweeps: a picture whose last hold ended is swept against the database of
// the content that held it.
//
// While a database is open, the pictures released by their last hold (the image store's
// MediaHolds) are swept by that database's media sync on the next turn of the GUI thread;
// each sweep is a write a quit or an account change waits for. When the database is left (quit, logout, account switch: every flushAll, once the
// saves are in), the holds of its content end at once (MediaHolds::endAll): every picture
// they held and every release not swept yet is swept against that database, before it
// changes or closes, and flushAll waits for the sweep. The editors that go afterwards,
// with the pages, release nothing into the database that follows.
//
// GUI thread, apart from the released handler, which may run on any thread.

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/core/foundation/pending_saves.h"

namespace app::media {
class MediaHolds;
}

namespace app::sync {

class MediaSyncService;

class ReleasedMediaSweeps : public QObject {
  Q_OBJECT

 public:
  // The media sync of the database open now; null when there is none.
  using CurrentMedia = std::function<std::shared_ptr<MediaSyncService>()>;

  ReleasedMediaSweeps(std::shared_ptr<media::MediaHolds> holds, CurrentMedia media, QObject* parent = nullptr);
  // Removes the released handler and the last step of flushAll.
  ~ReleasedMediaSweeps() override;

  // The database is left: ends every hold and sweeps what they held, with the releases
  // not swept yet. flushAll runs it once the saves are in.
  QFuture<void> leaveDatabase();

 private:
  void onReleased(const QStringList& refs);
  QFuture<void> sweepPending(QStringList more = {});

  std::shared_ptr<media::MediaHolds> holds_;
  CurrentMedia media_;
  QMutex mutex_;
  QStringList pending_;  // released, not swept yet
  bool posted_ = false;  // a sweep of pending_ is queued
  PendingSaves::Registration lastStep_;
};

}  // namespace app::sync
