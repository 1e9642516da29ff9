#pragma once
// Which glyph a category shows: the built-in SVG icon of a fixed category id while the
// category still has the emoji it was seeded with (or none), otherwise its own emoji,
// and the default icon when there is neither. Pure rules; CategoryGlyph draws them.

#include <QString>
#include <optional>

namespace app::widgets {

// The resource path of the default category icon.
QString defaultCategorySvg();

// The built-in SVG of a fixed category id (a resource path), if it has one.
std::optional<QString> builtInCategorySvg(const QString& categoryId);
// The emoji a fixed category id is seeded with, if it has one.
std::optional<QString> defaultCategoryEmoji(const QString& categoryId);

struct CategoryGlyphChoice {
  bool svg = false;
  QString svgPath;  // when svg
  QString emoji;    // when not svg
  friend bool operator==(const CategoryGlyphChoice&, const CategoryGlyphChoice&) = default;
};

// An empty icon text counts as no icon: it has nothing to draw.
CategoryGlyphChoice chooseCategoryGlyph(const std::optional<QString>& icon, const std::optional<QString>& categoryId);

// True when the glyph for the pair is drawn as an SVG.
bool isCategorySvgIcon(const std::optional<QString>& categoryId, const std::optional<QString>& icon);

}  // namespace app::widgets
