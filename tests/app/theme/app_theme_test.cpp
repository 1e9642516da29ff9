/*
 * Checks that a theme's scheme and component styles take their colours from the palette of the
 * same brightness, and that sizes, widths and radii have fixed values. The parameterised tests run
 * once for light and once for dark, fetching the theme and the palette by the same parameter and
 * comparing one with the other. Scroll bar colours are literals that differ by brightness, so they
 * have a table of their own, as does the width rule for the hint dialog, which needs no theme.
 */
#include <gtest/gtest.h>
#include <limits>

#include "app/widgets/theme/app_theme.h"
#include "theme_test_util.h"

namespace app::widgets {

// GoogleTest finds this through the argument's type and prints the word instead of raw bytes. It
// stays outside the unnamed namespace because that lookup would not see it there.
void PrintTo(Brightness b, std::ostream* os) { *os << (b == Brightness::dark ? "dark" : "light"); }

namespace {


class AppThemeTest : public testing::TestWithParam<Brightness> {
 protected:
  const AppTheme& theme() const { return AppTheme::of(GetParam()); }
  const ThemePalette& palette() const { return ThemeColors::of(GetParam()); }
};

// Each scheme role is compared with a palette role, so changing a palette value needs no edit
// here, while remapping a role does.
TEST_P(AppThemeTest, SchemeMapsThePalette) {
  const ColorScheme& s = theme().scheme;
  const ThemePalette& p = palette();
  EXPECT_EQ(s.brightness, GetParam());
  EXPECT_EQ(isDark(theme()), GetParam() == Brightness::dark);
  EXPECT_EQ(argb(s.primary), argb(p.accent));
  // Text on the accent, like text on the error colour below, is opaque white in both brightnesses
  // rather than a palette role.
  EXPECT_EQ(argb(s.onPrimary), 0xFFFFFFFFu);
  EXPECT_EQ(argb(s.secondary), argb(p.secondary));
  EXPECT_EQ(argb(s.onSecondary), argb(p.onSecondary));
  EXPECT_EQ(argb(s.error), argb(p.error));
  EXPECT_EQ(argb(s.onError), 0xFFFFFFFFu);
  EXPECT_EQ(argb(s.surface), argb(p.surface));
  EXPECT_EQ(argb(s.onSurface), argb(p.textPrimary));
  EXPECT_EQ(argb(s.surfaceContainerHighest), argb(p.surfaceContainerHighest));
  EXPECT_EQ(argb(s.onSurfaceVariant), argb(p.textSecondary));
  EXPECT_EQ(argb(s.outline), argb(p.outline));
  EXPECT_EQ(argb(s.outlineVariant), argb(p.hairline));
  EXPECT_EQ(argb(theme().pageBackground), argb(p.pageBackground));
  // Guards the call to first(), which must not be made on an empty list.
  ASSERT_FALSE(theme().fontFamilies.isEmpty());
  EXPECT_EQ(theme().fontFamilies.first(), "Noto Sans CJK SC");
}

TEST_P(AppThemeTest, ButtonsMenusAndDividers) {
  const AppTheme& t = theme();
  const ThemePalette& p = palette();
  QColor textOverlay = p.textPrimary;
  // 0.08 × 255 = 20.4, kept as 20. Only the copy's alpha changes; its RGB stays that of the
  // primary text.
  textOverlay.setAlpha(20);  // 8 %
  EXPECT_EQ(argb(t.textButton.foreground), argb(p.textSecondary));
  // An invalid QColor stands for no border, unlike the outlined button, which has one.
  EXPECT_FALSE(t.textButton.border.isValid());
  EXPECT_EQ(argb(t.textButton.overlay), argb(textOverlay));
  EXPECT_EQ(argb(t.outlinedButton.foreground), argb(p.textSecondary));
  EXPECT_EQ(argb(t.outlinedButton.border), argb(p.strongOutline));
  EXPECT_EQ(argb(t.outlinedButton.overlay), argb(textOverlay));
  // Alpha 0x14 is 20, the same 8 % as the other overlays, but white in both brightnesses.
  EXPECT_EQ(argb(t.filledButton.overlay), 0x14FFFFFFu);
  for (const ButtonStyle* b : {&t.textButton, &t.outlinedButton, &t.filledButton}) EXPECT_EQ(b->radius, 6);

  EXPECT_EQ(argb(t.menu.background), argb(p.surface));
  EXPECT_EQ(t.menu.radius, 8);
  EXPECT_EQ(argb(t.menu.border), argb(p.outline));
  EXPECT_EQ(t.menu.elevation, 8);
  EXPECT_EQ(t.menu.textPixelSize, 12);
  EXPECT_EQ(argb(t.menu.textColor), argb(p.textPrimary));

  EXPECT_EQ(argb(t.divider.color), argb(p.hairline));
  // The theme holds the divider colour twice, here and in the divider style; both must stay equal
  // to the hairline.
  EXPECT_EQ(argb(t.dividerColor), argb(p.hairline));
  EXPECT_EQ(t.divider.thickness, 1);
  EXPECT_EQ(t.divider.space, 1);
}

TEST_P(AppThemeTest, InputFields) {
  const InputStyle& in = theme().input;
  const ThemePalette& p = palette();
  EXPECT_TRUE(in.dense);
  EXPECT_TRUE(in.filled);
  EXPECT_EQ(argb(in.fill), argb(p.surface));
  // QMarginsF takes left, top, right, bottom: 12 at the sides, 7 above and below.
  EXPECT_EQ(in.contentPadding, QMarginsF(12, 7, 12, 7));
  EXPECT_EQ(in.labelPixelSize, 12);
  EXPECT_EQ(argb(in.labelColor), argb(p.textSecondary));
  EXPECT_EQ(in.hintPixelSize, 15);
  EXPECT_EQ(argb(in.hintColor), argb(p.textTertiary));
  EXPECT_EQ(in.radius, 6);
  struct Row {
    const char* state;
    InputBorder border;
    QColor colour;
    qreal width;
  };
  // Focus widens the border from 1 to 1.5 and an error sets its colour. With both, the error
  // colour wins over the accent and the focused width stays.
  const Row rows[] = {
      {"enabled", in.enabledBorder, p.outline, 1},
      {"focused", in.focusedBorder, p.accent, 1.5},
      {"error", in.errorBorder, p.error, 1},
      {"focused error", in.focusedErrorBorder, p.error, 1.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    EXPECT_EQ(argb(row.border.color), argb(row.colour));
    EXPECT_EQ(row.border.width, row.width);
  }
}

TEST_P(AppThemeTest, TextTheme) {
  const TextTheme& tt = theme().textTheme;
  const ThemePalette& p = palette();
  struct Row {
    const char* name;
    TextThemeEntry entry;
    int size;
    int weight;
    QColor colour;
  };
  // Some entries differ in one property only: titleMedium and bodyMedium in weight, bodySmall and
  // labelSmall in colour.
  const Row rows[] = {
      {"displayLarge", tt.displayLarge, 24, 600, p.textPrimary},
      {"headlineSmall", tt.headlineSmall, 18, 600, p.textPrimary},
      {"titleMedium", tt.titleMedium, 15, 600, p.textPrimary},
      {"bodyMedium", tt.bodyMedium, 15, 400, p.textPrimary},
      {"bodySmall", tt.bodySmall, 12, 400, p.textSecondary},
      {"labelSmall", tt.labelSmall, 12, 400, p.textTertiary},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.entry.pixelSize, row.size);
    EXPECT_EQ(row.entry.weight, row.weight);
    EXPECT_EQ(argb(row.entry.color), argb(row.colour));
  }
}

TEST_P(AppThemeTest, SwitchColoursByState) {
  const SwitchStyle& sw = theme().switches;
  const ThemePalette& p = palette();
  QColor dimAccent = p.accent;
  // 0.4 × 255 = 102, or 0x66, so an accent of 0xFF3B6EE8 becomes 0x663B6EE8.
  dimAccent.setAlpha(102);  // 40 %
  struct Row {
    bool on;
    bool enabled;
    QColor thumb;
    QColor track;
  };
  // Disabling a switch that is on dims only its track; disabling one that is off changes the thumb
  // as well.
  const Row rows[] = {
      {true, true, Qt::white, p.accent},
      {true, false, Qt::white, dimAccent},
      {false, true, Qt::white, p.strongOutline},
      {false, false, p.textTertiary, p.hairline},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "on " << row.on << " enabled " << row.enabled);
    EXPECT_EQ(argb(sw.thumb(row.on, row.enabled)), argb(row.thumb));
    EXPECT_EQ(argb(sw.track(row.on, row.enabled)), argb(row.track));
  }
}

// The lambda supplies the last part of the test name, as in
// Brightness/AppThemeTest.InputFields/dark. These suffixes must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Brightness, AppThemeTest, testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) { return info.param == Brightness::dark ? "dark" : "light"; });

TEST(AppThemeScrollBarTest, ThumbDependsOnBrightness) {
  struct Row {
    Brightness brightness;
    QRgb thumb;
    QRgb hovered;
  };
  // The top byte is the opacity: black at 20 % (0x33) in light, white at 25 % (0x40) in dark, both
  // rising to 35 % (0x59) under the pointer.
  const Row rows[] = {
      {Brightness::light, 0x33000000, 0x59000000},
      {Brightness::dark, 0x40FFFFFF, 0x59FFFFFF},
  };
  for (const Row& row : rows) {
    const ScrollBarStyle& sb = AppTheme::of(row.brightness).scrollBar;
    EXPECT_EQ(sb.thickness, 3);
    EXPECT_EQ(sb.radius, 999);
    EXPECT_EQ(sb.minThumbLength, 32);
    EXPECT_FALSE(sb.trackVisible);
    EXPECT_EQ(argb(sb.thumb), row.thumb);
    EXPECT_EQ(argb(sb.thumbHovered), row.hovered);
  }
}

TEST(HintDialogWidthTest, ScreenWidthMinus80AtMost400) {
  struct Row {
    std::optional<qreal> screen;
    qreal width;
  };
  // 479 − 80 = 399 is still under the cap, 480 − 80 reaches it exactly, and 1920 − 80 = 1840 is
  // cut to 400. A missing or NaN width also gives 400; every comparison with NaN is false, so the
  // order of operands in a min or clamp matters for that row.
  const Row rows[] = {{420, 340}, {479, 399}, {480, 400}, {1920, 400}, {std::nullopt, 400},
                     {std::numeric_limits<qreal>::quiet_NaN(), 400}};
  for (const Row& row : rows) {
    // The −1 only labels the row without a screen width; the function itself receives the empty
    // optional.
    SCOPED_TRACE(row.screen ? *row.screen : -1);
    EXPECT_EQ(hintDialogWidthFor(row.screen), row.width);
  }
}

}  // namespace
}  // namespace app::widgets
