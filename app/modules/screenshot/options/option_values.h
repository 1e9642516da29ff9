#pragma once
// What the tool option controls show and change: the width settings with their size
// dots and wheel steps, the text size steps, the fixed palette and the colour texts.
// Pure functions; the controls and their owners share them.

#include "app/modules/screenshot/model/annotation_style.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <string>

namespace app::screenshot {

// The two places the option controls appear: the annotate page's option bar and the
// pin toolbar window's options bar. They differ in a few details of their glyphs.
enum class OptionVariant { page, pinWindow };

// A setting shown by a size dot and changed by the wheel.
struct WidthSetting {
  const char* key;
  double base;    // value shown by the smallest dot
  double factor;  // diameter = (value - base) * factor + 4
  double step;    // one wheel notch
  double min, max;
};

// The width setting of a tool (none for text and for no tool).
std::optional<WidthSetting> widthSettingFor(AnnotationTool tool);
std::optional<WidthSetting> widthSettingForKey(const std::string& key);
double widthValue(const AnnotationStyle& style, const WidthSetting& setting);
double sizeDotDiameter(const WidthSetting& setting, double value);

// The value after one wheel notch of vertical distance `dy` (positive: rolled towards
// the user): one step up or down, kept in the range. A notch without a vertical
// distance changes nothing.
double scrolledWidth(const WidthSetting& setting, double value, double dy);
// The text size after one wheel notch: the rounded size plus or minus one, 1..72.
double scrolledFontSize(double size, double dy);

// The sizes offered by the size menu.
inline constexpr std::array<int, 15> kQuickFontSizes = {12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48, 56, 64, 72};

// The twenty fixed colours, row by row.
const std::array<QRgb, 20>& paletteColors();

// "#RRGGBB" in upper case; the alpha is dropped.
QString colorToHex(QRgb color);
// A hexadecimal number, with or without one leading "#", as an opaque colour of its
// low 24 bits; none when the text is not a hexadecimal number of at most 64 bits.
std::optional<QRgb> hexToColor(const QString& text);

}  // namespace app::screenshot
