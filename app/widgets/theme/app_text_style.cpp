/*
 * Turns a text kind and a theme into a concrete style, and that style into a font. The named
 * presets all go through resolve(), which takes size, default weight and default colour from one
 * rule table and then applies the overrides the kind permits.
 */
#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {
namespace {

enum class DefaultColour { primary, secondary };

struct KindRule {
  int pixelSize;
  int weight;
  bool weightOverridable;
  DefaultColour colour;
};

// The switch has no default label, so compilers can warn when a new kind lacks a rule; a value
// outside the enum falls through to the body rule.
KindRule ruleOf(AppTextKind kind) {
  switch (kind) {
    case AppTextKind::h1: return {24, 600, false, DefaultColour::primary};
    case AppTextKind::h2: return {18, 600, false, DefaultColour::primary};
    case AppTextKind::body: return {15, 400, true, DefaultColour::primary};
    case AppTextKind::bodyStrong: return {15, 500, true, DefaultColour::primary};
    case AppTextKind::label: return {13, 600, false, DefaultColour::primary};
    case AppTextKind::tab: return {13, 400, true, DefaultColour::primary};
    case AppTextKind::caption: return {12, 400, true, DefaultColour::secondary};
  }
  return {15, 400, true, DefaultColour::primary};
}

}  // namespace

AppTextStyle AppTextStyle::resolve(const AppTheme& theme, AppTextKind kind, std::optional<QColor> color,
                                   std::optional<int> weight, std::optional<qreal> lineHeight) {
  const KindRule rule = ruleOf(kind);
  AppTextStyle style;
  style.kind = kind;
  style.pixelSize = rule.pixelSize;
  // A weight passed for a kind with a fixed weight is silently ignored: h2 with 400 stays at 600,
  // while body with 700 becomes 700.
  style.weight = rule.weightOverridable && weight ? *weight : rule.weight;
  // Unlike the weight, a given colour wins for every kind; the theme's palette is read only
  // without one.
  if (color) {
    style.color = *color;
  } else {
    style.color = rule.colour == DefaultColour::secondary ? theme.palette.textSecondary : theme.palette.textPrimary;
  }
  style.lineHeight = lineHeight;
  return style;
}

// QFont holds neither colour nor line height, so whoever draws the text must apply those from the
// style separately.
QFont AppTextStyle::font(const AppTheme& theme) const {
  QFont f;
  f.setFamilies(theme.fontFamilies);
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

AppTextStyle AppTextStyle::h1(const AppTheme& theme) { return resolve(theme, AppTextKind::h1, {}, {}, {}); }
AppTextStyle AppTextStyle::h2(const AppTheme& theme) { return resolve(theme, AppTextKind::h2, {}, {}, {}); }
AppTextStyle AppTextStyle::bodyStrong(const AppTheme& theme) {
  return resolve(theme, AppTextKind::bodyStrong, {}, {}, {});
}
AppTextStyle AppTextStyle::body(const AppTheme& theme, std::optional<QColor> color, std::optional<int> weight) {
  return resolve(theme, AppTextKind::body, color, weight, {});
}
AppTextStyle AppTextStyle::caption(const AppTheme& theme, std::optional<QColor> color, std::optional<int> weight) {
  return resolve(theme, AppTextKind::caption, color, weight, {});
}
// Takes no weight because the rule for this kind fixes it at 600.
AppTextStyle AppTextStyle::label(const AppTheme& theme, std::optional<QColor> color) {
  return resolve(theme, AppTextKind::label, color, {}, {});
}
AppTextStyle AppTextStyle::tab(const AppTheme& theme, std::optional<QColor> color, std::optional<qreal> height,
                               std::optional<int> weight) {
  // Height comes before weight in this preset's parameters but after it in resolve(), so the two
  // swap places here.
  return resolve(theme, AppTextKind::tab, color, weight, height);
}

}  // namespace app::widgets
