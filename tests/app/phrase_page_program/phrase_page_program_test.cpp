// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic input as a user would:
// - a phrase with the shortcut ctrl+alt+7 is written through the phrases data access
//   before the start; on the phrases page ("常用语" in the side navigation) a click on
//   its card puts its text on the clipboard; then, with another program's text field in
//   front, ctrl+alt+7 types the text there; afterwards its use count is 2;
// - a phrase added on the page with "＋ 添加常用语" (its text typed into the dialog's
//   editor, ctrl+alt+8 pressed in its shortcut field, "确定") is typed into the other
//   program by ctrl+alt+8, and its use count rises.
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
const QColor kAccent(0x3B, 0x6E, 0xE8);

bool accentAt(const QImage& screen, const QPoint& p) {
  return screen.rect().contains(p) && testprogram::colourNear(screen.pixelColor(p), kAccent, 16);
}

// The program with a window manager on the private display (bringing the other program
// to the front and the paste's return to it go through it, as on a desktop), its main
// window and the phrases page's top-left.
struct Walk {
  QProcess wm;
  QProcess program;
  QRect window;
  QPoint page;

  bool start(const QString& root, const QString& data) {
    wm.start(QStringLiteral("openbox"), {});
    if (!wm.waitForStarted(10000)) return false;
    testprogram::pauseFor(1000);
    program.setProcessEnvironment(testprogram::environment(root, data));
    program.start(testprogram::hostExe(), {});
    if (!program.waitForStarted(10000)) return false;
    QString wid;
    if (!testutil::waitUntil([&] { return !(wid = mainWindow()).isEmpty(); }, 60000)) return false;
    if (!testutil::waitUntil([&] {
          window = windowGeometry(wid);
          return window.width() > kSideNav + kSidebar + 500 && window.height() > 400;
        }, 20000))
      return false;
    page = QPoint(window.x() + kSideNav, window.y() + kTitleBar);
    return true;
  }
  // 常用语, the fourth tile of the side navigation.
  void openPhrases() {
    clickAt(QPoint(window.x() + 46, window.y() + kTitleBar + 8 + 3 * kNavTile + 30));
    testprogram::pauseFor(1500);
  }
  void end() {
    testprogram::stop(program);
    wm.terminate();
    wm.waitForFinished(3000);
  }
};

// Presses `combination` until the target has printed `text` (the first press may come
// while the target is still being brought to the front).
bool typedByShortcut(QProcess& target, const QString& combination, const QString& text, QByteArray& typed) {
  return testutil::waitUntil([&] {
    x11test::run("xdotool", {"key", combination});
    return testutil::waitUntil([&] {
      typed += target.readAllStandardOutput();
      return typed.contains(text.toUtf8());
    }, 5000);
  }, 30000);
}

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

  Walk walk;
  ASSERT_TRUE(walk.start(tmp.path(), data)) << "the program did not come up";
  const QPoint page = walk.page;

  // 常用语, the fourth tile; the page opens on 近期常用 with the one card first.
  const QPoint card = page + QPoint(kSidebar + 16 + 40, kHeader + 12 + 30);
  QByteArray clip;
  ASSERT_TRUE(testutil::waitUntil([&] {
    walk.openPhrases();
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
  ASSERT_TRUE(typedByShortcut(target, QStringLiteral("ctrl+alt+7"), kText, typed)) << typed.constData();
  testutil::saveScreenScreenshot(QStringLiteral("program_phrase_shortcut_pasted"));
  target.kill();
  target.waitForFinished(3000);
  testprogram::pauseFor(1000);  // the use count follows the paste
  walk.end();

  const auto stored = storedPhrase(data, id);
  ASSERT_TRUE(stored);
  // One copy from the card, one paste: the shortcut may have been pressed once more
  // while the target was still coming up, never less.
  EXPECT_GE(stored->useCount, 2);
  EXPECT_TRUE(stored->lastUsedAt.has_value());
}

TEST(PhrasePageProgram, PhraseAddedInTheDialogIsTypedByItsShortcut) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  Walk walk;
  ASSERT_TRUE(walk.start(tmp.path(), data)) << "the program did not come up";
  // The edit dialog (520 × 350) opens centred over the window; "确定" is its filled
  // button at the bottom right, the shortcut field the first control under the title.
  const QPoint card = walk.window.center() - QPoint(260, 175);
  const QPoint ok = card + QPoint(520 - 20 - 38, 350 - 18 - 20);
  const QPoint okFill = ok + QPoint(-30, 12);  // beside the label, on the button's fill
  const QPoint shortcutField = card + QPoint(60, 74);
  QPoint add;
  ASSERT_TRUE(testutil::waitUntil([&] {
    walk.openPhrases();
    // "＋ 添加常用语", the filled accent button of the header, found from the right.
    const QImage screen = testprogram::grabScreen();
    const int y = walk.page.y() + 28;
    for (int x = walk.window.right() - 16; x > walk.page.x() + kSidebar; --x) {
      if (!accentAt(screen, QPoint(x, y))) continue;
      add = QPoint(x - 30, y);
      break;
    }
    if (add.isNull()) return false;
    clickAt(add);
    const bool open = testutil::waitUntil([&] { return accentAt(testprogram::grabScreen(), okFill); }, 5000);
    if (!open) testutil::saveScreenScreenshot(QStringLiteral("program_phrase_dialog_not_open"));
    return open;
  }, 60000)) << "the edit dialog did not open; add at " << add.x() << "," << add.y() << " ok at " << ok.x() << ","
              << ok.y();
  testprogram::pauseFor(1000);  // the editor takes the focus after its first frame
  const QString text = QStringLiteral("added in the dialog");
  testprogram::typeText(text);
  clickAt(shortcutField);
  testprogram::pauseFor(500);
  testprogram::key(QStringLiteral("ctrl+alt+8"));
  testprogram::pauseFor(500);
  testutil::saveScreenScreenshot(QStringLiteral("program_phrase_dialog_filled"));
  clickAt(ok);
  ASSERT_TRUE(testutil::waitUntil([&] { return !accentAt(testprogram::grabScreen(), okFill); }))
      << "the dialog stayed open";
  testprogram::pauseFor(1000);
  testutil::saveScreenScreenshot(QStringLiteral("program_phrase_dialog_added"));

  QProcess target;
  ASSERT_TRUE(x11test::startPasteTarget(target));
  QByteArray typed;
  ASSERT_TRUE(typedByShortcut(target, QStringLiteral("ctrl+alt+8"), text, typed)) << typed.constData();
  target.kill();
  target.waitForFinished(3000);
  testprogram::pauseFor(1000);
  walk.end();

  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  std::optional<app::db::Phrase> added;
  {
    app::phrase::PhraseDao dao(db);
    for (const app::db::Phrase& p : await(dao.getAllPhrases()))
      if (p.content == text) added = p;
  }
  await(db->close());
  ASSERT_TRUE(added) << "the phrase was not stored";
  EXPECT_EQ(added->shortcut, QStringLiteral("ctrl+alt+8"));
  EXPECT_GE(added->useCount, 1);
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
