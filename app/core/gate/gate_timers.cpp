#include "app/core/gate/gate_timers.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace app::gate {
namespace {

class QtGateTimer : public GateTimer {
 public:
  QtGateTimer(std::chrono::seconds interval, bool singleShot, std::function<void()> fn) {
    timer_.setSingleShot(singleShot);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
    // A QTimer counts in int milliseconds: a longer interval is capped there (about 24 days).
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    timer_.start(static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max())));
  }

 private:
  QTimer timer_;
};

class QtGateTimerFactory : public GateTimerFactory {
 public:
  std::unique_ptr<GateTimer> periodic(std::chrono::seconds interval, std::function<void()> tick) override {
    return std::make_unique<QtGateTimer>(interval, false, std::move(tick));
  }
  std::unique_ptr<GateTimer> oneShot(std::chrono::seconds delay, std::function<void()> fire) override {
    return std::make_unique<QtGateTimer>(delay, true, std::move(fire));
  }
};

}  // namespace

GateTimerFactory& GateTimerFactory::qt() {
  static QtGateTimerFactory factory;
  return factory;
}

}  // namespace app::gate
