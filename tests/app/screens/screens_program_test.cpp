// The real program (dist/vorlenta with the app) under the test display: the home frame
// appears in the main window, the navigation answers a click, and the close button
// hides the window while the program runs on; the title bar's menu button opens the
// top-right menu, which Escape dismisses and whose "系统设置" opens the settings dialog;
// with the toolkit's pixels scaled by 2 the window fits the screen and its title bar's
// buttons answer;
// at start-up the phrase shortcuts of the database go to the host and old update folders
// are removed; a guest logs in through the title bar's login dialog with keys typed
// through the X server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QTemporaryDir>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/theme/app_theme.h"
#include "fake_api_server.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::windowGeometry;
using testprogram::xdotool;

QString mainWindowId() {
  return xdotool({"search", "--onlyvisible", "--name", "^" + testprogram::kTitle + "$"}).split('\n').value(0);
}

bool near(QRgb c, const QColor& want, int tolerance) {
  return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance &&
         std::abs(qBlue(c) - want.blue()) <= tolerance;
}

// Whether the navigation tile `index` is drawn in the accent colour (selected).
bool tileSelected(const QImage& window, int index) {
  const auto& theme = app::widgets::AppTheme::light();
  const int top = 35 + 8 + index * 63;  // title bar, gap, tiles of about 63 px
  for (int y = top + 8; y < top + 34 && y < window.height(); ++y)
    for (int x = 30; x < 62; ++x)
      if (near(window.pixel(x, y), theme.palette.secondary, 40)) return true;
  return false;
}

QImage grab(const QString& wid) {
  return QGuiApplication::primaryScreen()->grabWindow(wid.toULongLong()).toImage();
}

TEST(ScreensProgram, HomeFrameOnScreenNavigatesAndCloseHides) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));

  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = mainWindowId()).isEmpty(); })) << "no main window";
  // The home frame: title-bar surface at the top, the first tile in the accent colour.
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        const QImage img = grab(wid);
        return img.width() > 100 && near(img.pixel(60, 4), app::widgets::AppTheme::light().palette.surface, 6) &&
               tileSelected(img, 0);
      },
      60000))
      << "the home frame never appeared";
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_home_screen")).isEmpty());

  const QRect g = windowGeometry(wid);
  ASSERT_GT(g.width(), 1000);
  // A click on the third tile ("文档") selects it.
  xdotool({"mousemove", "--sync", QString::number(g.x() + 46), QString::number(g.y() + 35 + 8 + 2 * 63 + 30)});
  xdotool({"click", "1"});
  EXPECT_TRUE(testutil::waitUntil([&] { return tileSelected(grab(wid), 2) && !tileSelected(grab(wid), 0); }));
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_docs_screen")).isEmpty());

  // The close button (right end of the title bar) hides the window; the program runs on.
  xdotool({"mousemove", "--sync", QString::number(g.x() + g.width() - 25), QString::number(g.y() + 15)});
  xdotool({"click", "1"});
  EXPECT_TRUE(testutil::waitUntil([] { return !testprogram::windowVisible(); }));
  testutil::waitUntil([] { return false; }, 500);
  EXPECT_EQ(program.state(), QProcess::Running);
  testprogram::stop(program);
}

TEST(ScreensProgram, MenuButtonOpensTheTopRightMenuAndTheSettingsDialog) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = mainWindowId()).isEmpty(); })) << "no main window";
  const auto& theme = app::widgets::AppTheme::light();
  ASSERT_TRUE(testutil::waitUntil([&] { return tileSelected(grab(wid), 0); })) << "no home frame";
  const QRect g = windowGeometry(wid);

  // The menu button sits 180 px from the right edge (window controls, then the menu).
  const QPoint button(g.width() - 165, 17);
  const QPoint firstRow(g.width() - 130, 35 + 8 + 15);  // "系统设置", below the button
  const QPoint page(60, g.height() / 2);
  auto pixel = [&](QPoint p) { return grab(wid).pixel(p); };
  auto clickAt = [&](QPoint p) {
    xdotool({"mousemove", "--sync", QString::number(g.x() + p.x()), QString::number(g.y() + p.y())});
    xdotool({"click", "1"});
  };
  const QRgb pageBefore = pixel(page);
  ASSERT_FALSE(near(pixel(firstRow), theme.palette.surface, 3)) << "no menu yet";

  clickAt(button);
  ASSERT_TRUE(testutil::waitUntil([&] { return near(pixel(firstRow), theme.palette.surface, 3); }))
      << "the menu did not open under the button";
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_top_right_menu")).isEmpty());
  xdotool({"key", "Escape"});  // through the X server: the menu has the keyboard
  EXPECT_TRUE(testutil::waitUntil([&] { return !near(pixel(firstRow), theme.palette.surface, 3); }))
      << "Escape dismisses the menu";
  EXPECT_EQ(pixel(page), pageBefore) << "and opens nothing";

  clickAt(button);
  ASSERT_TRUE(testutil::waitUntil([&] { return near(pixel(firstRow), theme.palette.surface, 3); }));
  clickAt(firstRow);
  EXPECT_TRUE(testutil::waitUntil([&] { return qGray(pixel(page)) < qGray(pageBefore) - 60; }))
      << "the settings dialog's scrim covers the window";
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_system_settings")).isEmpty());
  testprogram::stop(program);
}

