// The top-right menu: where it opens for a button, its height on small screens, what
// a dismissal and a choice do; the about dialog's texts. Screenshots of the menu and
// the about dialog in both themes.
#include <gtest/gtest.h>

#include <QTest>

#include "app/modules/settings/top_right_menu.h"
#include "settings_test_env.h"
#include "support/shown_widget.h"

namespace app::settings {
namespace {

using settingstest::HostWindow;
using widgets::Brightness;

// The menu is 100 wide and stays 8 px off the overlay's edge. In an overlay of 900, x = 792 still
// fits, since 792 + 100 = 892 = 900 - 8. At x = 793 the right edges meet instead: the button ends
// at 793 + 28 = 821, so the menu starts at 821 - 100 = 721. In each row the top is the button's y
// plus its height.
TEST(TopRightMenuTest, OpensBelowTheButtonAlignedToTheEdgeThatFits) {
  struct Case {
    const char* what;
    QRect button;
    int overlayWidth;
    // A left-aligned opening has the button's x as both first and third number. A right-aligned
    // one has the button's right edge first and its distance to the overlay's edge third, as in
    // 821 and 900 - 821 = 79.
    MenuRelativeRect rect;
    QPoint topLeft;  // for a 100 x 136 menu in an overlay 600 high
  };
  const Case cases[] = {
      {"far from the right edge: left edges meet", {200, 4, 28, 28}, 900, {200, 32, 200, 32}, {200, 32}},
      {"near the right edge: right edges meet", {864, 4, 28, 28}, 900, {892, 32, 8, 32}, {792, 32}},
      {"x + 100 exactly at W - 8 still fits on the left", {792, 4, 28, 28}, 900, {792, 32, 792, 32}, {792, 32}},
      {"one pixel more goes right-aligned", {793, 4, 28, 28}, 900, {821, 32, 79, 32}, {721, 32}},
      {"a narrow overlay keeps the menu 8 px inside", {2, 0, 20, 20}, 90, {22, 20, 68, 20}, {8, 20}},
  };
  for (const Case& c : cases) {
    const MenuRelativeRect r = menuRectFor(c.button, c.overlayWidth);
    EXPECT_EQ(r, c.rect) << c.what;
    // The second step turns the rectangle into a position and keeps the margin: 90 is too narrow
    // for a 100 px menu, so it starts at 8 and runs over on the right.
    EXPECT_EQ(menuTopLeft(r, QSize(c.overlayWidth, 600), QSize(100, 136)), c.topLeft) << c.what;
  }
  EXPECT_EQ(menuRect(nullptr), MenuRelativeRect{}) << "no button: the overlay's top-left corner";
}

TEST(TopRightMenuTest, HeightIsSeventyPercentOfTheScreenButAtLeast128) {
  EXPECT_EQ(menuMaxHeight(150), 128);
  // 70 percent of 182 is 127.4, just under the floor of 128, so the floor applies.
  EXPECT_EQ(menuMaxHeight(182), 128);
  EXPECT_EQ(menuMaxHeight(1000), 700);
}

TEST(TopRightMenuTest, OpensUnderTheTitleBarButton) {
  HostWindow host;
  TopRightMenu* menu = nullptr;
  auto choice = openTopRightMenu(host.button, &menu);
  ASSERT_NE(menu, nullptr);
  // The button in window coordinates. The panel's geometry is relative to its parent, so the two
  // can be compared only while the overlay starts at the window's corner.
  const QRect button(host.button->mapTo(&host.window, QPoint(0, 0)), host.button->size());
  const QRect panel = menu->panel()->geometry();
  EXPECT_EQ(panel.width(), kTopRightMenuWidth);
  // QRect::bottom() is y + height - 1, the last row of the button itself, so + 1 is the first row
  // below it.
  EXPECT_EQ(panel.top(), button.bottom() + 1) << "just below the button";
  EXPECT_EQ(panel.left(), button.left()) << "the window controls leave room for the menu on the right";
  QStringList names;
  for (const auto& e : kTopRightMenuEntries) {
    QWidget* row = menu->row(QString::fromUtf8(e.value));
    ASSERT_NE(row, nullptr) << e.value;
    EXPECT_EQ(row->height(), kTopRightMenuRowHeight);
    names << row->accessibleName();
  }
  EXPECT_EQ(names, (QStringList{"系统设置", "检查更新", "建议反馈", "关于"}));
  settingstest::shoot("settings_menu_light", host.window);
  // Closes the menu without a choice and settles the future, which is checked before the pointer
  // is reused for the dark window.
  menu->finish(std::nullopt);
  EXPECT_EQ(testutil::await(choice), std::nullopt);

  HostWindow dark(Brightness::dark);
  auto darkChoice = openTopRightMenu(dark.button, &menu);
  settingstest::shoot("settings_menu_dark", dark.window);
  menu->finish(std::nullopt);
  testutil::await(darkChoice);
}

TEST(TopRightMenuTest, DismissingOpensNothingAndAChoiceOpensItsDialog) {
  HostWindow host;
  int updates = 0;
  SettingsServices services;
  services.checkUpdate = [&updates](QWidget*) {
    ++updates;
    return QtFuture::makeReadyFuture();
  };

  for (const char* how : {"escape", "outside"}) {
    auto shown = showTopRightMenu(host.button, services);
    auto* menu = host.window.findChild<TopRightMenu*>();
    ASSERT_NE(menu, nullptr) << how;
    if (QString(how) == "escape") {
      QTest::keyClick(menu, Qt::Key_Escape);
    } else {
      // A point on the overlay well away from the panel, which hangs from the button in the title
      // bar.
      QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(100, 300));
    }
    testutil::await(shown);
    // The closed menu may remain a child for a moment, so its disappearance is waited for. The
    // next round looks it up by type and must not find the old one.
    EXPECT_SOON_GONE(host.window.findChild<TopRightMenu*>() == nullptr) << how;
    EXPECT_EQ(host.window.findChild<QWidget*>("about-dialog"), nullptr) << how;
  }
  EXPECT_EQ(updates, 0);

