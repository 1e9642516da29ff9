#pragma once
// A colour as one comparable value (alpha included), for expectations on theme colours.

#include <QColor>

namespace app::widgets {
inline QRgb argb(const QColor& c) { return c.rgba(); }
}  // namespace app::widgets
