// The desktop's "animations enabled" setting: what a portal answer says, and how the
// app's switch follows the desktop from start to every later change, also as a portal
// on a bus sends it.
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QObject>

#include "app/platform/desktop/animation_switch.h"
#include "app/platform/desktop/portal_settings.h"
#include "support/fake_motion_source.h"
#include "support/fake_settings_portal.h"
#include "support/private_bus.h"
#include "support/qt_test_util.h"

namespace app::platform {
namespace {

QVariant wrapped(const QVariant& v, int times) {
  QVariant out = v;
  for (int i = 0; i < times; ++i) out = QVariant::fromValue(QDBusVariant(out));
  return out;
}

TEST(PortalMotion, AnswersGiveTheSettingOnlyWhenTheyHoldABoolean) {
  const struct {
    const char* what;
    QVariant answer;
    std::optional<bool> expected;
  } cases[] = {
      {"plain false", QVariant(false), false},
      {"ReadOne: one variant, off", wrapped(false, 1), false},
      {"ReadOne: one variant, on", wrapped(true, 1), true},
      {"Read: two variants", wrapped(false, 2), false},
      {"a number", wrapped(0, 1), std::nullopt},
      {"a text", wrapped(QStringLiteral("false"), 2), std::nullopt},
      {"nothing", QVariant(), std::nullopt},
      {"an empty variant", wrapped(QVariant(), 1), std::nullopt},
      {"wrapped without end", wrapped(false, 9), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePortalMotion(c.answer), c.expected) << c.what;
}

TEST(AnimationSwitch, FollowsTheDesktopAndIsOnWhereItSaysNothing) {
  const struct {
    const char* what;
    std::optional<bool> atStart;
    bool on;
  } starts[] = {{"no portal or key", std::nullopt, true}, {"on", true, true}, {"off", false, false}};
  for (const auto& s : starts) {
    testutil::FakeMotionDesktop desktop{s.atStart, {}};
    AnimationSwitch motion(desktop.source());
    EXPECT_EQ(motion.animations(), s.on) << s.what;
  }
  AnimationSwitch alwaysOn(nullptr);
  EXPECT_TRUE(alwaysOn.animations());

  testutil::FakeMotionDesktop desktop{true, {}};
  AnimationSwitch motion(desktop.source());
  std::vector<bool> seen;
  QObject::connect(&motion, &AnimationSwitch::changed, [&](bool on) { seen.push_back(on); });
  desktop.report(false);
  desktop.report(false);  // the same value again: no change
  desktop.report(std::nullopt);  // the key went away: on again
  desktop.report(false);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(motion.animations());
}

// The switch over the portal itself: the value at start, then each SettingChanged of
// its key (and none of another key).
TEST(AnimationSwitch, FollowsThePortalWhileTheAppRuns) {
  const QString nameSpace = QString::fromLatin1(kMotionNamespace), key = QString::fromLatin1(kMotionKey);
  testutil::PrivateBus bus;
  testutil::FakeSettingsPortal portal;
  portal.values[{nameSpace, key}] = false;
  QDBusConnection portalSide = testutil::serve(bus, testutil::kPortalService, testutil::kPortalPath, &portal);
  AnimationSwitch motion(std::make_unique<PortalMotionSource>(bus.connect(QStringLiteral("app"))));
  std::vector<bool> seen;
  QObject::connect(&motion, &AnimationSwitch::changed, [&](bool on) { seen.push_back(on); });
  EXPECT_TRUE(testutil::waitUntil([&] { return !motion.animations(); })) << "the value at start";
  portal.change(portalSide, nameSpace, key, true);
  EXPECT_TRUE(testutil::waitUntil([&] { return motion.animations(); }));
  // Another namespace's key of the same name changes nothing; the portal's signals
  // arrive in order, so once the last one is taken the others were seen.
  portal.change(portalSide, QStringLiteral("org.gnome.desktop.a11y"), key, false);
  portal.change(portalSide, nameSpace, key, true);
  portal.change(portalSide, nameSpace, key, false);
  EXPECT_TRUE(testutil::waitUntil([&] { return !motion.animations(); }));
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace app::platform
