#pragma once
// Timers of the app gate behind a factory, so tests can run the gate's periodic work
// on a manual clock. Destroying a timer cancels it.

#include <chrono>
#include <functional>
#include <memory>

namespace app::gate {

class GateTimer {
 public:
  virtual ~GateTimer() = default;
};

class GateTimerFactory {
 public:
  virtual ~GateTimerFactory() = default;
  // Calls `tick` every `interval` until the timer is destroyed.
  virtual std::unique_ptr<GateTimer> periodic(std::chrono::seconds interval, std::function<void()> tick) = 0;
  // Calls `fire` once after `delay` unless the timer is destroyed first.
  virtual std::unique_ptr<GateTimer> oneShot(std::chrono::seconds delay, std::function<void()> fire) = 0;

  // Timers on the event loop of the calling thread.
  static GateTimerFactory& qt();
};

}  // namespace app::gate