// With the toolkit's pixels scaled by 2 on the 1920 x 1080 test screen, the main window
// (asked for at 1366 x 768 logical pixels) fits the screen's work area, so the title
// bar's menu, minimise and close buttons are on the screen, and each answers a click.
TEST(ScreensProgram, AtScaleTwoTheWindowFitsTheScreenAndItsTitleBarButtonsAnswer) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();  // this test runs unscaled
  ASSERT_LT(work.width(), 2 * 1366) << "the test screen holds the unscaled window";
  QTemporaryDir tmp;
  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), tmp.path() + "/data");
  env.insert("QT_SCALE_FACTOR", "2");
  program.setProcessEnvironment(env);
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = mainWindowId()).isEmpty(); })) << "no main window";
  const auto& theme = app::widgets::AppTheme::light();
  // Screen pixels of a place in the window given in the window's logical pixels.
  QRect g;
  const auto at = [&](int x, int y) { return QPoint(g.x() + 2 * x, g.y() + 2 * y); };
  const auto pixel = [&](QPoint p) { return testprogram::grabScreen().pixel(p); };
  // The home frame, drawn at twice the size: the title bar's surface at its left.
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        g = windowGeometry(wid);
        return g.width() > 100 && near(pixel(at(60, 4)), theme.palette.surface, 6);
      },
      60000))
      << "the home frame never appeared";
  EXPECT_TRUE(work.contains(g)) << "window at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
                                << ", work area " << work.width() << "x" << work.height();
  EXPECT_EQ(g.size(), work.size()) << "the largest size that fits, in screen pixels";
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_scaled_home_screen")).isEmpty());
  const int w = g.width() / 2;  // logical
  auto clickAt = [&](QPoint p) {
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    xdotool({"click", "1"});
  };

  // ≡ opens the top-right menu below it ("系统设置" on the menu's surface); Escape closes it.
  const QPoint firstRow = at(w - 130, 35 + 8 + 15);
  ASSERT_FALSE(near(pixel(firstRow), theme.palette.surface, 3)) << "no menu yet";
  clickAt(at(w - 165, 17));
  EXPECT_TRUE(testutil::waitUntil([&] { return near(pixel(firstRow), theme.palette.surface, 3); }))
      << "the menu did not open under the button";
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_scaled_top_right_menu")).isEmpty());
  xdotool({"key", "Escape"});
  EXPECT_TRUE(testutil::waitUntil([&] { return !near(pixel(firstRow), theme.palette.surface, 3); }));

  // Minimise puts the window away; activated again, it comes back where it was.
  clickAt(at(w - 125, 16));
  EXPECT_TRUE(testutil::waitUntil([] { return !testprogram::windowVisible(); })) << "minimise did not act";
  xdotool({"windowactivate", wid});
  ASSERT_TRUE(testutil::waitUntil([&] { return testprogram::windowVisible() && windowGeometry(wid) == g; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return near(pixel(at(60, 4)), theme.palette.surface, 6); }));

  // Close puts the window away too, and the program runs on.
  const QPoint close = at(w - 25, 15);
  clickAt(close);
  if (!testutil::waitUntil([] { return !testprogram::windowVisible(); })) {
    // Whether the program took the click: the button is drawn red while the pointer is
    // over it, and a darker red while pressed; the window calls it made are logged.
    QByteArray windowLog;
    QFile log(tmp.path() + "/data/vorlenta_debug.log");
    if (log.open(QIODevice::ReadOnly))
      for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains("[window]")) windowLog += line + '\n';
    ADD_FAILURE() << "close did not act: the button is drawn " << QColor(pixel(close)).name().toStdString()
                  << " (hovered " << theme.palette.error.name().toStdString() << "); pointer "
                  << xdotool({"getmouselocation", "--shell"}).replace('\n', ' ').toStdString() << "; active window "
                  << xdotool({"getactivewindow"}).toStdString() << ", main window " << wid.toStdString()
                  << "; window log:\n"
                  << windowLog.toStdString();
    EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_scaled_close_not_acted")).isEmpty());
  }
  EXPECT_EQ(program.state(), QProcess::Running);
  testprogram::stop(program);
}

