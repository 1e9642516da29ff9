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
// A window the display never exposes (minimised by the window manager at once) does
// not hold the work longer than kMaxWaitMs.
class FirstExposeWatch : public QObject {
 public:
  static constexpr int kMaxWaitMs = 3000;

  FirstExposeWatch(QWidget* window, QWindow* native, std::function<void()> fn)
      : QObject(window), native_(native), fn_(std::move(fn)) {
    native->installEventFilter(this);
    QTimer::singleShot(kMaxWaitMs, this, [this] { fire(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == native_ && native_->isExposed())
      QTimer::singleShot(0, this, [this] { fire(); });
    return false;
  }

 private:
  void fire() {
    if (!fn_) return;
    if (native_) native_->removeEventFilter(this);
    auto fn = std::move(fn_);
    fn_ = nullptr;
    deleteLater();
    fn();
  }

  QPointer<QWindow> native_;
  std::function<void()> fn_;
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
  new FirstExposeWatch(window, native, std::move(fn));
}

}  // namespace host
