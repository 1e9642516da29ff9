#pragma once
// The quit sequence of the host: before the main window is destroyed the app gets
// one `beforeExit` on its lifecycle channel (common/channels/app_lifecycle.h) to save
// what it holds and close its data layer. Its answer (of any kind) ends the wait. The
// wait follows what the app reports: each `exitBusy` of the app starts the allowed
// silence anew, so a quit waits for every save the app has under way; without an
// answer the sequence ends after `silenceMs` in which the app said nothing, or after
// `hangMs` in all. Both count only the time in which the event loop turns (the engines
// share the GUI thread: while the app holds it, it is at work, and nothing here could
// act before it lets go anyway); the hang bound ends a write that never ends. A second quit
// request while waiting changes nothing. Nothing blocks: the wait is a timer and
// callbacks, and the window's destruction is posted, never run inside the answer's
// callback. From the start of the sequence no window takes input
// (vorlenta::UserInputBlock), so nothing is edited after the app has saved what it
// holds.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/input_block.h"
#include "common/loop_deadline.h"
#include "engine/method_channel.h"

namespace host {

class QuitSequence : public QObject {
 public:
  // `channel`: the lifecycle channel, or null when there is none (the window is
  // then destroyed without asking the app). `destroyWindow` runs once per
  // completed sequence, on a later turn of the event loop.
  QuitSequence(engine::MethodChannel* channel, std::function<void()> destroyWindow, int silenceMs, int hangMs,
               QObject* parent = nullptr);

  // QuitFlow: starts the sequence unless one is under way.
  void run();
  // The app's `exitBusy`: it is still at its exit work. Nothing outside a sequence.
  void appBusy();
  bool quitting() const { return quitting_; }
  // Runs at the start of the wait, at each of its turns and at each `exitBusy`: the quit
  // is under way and going on (what a process outside asks for before it ends this one).
  void setProgressReport(std::function<void()> report) { progress_ = std::move(report); }

 private:
  enum class End { answered, silence, hang };
  // How often the wait looks at the time; one look counts at most
  // LoopDeadline::kStepCountsAtMostMs (a longer gap is the event loop held).
  static constexpr int kTickMs = 50;

  void onTick();
  // OnQuitTimeout: the answer or a limit, whichever comes first; the native log
  // tells which of them ended the wait.
  void onQuitTimeout(End end);
  void postDestroy();

  engine::MethodChannel* channel_;
  std::function<void()> destroyWindow_;
  std::function<void()> progress_;
  QTimer tick_;
  vorlenta::LoopDeadline silence_;  // since `beforeExit` or the last `exitBusy`
  vorlenta::LoopDeadline hang_;     // since `beforeExit`
  bool busyLogged_ = false;
  bool quitting_ = false;
  bool destroyPosted_ = false;  // the window goes away: later requests change nothing
  std::unique_ptr<vorlenta::UserInputBlock> inputBlock_;
};

}  // namespace host
