/*
 * Holds the numbers behind the option controls in constant settings, with pure functions over
 * them. A caller finds a setting by tool or by style key, reads the matching style field with
 * widthValue and sizes the dot with sizeDotDiameter; a wheel notch goes through scrolledWidth or
 * scrolledFontSize. The colour functions convert between ARGB values and text.
 */
#include "app/modules/screenshot/options/option_values.h"

#include <algorithm>
#include <cmath>

namespace app::screenshot {
namespace {
// Each range starts at its base, so a value in range gives a dot of at least 4: the shape stroke
// runs from 4 at 2 to (8 - 2) * 2 + 4 = 16 at 8.
constexpr WidthSetting kShape{"shapeStroke", 2, 2, 0.5, 2, 8};
constexpr WidthSetting kArrow{"arrowWidth", 2, 2, 0.5, 2, 6};
constexpr WidthSetting kPen{"penStroke", 2, 1.6, 0.5, 2, 6};
constexpr WidthSetting kMarker{"markerStroke", 8, 0.7, 1, 8, 24};
constexpr WidthSetting kMosaic{"mosaicBlock", 6, 0.8, 2, 6, 18};
constexpr WidthSetting kEraser{"eraserRadius", 2, 0.8, 1, 2, 12};
}  // namespace

std::optional<WidthSetting> widthSettingFor(AnnotationTool tool) {
  switch (tool) {
    case AnnotationTool::shape: return kShape;
    case AnnotationTool::arrow: return kArrow;
    case AnnotationTool::pen: return kPen;
    case AnnotationTool::marker: return kMarker;
    case AnnotationTool::mosaic: return kMosaic;
    case AnnotationTool::eraser: return kEraser;
    case AnnotationTool::text:
    case AnnotationTool::none: break;
  }
  return std::nullopt;
}

std::optional<WidthSetting> widthSettingForKey(const std::string& key) {
  for (const WidthSetting& s : {kShape, kArrow, kPen, kMarker, kMosaic, kEraser})
    if (key == s.key) return s;
  return std::nullopt;
}

double widthValue(const AnnotationStyle& style, const WidthSetting& setting) {
  // A string, so that == compares text and not pointers. A key that matches no test reads as the
  // eraser radius, so a new setting needs its own test here.
  const std::string key = setting.key;
  if (key == kShape.key) return style.shapeStroke;
  if (key == kArrow.key) return style.arrowWidth;
  if (key == kPen.key) return style.penStroke;
  if (key == kMarker.key) return style.markerStroke;
  if (key == kMosaic.key) return style.mosaicBlock;
  return style.eraserRadius;
}

double sizeDotDiameter(const WidthSetting& setting, double value) {
  return (value - setting.base) * setting.factor + 4;
}

double scrolledWidth(const WidthSetting& setting, double value, double dy) {
  // Without this a zero or NaN distance would count as a step down.
  if (dy == 0 || !std::isfinite(dy)) return value;
  // Only the sign of dy matters: a pen stroke of 5.8 steps up to 6.3 and is clamped to 6.
  const double next = value + (dy > 0 ? setting.step : -setting.step);
  return std::clamp(next, setting.min, setting.max);
}

double scrolledFontSize(double size, double dy) {
  if (dy == 0 || !std::isfinite(dy)) return size;
  // Rounding comes first, so 13.6 goes to 15 or 13.
  return std::clamp(std::round(size) + (dy > 0 ? 1.0 : -1.0), 1.0, 72.0);
}

const std::array<QRgb, 20>& paletteColors() {
  static const std::array<QRgb, 20> colors = {
      0xFF000000, 0xFF5F6368, 0xFF8C3A3A, 0xFFE53935, 0xFFE67E22, 0xFFF4C430, 0xFF43A047,
      0xFF1E88E5, 0xFF4FC3F7, 0xFF8E24AA, 0xFFFFFFFF, 0xFFE0E0E0, 0xFF8D6E63, 0xFFF48FB1,
      0xFFF5E3C3, 0xFFFFF176, 0xFFA5D6A7, 0xFF80DEEA, 0xFF78909C, 0xFFB39DDB,
  };
  return colors;
}

QString colorToHex(QRgb color) {
  return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QRgb> hexToColor(const QString& text) {
  QString s = text;
  if (s.startsWith(QLatin1Char('#'))) s.remove(0, 1);
  // A number of more than 64 bits is not taken.
  if (s.isEmpty() || s.size() > 16) return std::nullopt;
  // Only the low 24 bits count, so a long number keeps its last six digits.
  quint32 value = 0;
  for (const QChar c : s) {
    const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    if (d < 0) return std::nullopt;
    // Masking after each digit keeps the shift within 32 bits: "12345678" ends as 0x345678, and a
    // short "F" as 0x00000F.
    value = (value << 4 | quint32(d)) & 0xFFFFFF;
  }
  return QRgb(0xFF000000u | value);
}

}  // namespace app::screenshot
