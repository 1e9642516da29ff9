#pragma once
// Keeps every thread of the global pool busy until it goes away (or release()), so a
// worker started meanwhile waits: a state "while the worker runs" is then certain.
#include <QSemaphore>
#include <QThreadPool>
#include <memory>

class PoolGate {
 public:
  PoolGate() : count_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < count_; ++i) {
      QThreadPool::globalInstance()->start([s = state_] {
        s->started.release();
        s->open.acquire();
      });
    }
    state_->started.acquire(count_);
  }
  ~PoolGate() { release(); }
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;
  void release() {
    if (released_) return;
    released_ = true;
    state_->open.release(count_);
  }

 private:
  struct State {
    QSemaphore started;
    QSemaphore open;
  };
  // Shared with the waiting tasks, which may still be leaving acquire() after the gate is gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  int count_;
  bool released_ = false;
};
