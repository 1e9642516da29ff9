/*
 * Turns inotify events on one folder into debounced ticks. The constructor opens the watch and a
 * socket notifier calls readEvents, which drains the descriptor and restarts the quiet timer
 * through noteChange. When the folder itself goes away, the watch is closed before watchEnded is
 * emitted.
 */
#include "app/modules/home/folder/folder_watch.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace app::home {

FolderWatcher::FolderWatcher(const QString& path, int debounceMs, QObject* parent) : QObject(parent), path_(path) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(debounceMs);
  connect(&debounce_, &QTimer::timeout, this, [this] { emit tick(++count_); });
  if (path.isEmpty()) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // IN_ONLYDIR makes the watch fail for a path that is not a directory; watching() then stays
  // false.
  const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  wd_ = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask);
  if (wd_ < 0) {
    closeWatch();
    return;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

FolderWatcher::~FolderWatcher() { closeWatch(); }

// Starting a running timer restarts it: with 500 ms, events at 0, 300 and 600 ms give one tick at
// about 1100 ms.
void FolderWatcher::noteChange() { debounce_.start(); }

void FolderWatcher::readEvents() {
  alignas(inotify_event) char buffer[16384];
  bool changed = false, ended = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: drained
    for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
      changed = true;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ended = true;
      // Records vary in length, since e->len bytes of name follow the fixed part.
      off += ssize_t(sizeof(inotify_event)) + e->len;
    }
  }
  if (changed) noteChange();
  // Acted on only after the loop, which still reads from fd_. The timer is left running, so a last
  // tick can follow watchEnded.
  if (ended) {
    closeWatch();
    emit watchEnded();
  }
}

void FolderWatcher::closeWatch() {
  if (notifier_) {
    notifier_->setEnabled(false);
    // closeWatch can run inside the notifier's own activated signal, so the notifier must not be
    // deleted at once. It is disabled before its descriptor is closed.
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);  // removes the watch too
  fd_ = -1;
  wd_ = -1;
}

}  // namespace app::home
