#pragma once
// PendingSaves: what the open editors still owe the database when the program quits,
// the account is left or switched.
//
// An editor session registers a flush while it is open: a function that starts the
// saves its timers would start later (or that a full view keeps until it goes) and
// answers a future of them. Writes already under way are tracked until they end, also
// those of an editor that has gone. Edits under way (a paste whose content is still
// being prepared) are tracked until they have reached their editor. flushAll() first
// lets the edits under way land, then runs every flush and waits for their futures and
// the tracked writes, with the event loop running, until all have ended (`limitMs` only
// ends a hang, and counts only the time in which the event loop turns: an edit or a
// flush that holds the GUI thread is work under way); the database is closed only
// after it. A flush that throws or fails is logged and counts as done. Then the last
// steps run (addLast): the work that needs every save in, against the database that is
// left (the sweep of the pictures its editors held); flushAll waits for them too.
//
//   // in the session:
//   quitFlush_ = PendingSaves::add([this] { return saveBeforeQuit(); });
//   PendingSaves::track(save);  // a write that must end before the database closes
//   PendingSaves::trackEdit(paste);  // an edit that must land before the flushes run
//   // in the quit sequence:
//   whenDone(PendingSaves::flushAll(), [](QFuture<void>) { close the database });
//
// GUI thread only.

#include <QFuture>
#include <functional>

#include "common/channels/app_lifecycle.h"

namespace app {

class PendingSaves {
 public:
  using Flush = std::function<QFuture<void>()>;

  // The longest wait of flushAll at quit. The quit waits for every write it started
  // and every edit under way however long they take (the host keeps waiting while the
  // app reports that it is busy); the limit only ends a hang, and is the host's own.
  static constexpr int kQuitLimitMs = vorlenta::channels::app_lifecycle::kBeforeExitHangMs;
  // The longest wait before a logout or an account switch closes the database: the
  // same wait as at quit, for the same writes.
  static constexpr int kAccountChangeLimitMs = kQuitLimitMs;
  // How often flushAll looks whether the saves have ended.
  static constexpr int kPollMs = 15;

  // Keeps a flush registered while it lives; move-only.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();
    bool active() const { return id_ != 0; }

   private:
    friend class PendingSaves;
    explicit Registration(quint64 id) : id_(id) {}
    quint64 id_ = 0;
  };

  [[nodiscard]] static Registration add(Flush flush);
  // A last step: runs once the flushes' futures and the tracked writes have finished
  // (or the limit has passed), at every flushAll; its future and the writes tracked
  // meanwhile are waited for as the saves are. Not counted by flushCount().
  [[nodiscard]] static Registration addLast(Flush step);
  // A write under way: flushAll waits for it until it has finished.
  static void track(QFuture<void> write);
  // An edit under way that has not reached its editor yet: flushAll runs the flushes
  // once it has finished (or the limit has passed), so that they save what it brings.
  static void trackEdit(QFuture<void> edit);
  // Waits for the tracked edits, runs every registered flush, then waits for their
  // futures and every tracked write, then runs the last steps and waits for them;
  // finishes when all have finished or `limitMs` has passed. Without edits under way
  // the flushes run inside this call, and without saves under way the last steps too.
  // Never fails.
  static QFuture<void> flushAll(int limitMs = kQuitLimitMs);
  // Registered flushes, unfinished tracked writes and unfinished tracked edits.
  static int flushCount();
  static int runningWrites();
  static int runningEdits();
};

}  // namespace app
