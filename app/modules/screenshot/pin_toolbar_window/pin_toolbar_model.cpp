/*
 * Holds the toolbar's rules apart from its widgets. applyInit() and applyState() read loosely
 * typed maps, where a value of the wrong type is treated as missing. measurePinToolbar() takes the
 * boxes as laid out, updates the inset and direction for the next layout and builds the resize.
 * The signature it stores in the model suppresses repeats until applyInit() clears it.
 */
#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_model.h"

#include <algorithm>
#include <cmath>

namespace app::screenshot {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// The pointer leads into the map and is good only while that entry stays. A key holding a null
// value is found, so callers still check the type.
const EncodableValue* findKey(const EncodableMap& m, const char* k) {
  auto it = m.find(EncodableValue(std::string(k)));
  return it == m.end() ? nullptr : &it->second;
}

// Whole numbers are accepted beside doubles, since a sender may encode 3.0 as 3. A bool is not a
// number here; number() deals with it.
std::optional<double> numberOf(const EncodableValue* v) {
  if (!v) return std::nullopt;
  if (const auto* d = v->getIf<double>()) return *d;
  if (v->is<int32_t>() || v->is<int64_t>()) return double(v->longValue());
  return std::nullopt;
}

// One decimal place keeps tiny shifts out of the signature: 54.01 and 54.04 both read 54.0 and
// cause no new resize.
QString one(double v) { return QString::number(v, 'f', 1); }

}  // namespace

EncodableMap PinToolbarModel::initialStyle() {
  const auto k = [](const char* s) { return EncodableValue(std::string(s)); };
  // 0xFFE53935 is too large for a positive int32, hence the 64-bit value.
  return {{k("paintColor"), EncodableValue(int64_t(0xFFE53935))}, {k("shapeFilled"), EncodableValue(false)},
          {k("shapeStroke"), EncodableValue(3.0)},  {k("shapeOval"), EncodableValue(false)},
          {k("arrowWidth"), EncodableValue(3.0)},   {k("penStroke"), EncodableValue(3.0)},
          {k("markerStroke"), EncodableValue(12.0)}, {k("mosaicBlock"), EncodableValue(10.0)},
          {k("mosaicSmudge"), EncodableValue(true)}, {k("eraserRadius"), EncodableValue(6.0)},
          {k("eraserBox"), EncodableValue(false)},  {k("textBold"), EncodableValue(false)},
          {k("textItalic"), EncodableValue(false)}, {k("textStroke"), EncodableValue(false)}};
}

void PinToolbarModel::applyInit(const EncodableMap& map) {
  const EncodableValue* dark = findKey(map, "isDark");
  // A missing isDark means light, whereas the other values below keep what they had.
  isDark = dark && dark->getIf<bool>() && *dark->getIf<bool>();
  if (auto v = numberOf(findKey(map, "roomBelow"))) roomBelow = (long long)std::trunc(*v);
  if (auto v = numberOf(findKey(map, "roomRight"))) roomRight = (long long)std::trunc(*v);
  if (auto v = numberOf(findKey(map, "tipLane")); v && *v > 0) tipLane = *v;
  if (const EncodableValue* s = findKey(map, "stackAbove"); s && s->getIf<bool>()) stackAbove = *s->getIf<bool>();
  lastSignature.clear();
}

