// The cross-fade of a theme change: the tree takes the new theme at once, and what
// shows moves from the old colours to the new ones over 200 ms, stepped here by the
// fade's own clock; instant where the fade cannot or must not run.
#include "app/widgets/controls/theme_fade.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "app/platform/desktop/animation_switch.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"
#include "support/fake_motion_source.h"

namespace app::widgets {
namespace {

// A page that paints its theme's page background.
class Page : public QWidget {
 protected:
  // The theme is looked up at each paint, so the page itself has the new colour from its first
  // repaint after a change.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themeOf(this).pageBackground); }
};

const QColor kLight = AppTheme::light().pageBackground;
const QColor kDark = AppTheme::dark().pageBackground;

QColor mixOf(const QColor& from, const QColor& to, qreal t) {
  // Goes the share t of the way and rounds: from 100 to 200 at 0.25 gives 125.
  auto m = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(m(from.red(), to.red()), m(from.green(), to.green()), m(from.blue(), to.blue()));
}

// What the page shows in its middle, fade included.
QColor shown(QWidget& w) { return w.grab().toImage().pixelColor(w.width() / 2, w.height() / 2); }

::testing::AssertionResult near(const QColor& got, const QColor& want) {
  // The channel that is furthest off decides. A difference of up to 3 is accepted, which leaves
  // room for rounding when colours are blended.
  const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                          std::abs(got.blue() - want.blue())});
  if (d <= 3) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.name().toStdString() << " is not " << want.name().toStdString();
}

// A light page already on screen, as a fade needs: for a page that is not shown the change is
// instant. The brightness is set before show(), so light is the first thing painted.
struct Shown {
  Page page;
  Shown() {
    setThemeBrightness(&page, Brightness::light);
    page.resize(240, 120);
    page.show();
  }
};

TEST(ThemeFade, ColoursMoveFromTheOldThemeToTheNewOverTwoHundredMs) {
  // With equal colours every mix would look the same and the checks below would prove nothing.
  ASSERT_NE(kLight, kDark);
  Shown w;
  ThemeFade fade(&w.page);
  ASSERT_TRUE(near(shown(w.page), kLight));
  fade.setBrightness(Brightness::dark);
  EXPECT_EQ(&themeOf(&w.page), &AppTheme::dark()) << "the tree is in the new theme at once";
  ASSERT_TRUE(fade.fading());
  ASSERT_NE(fade.overlay(), nullptr);
  EXPECT_TRUE(fade.overlay()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the window stays usable";
  const struct {
    int ms;
    qreal towardsNew;
  } steps[] = {{0, 0}, {50, 0.25}, {100, 0.5}, {150, 0.75}};
  for (const auto& s : steps) {
    // Moving the clock by hand keeps the result independent of the machine's speed. The mix is
    // linear: 50 of 200 ms is 0.25.
    fade.clock().setCurrentTime(s.ms);
    EXPECT_TRUE(near(shown(w.page), mixOf(kLight, kDark, s.towardsNew))) << s.ms << " ms";
  }
  // Reaching the end finishes the fade within this call, so the overlay is already gone in the
  // next checks, with no events run between.
  fade.clock().setCurrentTime(ThemeFade::kDurationMs);
  EXPECT_FALSE(fade.fading());
  EXPECT_EQ(fade.overlay(), nullptr);
  EXPECT_TRUE(near(shown(w.page), kDark));
}

TEST(ThemeFade, AChangeDuringAFadeStartsFromWhatShows) {
  Shown w;
  ThemeFade fade(&w.page);
  fade.setBrightness(Brightness::dark);
  fade.clock().setCurrentTime(100);
  fade.setBrightness(Brightness::light);  // back, half way
  EXPECT_EQ(&themeOf(&w.page), &AppTheme::light());
  // The second fade counts from 0 again, and its first picture is the half mix that was showing
  // when it began.
  fade.clock().setCurrentTime(0);
  EXPECT_TRUE(near(shown(w.page), mixOf(kLight, kDark, 0.5)));
  fade.clock().setCurrentTime(100);
  // Half way from a 0.5 mix back to light leaves 0.25 of the dark colour. A start from full dark
  // would show 0.5 here.
  EXPECT_TRUE(near(shown(w.page), mixOf(kLight, kDark, 0.25)));
  fade.clock().setCurrentTime(ThemeFade::kDurationMs);
  EXPECT_FALSE(fade.fading());
  EXPECT_TRUE(near(shown(w.page), kLight));
}

TEST(ThemeFade, InstantWithAnimationsOffOrOffScreen) {
  // Each case blocks the fade by one condition alone while the other would allow it, so both are
  // shown to matter.
  const struct {
    const char* what;
    std::optional<bool> desktopAnimations;
    bool shown;
  } cases[] = {
      {"the desktop has animations off", false, true},
      {"the window is not on screen", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::FakeMotionDesktop desktop{c.desktopAnimations, {}};
    // The switch takes its source from the desktop object and the fade takes a pointer to the
    // switch, so they are declared in this order and destroyed in reverse.
    platform::AnimationSwitch motion(desktop.source());
    Page page;
    setThemeBrightness(&page, Brightness::light);
    page.resize(240, 120);
    if (c.shown) page.show();
    ThemeFade fade(&page, &motion);
    fade.setBrightness(Brightness::dark);
    EXPECT_FALSE(fade.fading());
    EXPECT_EQ(fade.overlay(), nullptr);
    EXPECT_EQ(&themeOf(&page), &AppTheme::dark());
    // grab() renders a hidden widget as well, so the colour can also be checked for the page that
    // was never shown.
    EXPECT_TRUE(near(shown(page), kDark));
  }

  // Switched off in the middle of a fade: the new look at once; on again: fades again.
  testutil::FakeMotionDesktop desktop{true, {}};
  platform::AnimationSwitch motion(desktop.source());
  Shown w;
  ThemeFade fade(&w.page, &motion);
  fade.setBrightness(Brightness::dark);
  fade.clock().setCurrentTime(100);
  ASSERT_TRUE(fade.fading());
  // Reported half way through the fade. The change reaches the fade through the switch and must
  // end it within this call.
  desktop.report(false);
  EXPECT_FALSE(fade.fading());
  EXPECT_EQ(fade.overlay(), nullptr);
  EXPECT_TRUE(near(shown(w.page), kDark));
  desktop.report(true);
  // The page is dark by now, so light is a real change that can fade.
  fade.setBrightness(Brightness::light);
  EXPECT_TRUE(fade.fading());
}

}  // namespace
}  // namespace app::widgets
