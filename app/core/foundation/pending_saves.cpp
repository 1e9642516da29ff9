#include "app/core/foundation/pending_saves.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/core/foundation/debug_log.h"
#include "common/futures.h"
#include "common/loop_deadline.h"

namespace app {
namespace {

struct Registry {
  quint64 nextId = 1;
  std::map<quint64, PendingSaves::Flush> flushes;    // in the order of registration
  std::map<quint64, PendingSaves::Flush> lastSteps;  // the same
  QList<QFuture<void>> writes;
  QList<QFuture<void>> edits;

  void pruneWrites() {
    writes.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
  }
  void pruneEdits() {
    edits.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

// Calls `then(allDone)` on a later turn once every future of `waits` has finished, or
// once `deadline` has passed (it counts the time in which the event loop turns: an
// edit that holds the GUI thread is work under way, not a hang). The futures are
// watched, not continued: a future takes one continuation only, and that one belongs
// to whoever started the work. With
// `alsoLaterWrites`, writes tracked while it waits are waited for too: a step that an
// ending write starts must not find the database closed.
using Deadline = std::shared_ptr<vorlenta::LoopDeadline>;

void whenFinishedOrPast(QList<QFuture<void>> waits, Deadline deadline, std::function<void(bool allDone)> then,
                        bool alsoLaterWrites = false) {
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(PendingSaves::kPollMs);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, waits, deadline, then, alsoLaterWrites] {
    const auto finished = [](const QFuture<void>& f) { return f.isFinished(); };
    bool allDone = std::all_of(waits.begin(), waits.end(), finished);
    if (allDone && alsoLaterWrites) {
      registry().pruneWrites();
      allDone = registry().writes.isEmpty();
    }
    if (!allDone && !deadline->hasExpired()) return;
    poll->stop();
    poll->deleteLater();
    then(allDone);
  });
  poll->start();
}

// Runs a copy of `steps` (a step may register or unregister others: an editor that
// goes) and answers their futures; a step that throws is logged and counts as done.
QList<QFuture<void>> runAll(const std::map<quint64, PendingSaves::Flush>& steps) {
  std::vector<PendingSaves::Flush> copy;
  for (const auto& [id, step] : steps) copy.push_back(step);
  QList<QFuture<void>> futures;
  for (const PendingSaves::Flush& step : copy) {
    try {
      futures << step();
    } catch (...) {
      dlog(QStringLiteral("[quit] 保存未完成的编辑失败: ") + vorlenta::futures::errorText(std::current_exception()));
    }
  }
  return futures;
}

// Waits for `waits` and the tracked writes (also those tracked meanwhile) until
// `deadline`; logs a wait cut off and a failed save.
QFuture<void> waitForSaves(QList<QFuture<void>> waits, Deadline deadline) {
  Registry& r = registry();
  // The writes the steps started are tracked by now, beside the older ones.
  r.pruneWrites();
  waits << r.writes;
  waits.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
  if (waits.isEmpty()) return QtFuture::makeReadyFuture();

  auto done = vorlenta::futures::makePromise<void>();
  whenFinishedOrPast(
      waits, deadline,
      [waits, done](bool allDone) {
        if (!allDone) dlog(QStringLiteral("[quit] 等待保存超时 → 继续退出"));
        for (const QFuture<void>& f : waits) {
          if (!f.isFinished()) continue;
          try {
            QFuture<void>(f).waitForFinished();  // rethrows a stored error
          } catch (...) {
            dlog(QStringLiteral("[quit] 保存未完成的编辑失败: ") +
                 vorlenta::futures::errorText(std::current_exception()));
          }
        }
        vorlenta::futures::resolve(done);
      },
      true);
  return done->future();
}

// Runs the flushes and waits for them and the tracked writes until `deadline`, then
// the last steps.
QFuture<void> flushAndWait(Deadline deadline) {
  QFuture<void> saves = waitForSaves(runAll(registry().flushes), deadline);
  auto last = [deadline] {
    if (registry().lastSteps.empty()) return QtFuture::makeReadyFuture();
    return waitForSaves(runAll(registry().lastSteps), deadline);
  };
  if (saves.isFinished()) return last();
  auto done = vorlenta::futures::makePromise<void>();
  vorlenta::futures::whenDone(saves, [done, last](QFuture<void>) { vorlenta::futures::forward(last(), done); });
  return done->future();
}

}  // namespace

PendingSaves::Registration& PendingSaves::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void PendingSaves::Registration::reset() {
  if (id_) {
    registry().flushes.erase(id_);
    registry().lastSteps.erase(id_);
  }
  id_ = 0;
}

PendingSaves::Registration PendingSaves::add(Flush flush) {
  if (!flush) return Registration();
  const quint64 id = registry().nextId++;
  registry().flushes.emplace(id, std::move(flush));
  return Registration(id);
}

PendingSaves::Registration PendingSaves::addLast(Flush step) {
  if (!step) return Registration();
  const quint64 id = registry().nextId++;
  registry().lastSteps.emplace(id, std::move(step));
  return Registration(id);
}

void PendingSaves::track(QFuture<void> write) {
  if (write.isFinished()) return;  // a continuation not started yet is not "valid" but pending
  Registry& r = registry();
  r.pruneWrites();
  r.writes << write;
}

void PendingSaves::trackEdit(QFuture<void> edit) {
  if (edit.isFinished()) return;
  Registry& r = registry();
  r.pruneEdits();
  r.edits << edit;
}

QFuture<void> PendingSaves::flushAll(int limitMs) {
  const auto deadline = std::make_shared<vorlenta::LoopDeadline>(std::max(0, limitMs));
  Registry& r = registry();
  r.pruneEdits();
  if (r.edits.isEmpty()) return flushAndWait(deadline);
  // What the edits under way bring is in the editors before their flushes read them.
  auto done = vorlenta::futures::makePromise<void>();
  whenFinishedOrPast(r.edits, deadline, [deadline, done](bool allDone) {
    if (!allDone) dlog(QStringLiteral("[quit] 等待编辑超时 → 保存已有的内容"));
    vorlenta::futures::forward(flushAndWait(deadline), done);
  });
  return done->future();
}

int PendingSaves::flushCount() { return int(registry().flushes.size()); }

int PendingSaves::runningWrites() {
  registry().pruneWrites();
  return int(registry().writes.size());
}

int PendingSaves::runningEdits() {
  registry().pruneEdits();
  return int(registry().edits.size());
}

}  // namespace app
