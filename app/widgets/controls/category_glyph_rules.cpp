/*
 * Maps a category id and an optional icon text to an SVG resource path or an emoji, using one
 * constant table. chooseCategoryGlyph() holds the order of precedence, and isCategorySvgIcon()
 * asks it instead of repeating the rules, so the two cannot disagree.
 */
#include "app/widgets/controls/category_glyph_rules.h"

#include <array>

namespace app::widgets {
namespace {

struct BuiltIn {
  const char* id;
  const char* svg;     // file name under assets/icons/
  const char* emoji;   // UTF-8
};

// "🗂️" and "🗑️" carry the variation selector U+FE0F.
constexpr std::array<BuiltIn, 15> kBuiltIns{{
    {"preset_work", "work.svg", "\U0001F4BC"},
    {"preset_family", "family.svg", "\U0001F3E1"},
    {"preset_study", "study.svg", "\U0001F4D6"},
    {"preset_sport", "sport.svg", "\u26BD"},
    {"sys_default", "default.svg", "\U0001F4C1"},
    {"doc_sys_default", "default.svg", "\U0001F4C1"},
    {"phrase_sys_default", "default.svg", "\U0001F5C2\uFE0F"},
    {"sys_birthday", "birthday.svg", "\U0001F382"},
    {"sys_shutdown", "shutdown.svg", "\u23FB"},
    {"sys_exec", "exec.svg", "\u2318"},
    {"sys_chime", "chime.svg", "\U0001F55B"},
    {"virtual:recent", "recent.svg", "\U0001F4C5"},
    {"virtual:completed", "completed.svg", "\u2705"},
    {"virtual:deleted", "deleted.svg", "\U0001F5D1\uFE0F"},
    {"virtual:search_results", "search_results.svg", "\U0001F50D"},
}};

// Exact, case-sensitive search. The result points into the constant table, so it stays valid for
// the whole run; an unknown id gives null.
const BuiltIn* find(const QString& id) {
  for (const BuiltIn& b : kBuiltIns) {
    if (id == QLatin1String(b.id)) return &b;
  }
  return nullptr;
}

QString svgPath(const char* file) { return QStringLiteral(":/assets/icons/") + QLatin1String(file); }

bool hasIcon(const std::optional<QString>& icon) { return icon && !icon->isEmpty(); }

// The id has a built-in SVG and the icon does not replace it.
std::optional<QString> svgFor(const std::optional<QString>& categoryId, const std::optional<QString>& icon) {
  if (!categoryId) return std::nullopt;
  const BuiltIn* b = find(*categoryId);
  if (!b) return std::nullopt;
  // The emoji must match code point for code point. For "phrase_sys_default", U+1F5C2 without the
  // trailing U+FE0F counts as a replacement, and the category is then drawn as that emoji.
  if (!hasIcon(icon) || *icon == QString::fromUtf8(b->emoji)) return svgPath(b->svg);
  return std::nullopt;
}

}  // namespace

QString defaultCategorySvg() { return svgPath("default.svg"); }

// Looks at the id alone; whether the category's own icon replaces the SVG is decided in svgFor().
std::optional<QString> builtInCategorySvg(const QString& categoryId) {
  const BuiltIn* b = find(categoryId);
  return b ? std::optional<QString>(svgPath(b->svg)) : std::nullopt;
}

std::optional<QString> defaultCategoryEmoji(const QString& categoryId) {
  const BuiltIn* b = find(categoryId);
  return b ? std::optional<QString>(QString::fromUtf8(b->emoji)) : std::nullopt;
}

CategoryGlyphChoice chooseCategoryGlyph(const std::optional<QString>& icon, const std::optional<QString>& categoryId) {
  // The order matters: "preset_work" with no icon or with U+1F4BC gives work.svg, and with another
  // emoji gives that emoji. An unknown id with a null or empty icon falls through to default.svg.
  if (auto svg = svgFor(categoryId, icon)) return {true, *svg, {}};
  if (hasIcon(icon)) return {false, {}, *icon};
  return {true, defaultCategorySvg(), {}};
}

bool isCategorySvgIcon(const std::optional<QString>& categoryId, const std::optional<QString>& icon) {
  return chooseCategoryGlyph(icon, categoryId).svg;
}

}  // namespace app::widgets
