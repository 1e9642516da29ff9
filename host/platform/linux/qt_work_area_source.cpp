// The work area from Qt: the primary screen's available geometry (on X11 the
// intersection of the screen with the window manager's _NET_WORKAREA), converted to
// physical pixels with the screen's device pixel ratio.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "host/platform/work_area.h"

namespace host::platform {
namespace {

class QtWorkAreaSource : public WorkAreaSource {
 public:
  WorkArea primaryWorkArea() const override {
    WorkArea out;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return out;
    out.scale = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    // Qt scales each screen around its top-left, which is the same in logical and
    // physical pixels.
    const QRect g = screen->geometry();
    const QRect a = screen->availableGeometry();
    out.originX = g.left();
    out.originY = g.top();
    out.rect.left = g.left() + static_cast<int>(std::lround((a.left() - g.left()) * out.scale));
    out.rect.top = g.top() + static_cast<int>(std::lround((a.top() - g.top()) * out.scale));
    out.rect.right = out.rect.left + static_cast<int>(std::lround(a.width() * out.scale));
    out.rect.bottom = out.rect.top + static_cast<int>(std::lround(a.height() * out.scale));
    return out;
  }
};

}  // namespace

std::unique_ptr<WorkAreaSource> createWorkAreaSource() { return std::make_unique<QtWorkAreaSource>(); }

}  // namespace host::platform
