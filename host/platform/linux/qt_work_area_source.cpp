// The work area from Qt: the primary screen's available geometry (on X11 the
// intersection of the screen with the window manager's _NET_WORKAREA), converted to
// physical pixels with the screen's device pixel ratio (the toolkit's own mapping).
#include <QGuiApplication>
#include <QScreen>

#include "host/platform/screen_mapping.h"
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
    const QRect g = screen->geometry();
    const QRect a = screen->availableGeometry();
    out.originX = g.left();
    out.originY = g.top();
    const ScreenMapping mapping{{g.left(), g.top(), g.left(), g.top()}, out.scale};
    const PixelPoint topLeft = toPhysical(a.left(), a.top(), mapping);
    out.rect = {topLeft.x, topLeft.y, topLeft.x + scaledLength(a.width(), out.scale),
                topLeft.y + scaledLength(a.height(), out.scale)};
    return out;
  }
};

}  // namespace

std::unique_ptr<WorkAreaSource> createWorkAreaSource() { return std::make_unique<QtWorkAreaSource>(); }

}  // namespace host::platform
