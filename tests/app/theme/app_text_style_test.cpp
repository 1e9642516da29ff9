/*
 * Checks the text styles that a theme yields for each text kind, both through the per-kind
 * factories and through resolve, which takes the kind as a value. Defaults run over the light and
 * dark themes with the expected colour read from the same theme, so only sizes and weights are
 * literals here. The later tests pass a colour, weight or line height and check what the kind
 * accepts and what stays at its default.
 */
#include <gtest/gtest.h>

#include "app/widgets/theme/app_text_style.h"
#include "theme_test_util.h"

namespace app::widgets {
namespace {


TEST(AppTextStyleTest, KindsWithoutOptions) {
  struct Row {
    const char* kind;
    // Default arguments are not part of a function's type, so factories with further optional
    // parameters can't be stored here directly. Their rows use captureless lambdas, which convert
    // to this pointer type.
    AppTextStyle (*make)(const AppTheme&);
    int size;
    int weight;
    bool secondaryColour;
  };
  const Row rows[] = {
      {"h1", &AppTextStyle::h1, 24, 600, false},
      {"h2", &AppTextStyle::h2, 18, 600, false},
      {"body", [](const AppTheme& t) { return AppTextStyle::body(t); }, 15, 400, false},
      {"bodyStrong", &AppTextStyle::bodyStrong, 15, 500, false},
      {"label", [](const AppTheme& t) { return AppTextStyle::label(t); }, 13, 600, false},
      {"tab", [](const AppTheme& t) { return AppTextStyle::tab(t); }, 13, 400, false},
      {"caption", [](const AppTheme& t) { return AppTextStyle::caption(t); }, 12, 400, true},
  };
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const AppTheme& theme = AppTheme::of(b);
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.kind << (b == Brightness::dark ? " dark" : " light"));
      const AppTextStyle s = row.make(theme);
      EXPECT_EQ(s.pixelSize, row.size);
      EXPECT_EQ(s.weight, row.weight);
      EXPECT_EQ(argb(s.color), argb(row.secondaryColour ? theme.palette.textSecondary : theme.palette.textPrimary));
      EXPECT_FALSE(s.lineHeight.has_value());
    }
  }
}

// h1, h2 and label keep 600 although 300 is passed; bodyStrong, 500 by default, does give way to
// 300.
TEST(AppTextStyleTest, WeightOverridesOnlyWhereTheKindAllowsOne) {
  const AppTheme& theme = AppTheme::light();
  struct Row {
    AppTextKind kind;
    int expected;
  };
  // A given weight of 300 against each kind.
  const Row rows[] = {
      {AppTextKind::h1, 600},   {AppTextKind::h2, 600},  {AppTextKind::body, 300},    {AppTextKind::bodyStrong, 300},
      {AppTextKind::label, 600}, {AppTextKind::tab, 300}, {AppTextKind::caption, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    EXPECT_EQ(AppTextStyle::resolve(theme, row.kind, {}, 300, {}).weight, row.expected);
  }
}

TEST(AppTextStyleTest, ExplicitColourWeightAndHeight) {
  const AppTheme& dark = AppTheme::dark();
  // QColor ignores the alpha bits of a plain RGB number, so this is opaque and compares as
  // 0xFFE5484D.
  const QColor red(0xE5484D);

  const AppTextStyle label = AppTextStyle::label(dark, red);
  EXPECT_EQ(argb(label.color), argb(red));
  EXPECT_EQ(label.weight, 600);

  // An empty colour falls back to the theme's primary text colour while the weight still applies.
  const AppTextStyle body = AppTextStyle::body(dark, std::nullopt, 600);
  EXPECT_EQ(body.pixelSize, 15);
  EXPECT_EQ(body.weight, 600);
  EXPECT_EQ(argb(body.color), argb(dark.palette.textPrimary));
  const QFont font = body.font(dark);
  EXPECT_EQ(font.pixelSize(), 15);
  EXPECT_EQ(font.weight(), QFont::DemiBold);
  EXPECT_EQ(font.families(), dark.fontFamilies);

  const AppTextStyle caption = AppTextStyle::caption(dark, red, 500);
  EXPECT_EQ(argb(caption.color), argb(red));
  EXPECT_EQ(caption.weight, 500);

  // The line height comes before the weight in this call.
  const AppTextStyle tab = AppTextStyle::tab(dark, std::nullopt, 1.4, 500);
  EXPECT_EQ(tab.pixelSize, 13);
  EXPECT_EQ(tab.weight, 500);
  // Stops the test here if the optional is empty, since the next line dereferences it.
  ASSERT_TRUE(tab.lineHeight.has_value());
  EXPECT_DOUBLE_EQ(*tab.lineHeight, 1.4);
}

}  // namespace
}  // namespace app::widgets