  auto update = showTopRightMenu(host.button, services);
  QTest::mouseClick(host.window.findChild<TopRightMenu*>()->row("update"), Qt::LeftButton);
  testutil::await(update);
  // Objects given to deleteLater() need not be gone after an await, so their deletion is forced
  // here, before the next menu is looked up.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_SOON_EQ(updates, 1) << "检查更新 opens the check-update dialog";

  auto about = showTopRightMenu(host.button, services);
  QTest::mouseClick(testutil::shownChild<TopRightMenu>(&host.window)->row("about"), Qt::LeftButton);
  // The dialog opens only after the menu has closed, so it need not exist right after the click.
  ASSERT_TRUE(testutil::waitUntil([&] { return host.window.findChild<AboutDialog*>() != nullptr; }));
  auto* dialog = host.window.findChild<AboutDialog*>();
  EXPECT_FALSE(about.isFinished()) << "the menu's future waits for the dialog";
  QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
  testutil::await(about);
  EXPECT_TRUE(about.isFinished());
}

// Where no tray shows the program's icon, the tray menu's "退出" is the menu's last
// entry and quits as the tray's does; where a tray shows it, or the services cannot
// quit, the menu has no such entry.
TEST(TopRightMenuTest, OffersTheTraysQuitOnlyWithoutATray) {
  const struct {
    const char* what;
    std::optional<bool> trayShown;  // none: not known
    bool canQuit;
    bool offered;
  } cases[] = {
      {"no tray", false, true, true},
      {"a tray shows the icon", true, true, false},
      {"not known: as with a tray", std::nullopt, true, false},
      {"no tray, but nothing to quit with", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      HostWindow host(b);
      int quits = 0;
      SettingsServices services;
      // For the unknown case the function stays empty, and offersQuit() must cope with that and
      // answer as if a tray were there.
      if (c.trayShown) services.trayShown = [shown = *c.trayShown] { return shown; };
      // Left empty where the services cannot quit; the entry is then missing even without a tray.
      if (c.canQuit) services.quit = [&quits] { ++quits; };
      EXPECT_EQ(offersQuit(services), c.offered);
      auto shown = showTopRightMenu(host.button, services);
      auto* menu = host.window.findChild<TopRightMenu*>();
      ASSERT_NE(menu, nullptr);
      QWidget* quit = menu->row("quit");
      // row() gives null for an entry that the menu does not have.
      ASSERT_EQ(quit != nullptr, c.offered);
      if (!quit) {
        // Without the entry the menu still has to be closed, or the future would not finish.
        QTest::keyClick(menu, Qt::Key_Escape);
        testutil::await(shown);
        EXPECT_EQ(quits, 0);
        continue;
      }
      EXPECT_EQ(quit->accessibleName(), "退出");
      EXPECT_EQ(quit->height(), kTopRightMenuRowHeight);
      EXPECT_GT(quit->y(), menu->row("about")->y()) << "the last entry";
      // The row's corner is mapped to the menu, because the panel's geometry is in the menu's
      // coordinates. It lies inside only if the panel grew with the added row.
      EXPECT_TRUE(menu->panel()->geometry().contains(quit->mapTo(menu, quit->rect().bottomRight())))
          << "the panel holds the added row";
      settingstest::shoot(QStringLiteral("settings_menu_quit_") + settingstest::themeName(b), host.window);
      QTest::mouseClick(quit, Qt::LeftButton);
      testutil::await(shown);
      EXPECT_EQ(quits, 1);
      EXPECT_EQ(host.window.findChild<widgets::ModalOverlay*>(), nullptr) << "no dialog opens";
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST(AboutDialogTest, ShowsTheVersionAndOpensTheWebsite) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    HostWindow host(b);
    QList<QUrl> opened;
    SettingsServices services;
    services.website = QUrl("https://www.example.org/home");
    // Records the address instead of starting a browser.
    services.openUrl = [&opened](const QUrl& url) { opened << url; };
    AboutDialog* dialog = nullptr;
    auto done = showAppAboutDialog(host.button, services, &dialog);
    ASSERT_NE(dialog, nullptr);
    auto* version = dialog->findChild<widgets::ElidedLabel*>("about-version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "0.0.0") << "the version is not known in this test";
    // The link shows only the host name, while the click below must open the full address with its
    // path.
    EXPECT_EQ(dialog->link()->accessibleName(), "www.example.org");
    settingstest::shoot(QStringLiteral("settings_about_") + settingstest::themeName(b), host.window);
    QTest::mouseClick(dialog->link(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://www.example.org/home")}));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    testutil::await(done);
  }
}

}  // namespace
}  // namespace app::settings
