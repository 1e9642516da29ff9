// The real program (dist/vorlenta with the app) on a private X server, ended while a
// dialog of a page is open (a table of cases): by the session (SIGTERM) and by the quit
// request of another process (the line "quit" on the host's local socket). Each run
// must end by itself, without a crash, and the phrase stored before the start is there
// after.
//
// The positions are those of the main window at its default size on a 1920 x 1080
// screen of the test's own X server; every step waits for what the screen shows next.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <functional>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::typeText;
using testutil::await;

const QSize kWindowSize(1366, 768);
// The side navigation's 常用语 and the phrases page's header line (its add button).
const QPoint kPhrasesTile(46, 262);
constexpr int kPhraseHeaderY = 63;

const QColor kAccent(0x3B, 0x6E, 0xE8);
const QString kSeeded = QStringLiteral("启动前存的常用语");

bool accent(const QColor& c) { return testprogram::colourNear(c, kAccent, 24); }
void settle(int ms = 700) { testprogram::pauseFor(ms); }

enum class Quit { terminate, request };

class QuitWalk : public testprogram::ProgramWindow {
 public:
  QuitWalk(const QString& root, const QString& data)
      : ProgramWindow(root, data, QStringLiteral("quit_program_failed"), kWindowSize), root_(root) {}

  // Clicks a side navigation tile until `shown` holds.
  bool openPage(const QPoint& tile, const std::function<bool()>& shown) {
    if (!waitForWindow()) return false;
    settle(1500);
    return testutil::waitUntil([&] {
      clickAt(at(tile));
      return testutil::waitUntil(shown, 5000);
    }, 120000);
  }

  // The phrases page's "＋ 添加常用语": the edit dialog of a new phrase, text typed in.
  bool openAddPhrase() {
    QPoint add;
    const auto addShown = [&] {
      const QImage screen = testprogram::grabScreen();
      for (int x = kWindowSize.width() - 16; x > 92 + 316; --x) {
        if (!accent(screen.pixelColor(at(QPoint(x, kPhraseHeaderY))))) continue;
        add = QPoint(x - 30, kPhraseHeaderY);
        return true;
      }
      return false;
    };
    if (!openPage(kPhrasesTile, addShown)) return false;
    clickAt(at(add));
    if (!dialogOpen()) return false;
    settle(1000);  // the editor takes the focus after its first frame
    typeText(QStringLiteral("typed, never confirmed"));
    return true;
  }
  // Ends the program the given way; answers how it ended ("" when cleanly).
  QString quit(Quit how) {
    if (how == Quit::terminate) {
      testutil::signalProcess(process_, SIGTERM);
    } else {
      QLocalSocket s;
      s.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()) +
                        QStringLiteral("/vorlenta-quit-request-") + QString::number(::getuid()));
      if (!s.waitForConnected(30000)) return QStringLiteral("the quit request found no listener");
      s.write("quit\n");
      s.flush();
      s.waitForBytesWritten(30000);
      s.waitForReadyRead(30000);
    }
    if (!process_.waitForFinished(90000)) return QStringLiteral("the program did not end");
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      return QStringLiteral("ended with status %1, code %2; log: %3")
          .arg(int(process_.exitStatus()))
          .arg(process_.exitCode())
          .arg(nativeLogTail());
    return {};
  }

 private:
  QString nativeLogTail() const {
    QFile f(root_ + "/vorlenta/native_debug.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
  }
  QString root_;

  bool dialogOpen() {
    // A dialog puts its scrim over the window: the side navigation darkens.
    return testutil::waitUntil([&] {
      const QColor c = testprogram::grabScreen().pixelColor(at(QPoint(10, 700)));
      return c.lightness() < 150;
    }, 10000);
  }
};

// True when the phrase written before the start is stored and live.
bool seededPhraseStored(const QString& data) {
  bool found = false;
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  {
    app::phrase::PhraseDao phrases(db);
    for (const auto& p : await(phrases.getAllPhrases()))
      if (p.content == kSeeded && !p.deletedAt) found = true;
  }
  await(db->close());
  return found;
}

void seed(const QString& data) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  {
    app::phrase::PhraseDao dao(db);
    app::phrase::NewPhrase p;
    p.content = kSeeded;
    await(dao.addPhrase(p, false));
  }
  await(db->close());
}

struct Case {
  const char* name;
  bool (QuitWalk::*open)();
};

TEST(QuitProgram, EndsCleanlyWithAPageDialogOpenAndKeepsWhatWasStored) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const Case cases[] = {
      {"add phrase dialog", &QuitWalk::openAddPhrase},
  };
  for (const Case& c : cases) {
    for (const Quit how : {Quit::terminate, Quit::request}) {
      SCOPED_TRACE(std::string(c.name) + (how == Quit::terminate ? ", SIGTERM" : ", quit request"));
      QTemporaryDir tmp;
      const QString data = tmp.path() + "/data";
      ASSERT_TRUE(QDir().mkpath(data));
      seed(data);
      {
        QuitWalk walk(tmp.path(), data);
        const bool opened = (walk.*c.open)();
        EXPECT_TRUE(opened) << "it did not open";
        testutil::saveScreenScreenshot(QStringLiteral("quit_program_open_") + QString::number(int(&c - cases)));
        EXPECT_EQ(walk.quit(how), QString());
      }
      EXPECT_TRUE(seededPhraseStored(data)) << "the stored phrase is gone";
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
