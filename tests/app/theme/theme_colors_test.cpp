/*
 * Pins the literal colours of the light and dark palettes and of the named announcement colours.
 * Other theme tests compare styles with palette roles, so a changed palette value shows up here
 * rather than there. Both tests walk a table with one light and one dark value per row, and the
 * announcement lookup is also tried with names it doesn't know.
 */
#include <gtest/gtest.h>

#include "app/widgets/theme/theme_colors.h"
#include "theme_test_util.h"

namespace app::widgets {
namespace {

// #AARRGGBB, so a role that is black or white with an opacity is checked with it.

TEST(ThemeColorsTest, PalettesHoldEveryRoleOfBothBrightnesses) {
  struct Row {
    const char* role;
    // A pointer to member lets a single row read the same role from either palette.
    QColor ThemePalette::*member;
    QRgb light;
    QRgb dark;
  };
  const Row rows[] = {
      {"accent", &ThemePalette::accent, 0xFF3B6EE8, 0xFF3B6EE8},
      {"secondary", &ThemePalette::secondary, 0xFF3B6EE8, 0xFF7EA0F0},
      {"onSecondary", &ThemePalette::onSecondary, 0xFFFFFFFF, 0xFF161618},
      {"error", &ThemePalette::error, 0xFFE5484D, 0xFFF2555A},
      {"pageBackground", &ThemePalette::pageBackground, 0xFFF7F7F8, 0xFF161618},
      {"surface", &ThemePalette::surface, 0xFFFFFFFF, 0xFF1E1E21},
      {"surfaceContainerHighest", &ThemePalette::surfaceContainerHighest, 0xFFF0F1F3, 0xFF26262A},
      {"textPrimary", &ThemePalette::textPrimary, 0xFF2A2A2A, 0xFFF2F2F3},
      {"textSecondary", &ThemePalette::textSecondary, 0xFF5F6368, 0xFFB8B8BC},
      {"textTertiary", &ThemePalette::textTertiary, 0xFF9AA0A6, 0xFF7B7B80},
      {"outline", &ThemePalette::outline, 0x14000000, 0x1AFFFFFF},
      {"hairline", &ThemePalette::hairline, 0x0F000000, 0x14FFFFFF},
      {"strongOutline", &ThemePalette::strongOutline, 0x24000000, 0x29FFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.role);
    EXPECT_EQ(argb(ThemeColors::light().*row.member), row.light);
    EXPECT_EQ(argb(ThemeColors::dark().*row.member), row.dark);
    // Checks that the lookup by brightness leads to the dark palette, using the same expected
    // value as the direct call.
    EXPECT_EQ(argb(ThemeColors::of(Brightness::dark).*row.member), row.dark);
  }
}

TEST(ThemeColorsTest, AnnouncementColoursByExactName) {
  struct Row {
    QString name;
    QRgb light;
    QRgb dark;
  };
  // The fallback differs from every named colour, so a row can't pass by accident: "gray" gives
  // 0xFF9AA0A6 in light, while "grey" gives 0xFF5F6368.
  const Row rows[] = {
      {"red", 0xFFE5484D, 0xFFF2555A},    {"orange", 0xFFD97706, 0xFFE8A33D},
      {"yellow", 0xFFB7791F, 0xFFE5C07B}, {"green", 0xFF22A06B, 0xFF3EC88E},
      {"blue", 0xFF3B6EE8, 0xFF3B6EE8},   {"purple", 0xFF7C4DFF, 0xFFA98BFF},
      {"gray", 0xFF9AA0A6, 0xFF7B7B80},
      // Exact names only: case, spaces, other spellings and the empty text fall back
      // to the secondary text colour.
      {"Blue", 0xFF5F6368, 0xFFB8B8BC},   {" red", 0xFF5F6368, 0xFFB8B8BC},
      {"grey", 0xFF5F6368, 0xFFB8B8BC},   {"", 0xFF5F6368, 0xFFB8B8BC},
      {"#ff0000", 0xFF5F6368, 0xFFB8B8BC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    // The flag selects the dark variant, and an unknown name follows it too, falling back to that
    // brightness's secondary text colour.
    EXPECT_EQ(argb(ThemeColors::announcement(row.name, false)), row.light);
    EXPECT_EQ(argb(ThemeColors::announcement(row.name, true)), row.dark);
  }
}

}  // namespace
}  // namespace app::widgets
