#pragma once
// The application object of the sync benchmarks: while `EventTiming::on` is set, it
// times each event the GUI thread delivers (posted events, timers, socket activity),
// outermost deliveries only, and keeps the longest one: the longest single block of
// work on the GUI thread, whatever else waits behind it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <ctime>

struct EventTiming {
  static inline bool on = false;
  static inline double maxWallMs = 0;
  static inline double maxCpuMs = 0;
  static void reset() {
    maxWallMs = 0;
    maxCpuMs = 0;
  }
  static double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
  }
};

class TimingApplication : public QCoreApplication {
 public:
  TimingApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    if (!EventTiming::on || depth_ > 0 || QThread::currentThread() != thread())
      return QCoreApplication::notify(receiver, event);
    ++depth_;
    QElapsedTimer wall;
    wall.start();
    const double cpu = EventTiming::threadCpuMs();
    const bool done = QCoreApplication::notify(receiver, event);
    EventTiming::maxCpuMs = std::max(EventTiming::maxCpuMs, EventTiming::threadCpuMs() - cpu);
    EventTiming::maxWallMs = std::max(EventTiming::maxWallMs, double(wall.nsecsElapsed()) / 1e6);
    --depth_;
    return done;
  }

 private:
  int depth_ = 0;
};
