#pragma once
// The icon of a category: its built-in SVG tinted in one colour, or its emoji as text
// (rules in category_glyph_rules.h). An SVG takes (svgSize or size) x 1.3 square,
// shifted right by svgOffsetX; an emoji is drawn at `size` centred in a square of
// 1.3 x size. The tint defaults to the theme's secondary text colour.

#include <QColor>
#include <QWidget>
#include <optional>

#include "app/widgets/controls/category_glyph_rules.h"
#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

class CategoryGlyph : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::optional<QString> icon;
    std::optional<QString> categoryId;
    qreal size = 16;
    std::optional<qreal> svgSize;
    std::optional<qreal> svgOffsetX;
    std::optional<QColor> color;
  };

  explicit CategoryGlyph(Options options, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return options_; }
  CategoryGlyphChoice choice() const { return chooseCategoryGlyph(options_.icon, options_.categoryId); }

  static bool isSvgIcon(const std::optional<QString>& categoryId, const std::optional<QString>& icon) {
    return isCategorySvgIcon(categoryId, icon);
  }

  // Paints the glyph with its top-left corner at `topLeft`, for owners that draw rows
  // themselves instead of holding a widget per row.
  static void paint(QPainter& painter, QPointF topLeft, const Options& options, const AppTheme& theme);
  // The square the glyph takes.
  static QSizeF extent(const Options& options);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options options_;
};

}  // namespace app::widgets
