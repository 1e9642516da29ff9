#pragma once
// Watches one folder's direct entries (every kind of change, the folder's own removal
// too) through inotify and reports settled bursts: every event restarts a quiet timer,
// and tick() is emitted with a growing counter once no event came for the debounce
// time. A watch that cannot start gives no ticks. Destroying the watcher ends the watch
// and drops a pending tick.

#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace app::home {

class FolderWatcher : public QObject {
  Q_OBJECT
 public:
  FolderWatcher(const QString& path, int debounceMs, QObject* parent = nullptr);
  ~FolderWatcher() override;

  bool watching() const { return fd_ >= 0 && wd_ >= 0; }
  QString path() const { return path_; }
  // Feeds one change event (the inotify reader calls it; tests may too).
  void noteChange();

 signals:
  void tick(int count);
  // The watched folder itself went away (removed or moved): the watch has ended.
  void watchEnded();

 private:
  void readEvents();
  void closeWatch();

  QString path_;
  int fd_ = -1;
  int wd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer debounce_;
  int count_ = 0;
};

}  // namespace app::home
