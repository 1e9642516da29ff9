/*
 * Converts the annotation settings to keyed values and takes single changes back. styleEntries is
 * the one list of outgoing keys, and styleMap merely repacks it. applyStyleKey is the way in: it
 * picks the field by key, checks the value and limits it before writing. A new setting therefore
 * needs an entry in both directions.
 */
#include "app/modules/screenshot/model/style_map.h"

#include "engine/method_channel.h"

#include <cmath>

namespace app::screenshot {
namespace {

// Takes a double or either integer kind. NaN and infinity are refused here because std::clamp
// would let NaN through to the field.
std::optional<double> numberOf(const engine::EncodableValue& v) {
  double d;
  if (const auto* x = v.getIf<double>()) d = *x;
  else if (v.is<int32_t>() || v.is<int64_t>()) d = double(v.longValue());
  else return std::nullopt;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A value that is not a bool reads as false.
bool isTrue(const engine::EncodableValue& v) {
  const auto* b = v.getIf<bool>();
  return b && *b;
}

}  // namespace

std::vector<std::pair<std::string, engine::EncodableValue>> styleEntries(const AnnotationStyle& s) {
  using V = engine::EncodableValue;
  // The colour travels as int64 because an opaque one, such as 0xFFE53935, is above the int32
  // range.
  return {
      {"paintColor", V(int64_t(s.paintColor))},
      {"shapeFilled", V(s.shapeFilled)},
      {"shapeOval", V(s.shapeOval)},
      {"shapeStroke", V(s.shapeStroke)},
      {"arrowWidth", V(s.arrowWidth)},
      {"penStroke", V(s.penStroke)},
      {"markerStroke", V(s.markerStroke)},
      {"mosaicBlock", V(int32_t(s.mosaicBlock))},
      {"mosaicSmudge", V(s.mosaicSmudge)},
      {"eraserRadius", V(int32_t(s.eraserRadius))},
      {"eraserBox", V(s.eraserBox)},
      {"textBold", V(s.textBold)},
      {"textItalic", V(s.textItalic)},
      {"textStroke", V(s.textStroke)},
      {"arrowStyle", V(arrowStyleName(s.arrowStyle).toStdString())},
      {"textFontFamily", V(s.textFontFamily ? engine::WideToUtf8(*s.textFontFamily) : std::string(kDefaultFontFamily))},
      {"textFontSize", V(s.textFontSize)},
  };
}

engine::EncodableMap styleMap(const AnnotationStyle& s) {
  engine::EncodableMap m;
  for (auto& [k, v] : styleEntries(s)) m.emplace(engine::EncodableValue(k), v);
  return m;
}

bool applyStyleKey(AnnotationStyle& s, const std::string& key, const engine::EncodableValue& value) {
  auto flag = [&](bool& field) {
    field = isTrue(value);
    return true;
  };
  // Writes the field just after the value has passed: a shapeStroke of 20 is stored as 8, a string
  // leaves it alone.
  auto real = [&](double& field, double lo, double hi) {
    const auto d = numberOf(value);
    if (!d) return false;
    field = std::clamp(*d, lo, hi);
    return true;
  };
  auto whole = [&](int& field, int lo, int hi) {
    const auto d = numberOf(value);
    if (!d) return false;
    // Limited while still a double, so a huge number cannot overflow the cast; a mosaicBlock of
    // 17.5 becomes 18.
    field = int(std::clamp(std::round(*d), double(lo), double(hi)));
    return true;
  };
  if (key == "paintColor") {
    if (!(value.is<int32_t>() || value.is<int64_t>())) return false;
    // Keeping the low 32 bits makes both integer kinds agree: -1754827 and 4293212469 both give
    // 0xFFE53935.
    s.paintColor = QRgb(uint32_t(value.longValue()));
    return true;
  }
  if (key == "shapeFilled") return flag(s.shapeFilled);
  if (key == "shapeOval") return flag(s.shapeOval);
  if (key == "eraserBox") return flag(s.eraserBox);
  if (key == "textBold") return flag(s.textBold);
  if (key == "textItalic") return flag(s.textItalic);
  if (key == "textStroke") return flag(s.textStroke);
  if (key == "mosaicSmudge") return flag(s.mosaicSmudge);
  if (key == "shapeStroke") return real(s.shapeStroke, 2, 8);
  if (key == "arrowWidth") return real(s.arrowWidth, 2, 6);
  if (key == "penStroke") return real(s.penStroke, 2, 6);
  if (key == "markerStroke") return real(s.markerStroke, 8, 24);
  if (key == "mosaicBlock") return whole(s.mosaicBlock, 6, 18);
  if (key == "eraserRadius") return whole(s.eraserRadius, 2, 12);
  if (key == "arrowStyle") {
    const auto* t = value.getIf<std::string>();
    if (!t) return false;
    s.arrowStyle = arrowStyleFromName(QString::fromStdString(*t));
    return true;
  }
  if (key == "textFontFamily") {
    const auto* t = value.getIf<std::string>();
    if (!t) return false;
    // The counterpart of styleEntries: the marker stands for an unset family and is not stored as
    // a font name.
    if (*t == kDefaultFontFamily) s.textFontFamily.reset();
    else s.textFontFamily = engine::Utf8ToWide(*t);
    return true;
  }
  if (key == "textFontSize") {
    const auto d = numberOf(value);
    if (!d) return false;
    // Kept as a double but always whole: 18.4 becomes 18, 100 becomes 72.
    s.textFontSize = std::clamp(std::round(*d), 1.0, 72.0);
    return true;
  }
  return false;
}

}  // namespace app::screenshot
