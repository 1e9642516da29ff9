// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic input as a user would. A phrase with the shortcut ctrl+alt+7 is written
// through the phrases data access before the start. On the phrases page ("常用语" in the
// side navigation) a click on its card puts its text on the clipboard; then, with
// another program's text field in front, ctrl+alt+7 types the text there. After the
// program ended, the phrase's use count is 2.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/x11_test_util.h"

namespace {

using testprogram::clickAt;
using testprogram::mainWindow;
using testprogram::windowGeometry;
using testutil::await;

// Fixed layout of the main window and the phrases page (logical pixels).
constexpr int kTitleBar = 35;
constexpr int kSideNav = 92;
constexpr int kNavTile = 63;     // height of a side navigation tile, the first 8 px down
constexpr int kSidebar = 316;    // the phrases sidebar
constexpr int kHeader = 57;      // the page header and its line

const QString kText = QStringLiteral("phrase e2e 你好");

std::optional<app::db::Phrase> storedPhrase(const QString& data, const QString& id) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  std::optional<app::db::Phrase> p;
  {
    app::phrase::PhraseDao dao(db);
    p = await(dao.getPhrase(id));
  }
  await(db->close());
  return p;
}

TEST(PhrasePageProgram, CardClickCopiesAndTheShortcutTypesIntoAnotherProgram) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  ASSERT_TRUE(QDir().mkpath(data));
  QString id;
  {
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    {
      app::phrase::PhraseDao dao(db);
      app::phrase::NewPhrase p;
      p.content = kText;
      p.shortcut = QStringLiteral("ctrl+alt+7");
      id = await(dao.addPhrase(p, false)).id;
    }
    await(db->close());
  }

  // A window manager on the private display: bringing the other program to the front
  // and the paste's return to it go through it, as on a desktop.
  QProcess wm;
  wm.start(QStringLiteral("openbox"), {});
  ASSERT_TRUE(wm.waitForStarted(10000)) << "openbox is needed";
  testprogram::pauseFor(1000);

  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), data));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QString wid;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(wid = mainWindow()).isEmpty(); }, 60000)) << "no main window";
  QRect g;
  ASSERT_TRUE(testutil::waitUntil([&] {
    g = windowGeometry(wid);
    return g.width() > kSideNav + kSidebar + 500 && g.height() > 400;
  }, 20000));
  const QPoint page(g.x() + kSideNav, g.y() + kTitleBar);

  // 常用语, the fourth tile; the page opens on 近期常用 with the one card first.
  const QPoint nav(g.x() + 46, g.y() + kTitleBar + 8 + 3 * kNavTile + 30);
  const QPoint card = page + QPoint(kSidebar + 16 + 40, kHeader + 12 + 30);
  QByteArray clip;
  ASSERT_TRUE(testutil::waitUntil([&] {
    clickAt(nav);
    testprogram::pauseFor(1500);
    clickAt(card);
    return testutil::waitUntil([&] {
      return x11test::run("xclip", {"-selection", "clipboard", "-o"}, &clip) && QString::fromUtf8(clip) == kText;
    }, 3000);
  }, 120000)) << "the card did not copy: " << clip.constData();
  testprogram::pauseFor(300);
  testutil::saveScreenScreenshot(QStringLiteral("program_phrase_page_copied"));

  // Another program's text field in front; the shortcut types the phrase there.
  QProcess target;
  ASSERT_TRUE(x11test::startPasteTarget(target));
  QByteArray typed;
  ASSERT_TRUE(testutil::waitUntil([&] {
    x11test::run("xdotool", {"key", "ctrl+alt+7"});
    return testutil::waitUntil([&] {
      typed += target.readAllStandardOutput();
      return typed.contains(kText.toUtf8());
    }, 5000);
  }, 30000)) << typed.constData();
  testutil::saveScreenScreenshot(QStringLiteral("program_phrase_shortcut_pasted"));
  target.kill();
  target.waitForFinished(3000);
  testprogram::pauseFor(1000);  // the use count follows the paste
  testprogram::stop(program);
  wm.terminate();
  wm.waitForFinished(3000);

  const auto stored = storedPhrase(data, id);
  ASSERT_TRUE(stored);
  // One copy from the card, one paste: the shortcut may have been pressed once more
  // while the target was still coming up, never less.
  EXPECT_GE(stored->useCount, 2);
  EXPECT_TRUE(stored->lastUsedAt.has_value());
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
