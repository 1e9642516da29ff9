// The system settings dialog: what it shows from the preferences, and what "确定" and
// "取消" store and ask of the host, over a table of host states and answers.
#include <gtest/gtest.h>

#include <QTest>

#include "app/modules/settings/settings_prefs.h"
#include "app/modules/settings/system_settings_dialog.h"
#include "settings_test_env.h"

namespace app::settings {
namespace {

using settingstest::HostWindow;
using settingstest::MemoryPrefs;
using widgets::Brightness;

const QString kLaunch = SettingsPrefs::kAutoLaunchKey;
const QString kUpdate = SettingsPrefs::kAutoUpdateKey;

// Plays the host's autostart switch. Its lambdas capture the object itself and read state and
// answer when called, so a test can change the answer between two clicks, and the object must
// outlive the dialog.
struct FakeHost {
  std::optional<bool> state;       // what the host reports; none: unknown
  bool answer = true;              // the switch's answer
  QList<bool> calls;               // setEnabled calls
  QStringList snacks;

  // Keeps a pointer to the preferences, which therefore must outlive the dialog as well.
  SettingsServices services(MemoryPrefs& prefs) {
    SettingsServices s;
    s.prefs = &prefs;
    s.autostartState = [this] { return QtFuture::makeReadyFuture(state); };
    s.setAutostart = [this](bool on) {
      calls << on;
      return QtFuture::makeReadyFuture(answer);
    };
    s.snack = [this](const QString& m) { snacks << m; };
    return s;
  }
};

TEST(SettingsPrefsTest, BothSettingsAreOnWhileAbsent) {
  MemoryPrefs prefs;
  SettingsPrefs settings(prefs);
  EXPECT_TRUE(settings.autoLaunch());
  EXPECT_TRUE(settings.autoUpdate());
  // Turns off a setting that was on only by default, so the next read must tell a stored false
  // from an absent key.
  testutil::await(settings.setAutoUpdate(false));
  EXPECT_FALSE(settings.autoUpdate());
  EXPECT_EQ(prefs.values.value(kUpdate), QVariant(false)) << "stored as a boolean";
}

// The host is called only when its state is known and differs from the box. Stored on with the
// host off gives one call with true; equal states or an unknown host give none, and only the
// preferences are written. When the host refuses, the dialog stays open with a snack bar, but both
// preferences are stored all the same.
TEST(SystemSettingsDialogTest, ConfirmTable) {
  struct Case {
    const char* what;
    // None leaves the key absent, and the box then starts checked.
    std::optional<bool> storedLaunch;
    // None means that the host cannot tell its state, which is not the same as off.
    std::optional<bool> hostState;
    bool hostAnswer;
    bool flipLaunch;
    bool flipUpdate;
    QList<bool> hostCalls;  // expected setEnabled calls
    bool closed;
    bool launchAfter;
    bool updateAfter;
  };
  const Case cases[] = {
      {"fresh installation, host unknown", {}, {}, true, false, false, {}, true, true, true},
      {"stored on, host off: 确定 turns it on", true, false, true, false, false, {true}, true, true, true},
      {"equal states: no call", true, true, true, false, true, {}, true, true, false},
      {"unchecked while unknown: only the preference", {}, {}, true, true, false, {}, true, false, true},
      {"switch refused: snack bar, dialog stays, prefs kept", {}, true, false, true, false, {false}, false, false,
       true},
  };
  for (const Case& c : cases) {
    HostWindow host;
    MemoryPrefs prefs;
    // Put in directly, so that writes holds only what the dialog stored.
    if (c.storedLaunch) prefs.values.insert(kLaunch, *c.storedLaunch);
    FakeHost fake{c.hostState, c.hostAnswer, {}, {}};
    SystemSettingsDialog* dialog = nullptr;
    auto done = showSystemSettingsDialog(host.button, fake.services(prefs), &dialog);
    ASSERT_NE(dialog, nullptr);
    // Gives the dialog the chance to take in the host's state, on which the later decision to call
    // the host depends.
    testutil::drainEvents();
    EXPECT_EQ(dialog->systemAutostart(), c.hostState) << c.what;
    // The host's state does not move the box: with stored on and host off it is still checked.
    EXPECT_EQ(dialog->autoLaunch(), c.storedLaunch.value_or(true)) << c.what << ": the box shows the preference";
    // A click toggles what is shown, so from an absent key it leads to off.
    if (c.flipLaunch) QTest::mouseClick(dialog->autoLaunchRow(), Qt::LeftButton);
    if (c.flipUpdate) QTest::mouseClick(dialog->autoUpdateRow(), Qt::LeftButton);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    testutil::drainEvents();
    EXPECT_EQ(fake.calls, c.hostCalls) << c.what;
    // The future finishes when the dialog closes, so it tells a refused confirm from an accepted
    // one.
    EXPECT_EQ(done.isFinished(), c.closed) << c.what;
    EXPECT_EQ(prefs.values.value(kLaunch), QVariant(c.launchAfter)) << c.what;
    EXPECT_EQ(prefs.values.value(kUpdate), QVariant(c.updateAfter)) << c.what;
    // Holds for the refused row too, and both keys are written even when neither box was touched.
    EXPECT_EQ(prefs.writes, (QStringList{kLaunch, kUpdate})) << c.what << ": launch first, then update";
    if (!c.closed) {
      EXPECT_EQ(fake.snacks, QStringList{"设置开机启动失败，请稍后重试"}) << c.what;
      // The fake reads this at the next call, so the second click succeeds.
      fake.answer = true;
      QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
      testutil::drainEvents();
      // The preference is already off by now, but the host still reports on, and the comparison
      // with the host is what brings the second call.
      EXPECT_EQ(fake.calls, (QList<bool>{false, false})) << c.what << ": a second 确定 tries again";
      EXPECT_TRUE(done.isFinished()) << c.what;
    } else {
      EXPECT_TRUE(fake.snacks.isEmpty()) << c.what;
    }
  }
}

TEST(SystemSettingsDialogTest, CancelStoresNothingAndAsksNothing) {
  HostWindow host;
  MemoryPrefs prefs;
  FakeHost fake{false, true, {}, {}};
  SystemSettingsDialog* dialog = nullptr;
  auto done = showSystemSettingsDialog(host.button, fake.services(prefs), &dialog);
  testutil::drainEvents();
  QTest::mouseClick(dialog->autoLaunchRow(), Qt::LeftButton);
  QTest::mouseClick(dialog->autoUpdateRow(), Qt::LeftButton);
  // Shows that the clicks did change both boxes, so the empty writes below mean that real changes
  // were dropped.
  EXPECT_FALSE(dialog->autoLaunch());
  EXPECT_FALSE(dialog->autoUpdate());
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  testutil::await(done);
  EXPECT_TRUE(prefs.writes.isEmpty());
  EXPECT_TRUE(fake.calls.isEmpty());
}

TEST(SystemSettingsDialogTest, Screenshots) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    HostWindow host(b);
    MemoryPrefs prefs;
    // The launch key stays absent and so counts as on; the picture thus shows one box checked and
    // one not.
    prefs.values.insert(kUpdate, false);
    FakeHost fake{true, true, {}, {}};
    SystemSettingsDialog* dialog = nullptr;
    auto done = showSystemSettingsDialog(host.button, fake.services(prefs), &dialog);
    testutil::drainEvents();
    EXPECT_EQ(dialog->findChild<QWidget*>("settings-auto-launch")->accessibleName(), "开机启动栖木工作台");
    EXPECT_EQ(dialog->findChild<QWidget*>("settings-auto-update")->accessibleName(), "自动下载安装新版本");
    settingstest::shoot(QStringLiteral("settings_system_") + settingstest::themeName(b), host.window);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The dialog is closed before the host window, the preferences and the fake go out of scope.
    testutil::await(done);
  }
}

}  // namespace
}  // namespace app::settings
