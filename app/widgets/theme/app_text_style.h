#pragma once
// Text styles by kind, resolved against the active theme: size and weight from the
// kind, a weight override only where the kind allows one, the default colour of the
// kind for the theme's brightness unless a colour is given. Sizes are logical pixels.

#include <QColor>
#include <QFont>
#include <optional>

#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

enum class AppTextKind { h1, h2, body, bodyStrong, label, tab, caption };

struct AppTextStyle {
  AppTextKind kind = AppTextKind::body;
  int pixelSize = 0;
  int weight = 400;                   // 100 .. 900, as QFont::Weight
  QColor color;
  std::optional<qreal> lineHeight;    // multiple of the font size; unset: the font's own

  // The font of this style in the theme's families.
  QFont font(const AppTheme& theme) const;

  static AppTextStyle h1(const AppTheme& theme);
  static AppTextStyle h2(const AppTheme& theme);
  static AppTextStyle bodyStrong(const AppTheme& theme);
  static AppTextStyle body(const AppTheme& theme, std::optional<QColor> color = {}, std::optional<int> weight = {});
  static AppTextStyle caption(const AppTheme& theme, std::optional<QColor> color = {},
                              std::optional<int> weight = {});
  static AppTextStyle label(const AppTheme& theme, std::optional<QColor> color = {});
  static AppTextStyle tab(const AppTheme& theme, std::optional<QColor> color = {}, std::optional<qreal> height = {},
                          std::optional<int> weight = {});

  // The general rule behind the functions above.
  static AppTextStyle resolve(const AppTheme& theme, AppTextKind kind, std::optional<QColor> color,
                              std::optional<int> weight, std::optional<qreal> lineHeight);
};

}  // namespace app::widgets
