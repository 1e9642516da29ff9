// The toolkit's screens with the device pixel ratio it applies to each.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "host/platform/screen_mapping.h"

namespace host::platform {

std::vector<ScreenMapping> toolkitScreens() {
  std::vector<ScreenMapping> out;
  for (const QScreen* s : QGuiApplication::screens()) {
    const double r = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
    const QRect g = s->geometry();  // logical, scaled around its top-left corner
    out.push_back(
        {{g.left(), g.top(), g.left() + int(std::lround(g.width() * r)), g.top() + int(std::lround(g.height() * r))}, r});
  }
  return out;
}

double toolkitRatioAt(PixelPoint p) { return mappingAtPhysical(p, toolkitScreens()).ratio; }

}  // namespace host::platform
