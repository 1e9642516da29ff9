// The override cursor as the application's override cursor, limited to the pointer
// being over the scope window.
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

#include "host/platform/cursor_service.h"

namespace host::platform {
namespace {

Qt::CursorShape qtShape(CursorShape shape) {
  switch (shape) {
    case CursorShape::DiagonalTopLeft: return Qt::SizeFDiagCursor;
    case CursorShape::DiagonalTopRight: return Qt::SizeBDiagCursor;
    case CursorShape::Horizontal: return Qt::SizeHorCursor;
    case CursorShape::Vertical: return Qt::SizeVerCursor;
    case CursorShape::Move: return Qt::SizeAllCursor;
    case CursorShape::PointingHand: return Qt::PointingHandCursor;
    case CursorShape::TextBeam: return Qt::IBeamCursor;
    case CursorShape::Arrow: break;
  }
  return Qt::ArrowCursor;
}

// Qt's override cursor is process-wide: it is set while the pointer is over the
// scope window and taken back when the pointer leaves it.
class QtCursorService : public QObject, public CursorService {
 public:
  void setOverride(std::optional<CursorShape> shape) override {
    current_ = shape;
    apply();
  }
  std::optional<CursorShape> currentOverride() const override { return current_; }
  void setScopeWindow(std::function<std::uint64_t()> nativeId) override {
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    scope_ = std::move(nativeId);
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
      inside_ = event->type() == QEvent::Enter;
      apply();
    }
    return false;
  }

 private:
  // The scope window, once it exists natively; the pointer's place is taken when it
  // is first found and followed from then on.
  QWindow* scopeWindow() {
    if (window_ || !scope_) return window_;
    const std::uint64_t id = scope_();
    if (id == 0) return nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->handle() && std::uint64_t(w->winId()) == id) {
        window_ = w;
        window_->installEventFilter(this);
        QObject::connect(w, &QObject::destroyed, this, [this, w] {
          if (window_ == w) window_ = nullptr;
        });
        inside_ = w->isVisible() && w->geometry().contains(QCursor::pos());
        break;
      }
    }
    return window_;
  }

  void apply() {
    bool show = current_.has_value();
    if (show && scope_) show = scopeWindow() && inside_;
    if (show) {
      // One level on Qt's override stack, changed in place while set.
      if (applied_) QGuiApplication::changeOverrideCursor(QCursor(qtShape(*current_)));
      else QGuiApplication::setOverrideCursor(QCursor(qtShape(*current_)));
      applied_ = true;
    } else if (applied_) {
      QGuiApplication::restoreOverrideCursor();
      applied_ = false;
    }
  }

  std::optional<CursorShape> current_;
  std::function<std::uint64_t()> scope_;
  QWindow* window_ = nullptr;
  bool inside_ = false;
  bool applied_ = false;
};

}  // namespace

CursorService& cursorService() {
  static QtCursorService service;
  return service;
}

}  // namespace host::platform