void PinToolbarModel::applyState(const EncodableMap& map) {
  // Taken before the tool changes; the style rule below needs the old state.
  const bool wasNone = tool == AnnotationTool::none;
  const EncodableValue* toolValue = findKey(map, "tool");
  const std::string* toolName = toolValue ? toolValue->getIf<std::string>() : nullptr;
  if (toolName) {
    const AnnotationTool next = annotationToolFromName(QString::fromStdString(*toolName));
    // The panels belong to the old tool's options. A repeated state with the same tool leaves them
    // open.
    if (next != tool) closePanels();
    tool = next;
  }
  const auto isTrue = [&](const char* k) {
    const EncodableValue* v = findKey(map, k);
    return v && v->getIf<bool>() && *v->getIf<bool>();
  };
  // Unlike isDark, a missing undo or redo flag counts as false.
  canUndo = isTrue("canUndo");
  canRedo = isTrue("canRedo");
  if (const EncodableValue* d = findKey(map, "isDark"); d && d->getIf<bool>()) isDark = *d->getIf<bool>();
  const EncodableValue* styleValue = findKey(map, "style");
  const auto* incoming = styleValue ? styleValue->getIf<EncodableMap>() : nullptr;
  // The page's style is taken only when a tool is chosen after none; while a tool
  // stays chosen the bar keeps its own values.
  if (wasNone && toolName && *toolName != "none" && incoming) {
    // The entries are merged, so a key that is absent or null keeps its local value.
    for (const auto& [k, v] : *incoming)
      if (k.getIf<std::string>() && !v.isNull()) style[k] = v;
    if (const EncodableValue* a = findKey(*incoming, "arrowStyle"); a && a->getIf<std::string>())
      arrowStyle = arrowStyleFromName(QString::fromStdString(*a->getIf<std::string>()));
    if (const EncodableValue* f = findKey(*incoming, "textFontFamily"); f && f->getIf<std::string>()) {
      const std::string& fam = *f->getIf<std::string>();
      fontFamily = fam == "__default__" ? std::nullopt : std::optional<QString>(QString::fromStdString(fam));
    }
    if (auto v = numberOf(findKey(*incoming, "textFontSize"))) fontSize = *v;
  }
  // A list replaces the old one, even when empty, and entries that are not text are dropped.
  // Without a list the fonts stay.
  if (const EncodableValue* f = findKey(map, "fonts"); f && f->getIf<EncodableList>()) {
    fonts.clear();
    for (const EncodableValue& e : *f->getIf<EncodableList>())
      if (const auto* t = e.getIf<std::string>()) fonts << QString::fromStdString(*t);
  }
}

QRgb PinToolbarModel::paintColor() const {
  const EncodableValue* v = findKey(style, "paintColor");
  // The cast keeps the low 32 bits, so the colour comes out the same from a signed 32-bit value:
  // -1754827 becomes 0xFFE53935.
  if (v && (v->is<int32_t>() || v->is<int64_t>())) return QRgb(uint32_t(v->longValue()));
  return 0xFFE53935;
}

double PinToolbarModel::number(const char* key, double def) const {
  if (auto v = numberOf(findKey(style, key))) return *v;
  if (const EncodableValue* b = findKey(style, key); b && b->getIf<bool>()) return *b->getIf<bool>() ? 1 : 0;
  return def;
}

// The width is estimated at 14 per character, not measured: 5 characters give 5 * 14 + 20 = 90.
// For a button centred at x 10, the left edge would be 10 - 45 = -35 and is moved to 4. The inner
// max() calls keep each upper bound from falling below its lower one, which std::clamp requires.
QRectF PinToolbarModel::tipRectFor(double x) const {
  const double len = tipText ? double(tipText->size()) : 0;
  const double width = std::clamp(len * 14 + 20, 36.0, std::max(36.0, x - 8));
  const double left = std::clamp(tipAnchor.center().x() - width / 2, 4.0, std::max(4.0, x - width - 4));
  double top = tipAnchor.top() - 6 - 24;
  // A button at y 34 gives 34 - 6 - 24 = 4, which just fits above; any higher and the tip goes
  // below the button.
  if (top < 4) top = tipAnchor.bottom() + 6;
  return QRectF(left, top, width, 24);
}

std::optional<double> pinStyleWheelStep(const char* key, double value, double dy) {
  if (dy == 0) return std::nullopt;  // a sideways wheel changes nothing
  struct Step {
    const char* key;
    double step, lo, hi;
  };
  static constexpr Step kSteps[] = {{"shapeStroke", 0.5, 2, 8}, {"arrowWidth", 0.5, 2, 6},  {"penStroke", 0.5, 2, 6},
                                    {"markerStroke", 1, 8, 24},  {"mosaicBlock", 2, 6, 18}, {"eraserRadius", 1, 2, 12}};
  for (const Step& s : kSteps) {
    if (std::string(s.key) != key) continue;
    // A positive dy raises the value. A result outside the range lands on the limit: markerStroke
    // at 24 stays 24 on a step up.
    return std::clamp(value + (dy > 0 ? s.step : -s.step), s.lo, s.hi);
  }
  return std::nullopt;
}

