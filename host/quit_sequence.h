#pragma once
// The quit sequence of the host: before the main window is destroyed the app gets
// one `beforeExit` on its lifecycle channel (common/channels/app_lifecycle.h) to
// close its data layer. The first of its answer (of any kind) and the time limit
// ends the wait; a second quit request while waiting changes nothing. Nothing
// blocks: the wait is a timer and a callback, and the window's destruction is
// posted, never run inside the answer's callback. From the start of the sequence no
// window takes input (vorlenta::UserInputBlock), so nothing is edited after the app
// has saved what it holds.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/input_block.h"
#include "engine/method_channel.h"

namespace host {

class QuitSequence : public QObject {
 public:
  // `channel`: the lifecycle channel, or null when there is none (the window is
  // then destroyed without asking the app). `destroyWindow` runs once per
  // completed sequence, on a later turn of the event loop.
  QuitSequence(engine::MethodChannel* channel, std::function<void()> destroyWindow, int waitMs,
               QObject* parent = nullptr);

  // QuitFlow: starts the sequence unless one is under way.
  void run();
  bool quitting() const { return quitting_; }

 private:
  // OnQuitTimeout: the answer or the timer, whichever comes first; the native log
  // tells which of them ended the wait.
  void onQuitTimeout(bool answered);
  void postDestroy();

  engine::MethodChannel* channel_;
  std::function<void()> destroyWindow_;
  QTimer timer_;
  bool quitting_ = false;
  bool destroyPosted_ = false;  // the window goes away: later requests change nothing
  std::unique_ptr<vorlenta::UserInputBlock> inputBlock_;
};

}  // namespace host
