#include "host/first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace host {
namespace {

// Watches the native window: the widgets paint and flush their frame while the
// window handles its expose event, so the work runs on the turn after it.
class FirstExposeWatch : public QObject {
 public:
  FirstExposeWatch(QWidget* window, std::function<void()> fn) : QObject(window), fn_(std::move(fn)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !fired_) {
      auto* w = qobject_cast<QWindow*>(watched);
      if (w && w->isExposed()) {
        fired_ = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
          auto fn = std::move(fn_);
          deleteLater();
          if (fn) fn();
        });
      }
    }
    return false;
  }

 private:
  std::function<void()> fn_;
  bool fired_ = false;
};

}  // namespace

void afterFirstPaint(QWidget* window, std::function<void()> fn) {
  if (!window) return;
  QWindow* native = window->isVisible() ? window->windowHandle() : nullptr;
  if (!native || native->isExposed()) {
    // Hidden (nothing to paint), or already on screen with its frame.
    QTimer::singleShot(0, window, std::move(fn));
    return;
  }
  native->installEventFilter(new FirstExposeWatch(window, std::move(fn)));
}

}  // namespace host
