#pragma once
// The small glyphs of the option controls, painted into a box: the hatch (filled
// shape, box modes), the arrow styles, the rainbow corner of the more-colour button,
// the size dot and the drop-down triangle.

#include "app/modules/screenshot/model/ann_elements.h"
#include "app/modules/screenshot/options/option_values.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace app::screenshot {

// The page draws a 1 px outline inset by 1 px with 1.6 px lines every 6 px; the pin
// window an outline on the half pixel with 1.4 px strokes every 4 px.
void paintHatchGlyph(QPainter& p, const QRectF& box, const QColor& color, OptionVariant variant);
void paintArrowGlyph(QPainter& p, const QRectF& box, ArrowStyle style, const QColor& color);
void paintRainbowCorner(QPainter& p, const QRectF& box);
void paintSizeDot(QPainter& p, const QRectF& box, double diameter, const QColor& color);
// The drop-down triangle icon at `size` px, centred in box.
void paintDropTriangle(QPainter& p, const QRectF& box, int size, const QColor& color);
// An icon-font glyph at 20 px, weight 200, centred in box.
void paintOptionIcon(QPainter& p, const QRectF& box, char16_t codePoint, const QColor& color);

inline constexpr char16_t kSquareIcon = 0xE3C1;
inline constexpr char16_t kCircleIcon = 0xE836;
inline constexpr char16_t kDropDownIcon = 0xE5C5;

}  // namespace app::screenshot