TEST(ScreensProgram, StartUpRegistersPhraseShortcutsAndRemovesOldUpdateFolders) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  {
    // The guest's database with a phrase on ctrl+alt+7.
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    ASSERT_FALSE(db->isInMemory());
    app::phrase::PhraseDao dao(db);
    app::phrase::NewPhrase phrase;
    phrase.content = QStringLiteral("你好");
    phrase.shortcut = QStringLiteral("ctrl+alt+7");
    auto added = dao.addPhrase(phrase, false);
    ASSERT_TRUE(testutil::waitUntil([&] { return added.isFinished(); }));
    ASSERT_NO_THROW(added.result());
    auto closed = db->close();
    ASSERT_TRUE(testutil::waitUntil([&] { return closed.isFinished(); }));
  }
  for (const char* name : {"0.0.1", "keep-me"}) ASSERT_TRUE(QDir().mkpath(data + "/updates/" + name));

  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), data));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  auto debugLog = [&] {
    QFile f(data + "/vorlenta_debug.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_TRUE(testutil::waitUntil([&] { return debugLog().contains("[HOTKEY] register ctrl+alt+7"); }))
      << debugLog().toStdString();
  EXPECT_TRUE(testutil::waitUntil([&] { return !QFileInfo::exists(data + "/updates/0.0.1"); }));
  EXPECT_TRUE(QFileInfo(data + "/updates/keep-me").isDir());
  EXPECT_EQ(program.state(), QProcess::Running);
  testprogram::stop(program);
}

// A guest logs in the way a user would: the title bar's "登录" opens the login dialog
// with the keyboard in its e-mail field; the typed e-mail, Tab, the password and Enter
// (all through the X server) log in, and the profile dialog that follows asks the
// server for the profile.
TEST(ScreensProgram, GuestLogsInThroughTheLoginDialog) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  server.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret123"));
  QTemporaryDir tmp;
  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), tmp.path() + "/data");
  env.insert("VRLNT_API_BASE_URL", server.baseUrl());
  program.setProcessEnvironment(env);
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = mainWindowId()).isEmpty(); })) << "no main window";
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        const QImage img = grab(wid);
        return img.width() > 100 && tileSelected(img, 0);
      },
      60000));
  testprogram::pauseFor(300);

  // Where the profile button sits in a title bar of the window's width (same fonts).
  const QRect g = windowGeometry(wid);
  app::frame::TitleBar bar(nullptr);
  bar.setLoggedIn(false);
  bar.resize(g.width(), app::frame::TitleBar::kHeight);
  QResizeEvent laidOut(bar.size(), QSize());  // laid out without a window of its own
  QCoreApplication::sendEvent(&bar, &laidOut);
  const QPoint button = bar.profileButton()->geometry().center();
  // The dialog's barrier darkens the page; the click is repeated while the window is
  // still taking the focus.
  const QColor page = app::widgets::AppTheme::light().pageBackground;
  auto dimmed = [&] { return !near(grab(wid).pixel(g.width() / 4, g.height() / 2), page, 12); };
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    xdotool({"mousemove", "--sync", QString::number(g.x() + button.x()), QString::number(g.y() + button.y())});
    testprogram::pauseFor(200);
    xdotool({"click", "1"});
    opened = testutil::waitUntil(dimmed, 8000);
  }
  ASSERT_TRUE(opened) << "the login dialog did not open";
  testprogram::pauseFor(300);
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_login_dialog")).isEmpty());
  testprogram::typeText(QStringLiteral("ada@example.com"));
  testprogram::key(QStringLiteral("Tab"));
  testprogram::typeText(QStringLiteral("secret123"));
  testprogram::key(QStringLiteral("Return"));
  EXPECT_TRUE(testutil::waitUntil([&] { return server.count("POST", "/api/v1/auth/login") == 1; }));
  EXPECT_TRUE(testutil::waitUntil([&] { return server.count("GET", "/api/v1/user/profile") >= 1; }))
      << "the profile dialog never asked for the profile";
  testprogram::pauseFor(500);
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_after_login")).isEmpty());
  EXPECT_EQ(program.state(), QProcess::Running);
  testprogram::stop(program);
}

}  // namespace
