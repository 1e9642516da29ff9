// The main window's theme and the desktop's preferred colour scheme, as the settings
// portal gives it on a bus of the test's own: at start and on every later change the
// scheme the desktop states (dark or light) wins over its palette; where it states none,
// or there is no portal, the palette decides as before.
#include <gtest/gtest.h>

#include <QPalette>
#include <optional>

#include "app/main/main_pages.h"
#include "app/main/main_window_setup.h"
#include "app/platform/desktop/color_scheme.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/home_page.h"
#include "support/desktop_palette.h"
#include "support/fake_settings_portal.h"
#include "support/fake_host.h"
#include "support/private_bus.h"
#include "support/qt_test_util.h"

namespace app::widgets {
// Readable themes in test failures.
inline void PrintTo(Brightness b, std::ostream* os) { *os << (b == Brightness::dark ? "dark" : "light"); }
}  // namespace app::widgets

namespace {

using app::widgets::Brightness;
using testutil::waitUntil;

using testutil::kPortalPath;
using testutil::kPortalService;
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

QPalette lightPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xEF, 0xF0, 0xF1));
  p.setColor(QPalette::WindowText, QColor(0x23, 0x26, 0x29));
  return p;
}

struct Screens {
  testhost::FakeEngineContext context;
  app::window::WindowManagerClient client{context.messenger()};
  QWidget root;
  std::unique_ptr<app::MainScreens> screens;

  Screens() {
    root.resize(1000, 600);
    root.show();
    screens = std::make_unique<app::MainScreens>(client, &root, app::gate::GateHooks{}, app::mainPages({}));
  }
  ~Screens() { screens.reset(); }
  // The theme the home page is drawn in.
  Brightness shown() const { return app::widgets::themeOf(screens->home()).brightness; }
};

TEST(DesktopColorSchemeTest, AtStartTheStatedSchemeWinsOverThePalette) {
  enum Portal { none, current, older };
  const struct {
    const char* what;
    Portal portal;
    std::optional<uint> scheme;
    bool darkPalette;
    Brightness expected;
  } starts[] = {
      {"1 over a light palette", current, 1u, false, Brightness::dark},
      {"2 over a dark palette", current, 2u, true, Brightness::light},
      {"1 from a portal that only knows Read", older, 1u, false, Brightness::dark},
      {"0 (no preference): the dark palette", current, 0u, true, Brightness::dark},
      {"0 (no preference): the light palette", current, 0u, false, Brightness::light},
      {"an unknown value: the dark palette", current, 7u, true, Brightness::dark},
      {"no such setting: the dark palette", current, std::nullopt, true, Brightness::dark},
      {"no portal: the dark palette", none, std::nullopt, true, Brightness::dark},
      {"no portal: the light palette", none, std::nullopt, false, Brightness::light},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.what);
    testutil::DesktopPalette palette(start.darkPalette ? testutil::breezeDarkPalette() : lightPalette());
    testutil::PrivateBus bus;
    testutil::FakeSettingsPortal portal;
    testutil::FakeOlderSettingsPortal olderPortal;
    if (start.scheme) {
      portal.values[{kAppearance, kColorScheme}] = QVariant::fromValue(*start.scheme);
      olderPortal.values = portal.values;
    }
    if (start.portal == current) testutil::serve(bus, kPortalService, kPortalPath, &portal);
    if (start.portal == older) testutil::serve(bus, kPortalService, kPortalPath, &olderPortal);
    app::platform::DesktopColorScheme scheme(bus.connect(QStringLiteral("app")));
    Screens s;
    s.screens->followColorScheme(&scheme);
    ASSERT_TRUE(waitUntil([&] { return scheme.answered(); }));
    EXPECT_EQ(s.screens->brightness(), start.expected);
    EXPECT_EQ(s.shown(), start.expected);
  }
}

TEST(DesktopColorSchemeTest, TheThemeFollowsTheDesktopWhileTheAppRuns) {
  testutil::DesktopPalette palette(lightPalette());
  testutil::PrivateBus bus;
  testutil::FakeSettingsPortal portal;
  portal.values[{kAppearance, kColorScheme}] = QVariant::fromValue(2u);
  QDBusConnection portalSide = testutil::serve(bus, kPortalService, kPortalPath, &portal);
  app::platform::DesktopColorScheme scheme(bus.connect(QStringLiteral("app")));
  Screens s;
  s.screens->followColorScheme(&scheme);
  ASSERT_TRUE(waitUntil([&] { return scheme.answered(); }));
  ASSERT_EQ(s.shown(), Brightness::light);

  // Switched to dark and back to light on the desktop.
  portal.change(portalSide, kAppearance, kColorScheme, QVariant::fromValue(1u));
  EXPECT_TRUE(waitUntil([&] { return s.shown() == Brightness::dark; }));
  portal.change(portalSide, kAppearance, kColorScheme, QVariant::fromValue(2u));
  EXPECT_TRUE(waitUntil([&] { return s.shown() == Brightness::light; }));

  // While the desktop states a scheme, a palette of the other brightness does not count.
  {
    testutil::DesktopPalette darkPalette(testutil::breezeDarkPalette());
    testutil::drainEvents();
    EXPECT_EQ(s.shown(), Brightness::light);
    // No preference any more: the palette decides.
    portal.change(portalSide, kAppearance, kColorScheme, QVariant::fromValue(0u));
    EXPECT_TRUE(waitUntil([&] { return s.shown() == Brightness::dark; }));
  }
  EXPECT_TRUE(waitUntil([&] { return s.shown() == Brightness::light; })) << "the light palette is back";
  EXPECT_EQ(s.screens->brightness(), Brightness::light);
}

}  // namespace

