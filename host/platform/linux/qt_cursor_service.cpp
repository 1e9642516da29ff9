// The override cursor as the application's override cursor: Qt shows it over every
// window of the process until it is restored.
#include <QCursor>
#include <QGuiApplication>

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

class QtCursorService : public CursorService {
 public:
  void setOverride(std::optional<CursorShape> shape) override {
    if (shape) {
      // One level on Qt's override stack, changed in place while set.
      if (current_) QGuiApplication::changeOverrideCursor(QCursor(qtShape(*shape)));
      else QGuiApplication::setOverrideCursor(QCursor(qtShape(*shape)));
    } else if (current_) {
      QGuiApplication::restoreOverrideCursor();
    }
    current_ = shape;
  }
  std::optional<CursorShape> currentOverride() const override { return current_; }

 private:
  std::optional<CursorShape> current_;
};

}  // namespace

CursorService& cursorService() {
  static QtCursorService service;
  return service;
}

}  // namespace host::platform