std::optional<PinToolbarResize> measurePinToolbar(PinToolbarModel& model, const PinToolbarMeasure& in,
                                                  bool* layoutChanged) {
  *layoutChanged = false;
  const double r = in.ratio > 0 ? in.ratio : 1;
  // With no options box, the last known height stays in use for the direction test.
  if (in.options) model.optionsHeight = in.options->height();
  const double optionsWidth = in.options ? in.options->width() : 0;
  const double rowWidth = in.toolRow ? in.toolRow->width() : kPinToolRowWidth;
  // The inset is how far the options bar reaches past the row beyond the free room. At ratio 1.5,
  // a bar of 500, a row of 426 and 30 physical pixels of room give 500 - 426 - 20 = 54.
  double g = optionsWidth - rowWidth - double(model.roomRight) / r;
  if (!(g > 0)) g = 0;
  // Differences of up to half a pixel are ignored, so rounding does not set off another layout.
  if (std::abs(g - model.leftInset) > 0.5) {
    model.leftInset = g;
    *layoutChanged = true;
  }
  std::vector<QRectF> rects;
  for (const std::optional<QRectF>& box : {in.toolRow, in.options, in.panel})
    if (box && box->width() > 0 && box->height() > 0) rects.push_back(*box);
  // Starting from the row's size keeps the window from becoming smaller than the row.
  double maxRight = kPinToolRowWidth, maxBottom = kPinToolRowHeight;
  for (const QRectF& b : rects) {
    maxRight = std::max(maxRight, b.right());
    maxBottom = std::max(maxBottom, b.bottom());
  }
  // The room is physical, so the height is scaled: at ratio 1.5, (42 + 8) * 1.5 = 75 does not fit
  // in 60, and the menus go above.
  const bool menuAbove = model.stackAbove || (model.tool != AnnotationTool::none &&
                                               (model.optionsHeight + kPinToolbarGap) * r > double(model.roomBelow));
  if (menuAbove != model.menuAbove) {
    model.menuAbove = menuAbove;
    *layoutChanged = true;
  }
  if (model.tipText && !model.tipText->isEmpty()) {
    // Uses the inset updated above, as the next layout will.
    const QRectF t = model.tipRectFor(model.leftInset + kPinToolRowWidth);
    maxRight = std::max(maxRight, t.right());
    maxBottom = std::max(maxBottom, t.bottom());
    rects.push_back(t);
  }
  PinToolbarResize out;
  out.w = int(std::ceil(maxRight * r));
  out.h = int(std::lround(maxBottom * r));
  out.menuAbove = model.menuAbove;
  out.leftInset = model.leftInset;
  out.rgn = rects;
  QStringList parts{QString::number(out.w), QString::number(out.h), out.menuAbove ? "1" : "0", one(out.leftInset)};
  for (const QRectF& b : rects) parts << one(b.left()) << one(b.top()) << one(b.right()) << one(b.bottom());
  out.signature = parts.join(',');
  if (out.signature == model.lastSignature) return std::nullopt;
  // Recorded before the caller sends it, so a failed send is not repeated for an unchanged layout.
  model.lastSignature = out.signature;
  return out;
}

// The size is physical while the inset and region are logical. Each region entry is left, top,
// right, bottom, not a width and height.
EncodableMap resizeArgs(const PinToolbarResize& r) {
  EncodableList rgn;
  for (const QRectF& b : r.rgn)
    rgn.push_back(EncodableValue(EncodableList{EncodableValue(b.left()), EncodableValue(b.top()),
                                               EncodableValue(b.right()), EncodableValue(b.bottom())}));
  const auto k = [](const char* s) { return EncodableValue(std::string(s)); };
  return {{k("w"), EncodableValue(r.w)},
          {k("h"), EncodableValue(r.h)},
          {k("menuAbove"), EncodableValue(r.menuAbove)},
          {k("leftInset"), EncodableValue(r.leftInset)},
          {k("rgn"), EncodableValue(std::move(rgn))}};
}

}  // namespace app::screenshot
