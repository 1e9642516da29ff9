// The real program (dist/vorlenta with the app) on a private X server, ended while a
// dialog, a menu or an editor of a page is open (a table of cases): by the session
// (SIGTERM) and by the quit request of another process (the line "quit" on the host's
// local socket). Each run must end by itself with the program's own exit code and no
// crash trace; the phrase, document and task stored before the start are there after,
// as they were; text typed into an editor that saves as it goes is stored whole, and
// text typed into a dialog nobody confirmed is stored nowhere, not even in part.
//
// The positions are those of the main window at its default size on a 1920 x 1080
// screen of the test's own X server; every step waits for what the screen shows next:
// the window has the keys, the page is drawn, a menu or a dialog is over it, the caret
// blinks in the field that is typed into.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <unistd.h>

#include <functional>
#include <optional>

#include "app/core/database/database_key.h"
#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/docs/data/doc_store.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "host/pin/pin_list.h"
#include "fake_api_server.h"
#include "support/alarm_program.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::countPixels;
using testprogram::typeText;
using testutil::await;

const QSize kWindowSize(1366, 768);

// The side navigation's tiles.
const QPoint kHomeTile(46, 73);
const QPoint kRemindersTile(46, 137);
const QPoint kDocsTile(46, 199);
const QPoint kPhrasesTile(46, 262);
const QPoint kScreenshotTile(46, 325);

// The title bar: "登录" and the ≡ menu with its items.
const QPoint kLoginButton(1140, 17);
const QPoint kMainMenuButton(1201, 17);
// The menu's top, above the board's cards: the page draws nothing there but its
// background. Lower down the menu covers the quick-function card, whose icons come in
// late and would pass for the menu.
const QRect kMainMenuTop(1190, 40, 90, 44);
const QPoint kSettingsItem(1236, 57);
const QPoint kCheckUpdateItem(1236, 87);
const QPoint kFeedbackItem(1236, 117);
const QPoint kAboutItem(1236, 146);

// Pages with one stored row each: the first row of the list, the sidebar's category
// "+" (documents, phrases) and the second category's "…" (reminders).
constexpr int kPhraseHeaderY = 63;
const QRect kPhraseCard(424, 104, 224, 112);
const QPoint kPhraseGroupsButton(1250, 63);
const QPoint kCategoryPlus(375, 187);
const QRect kListFirstRow(420, 200, 540, 50);
const QPoint kExpertButton(955, 135);
const QRect kTaskEditorTitle(580, 52, 508, 32);
const QRect kCompactDetail(1022, 392, 330, 320);
const QPoint kCategoryMenuButton(376, 245);
const QPoint kRemindersBin(165, 647);
const QRect kDocDetailTitle(1024, 50, 200, 30);
const QRect kDocBody(1026, 134, 322, 580);
const QRect kScreenshotShortcut(1254, 203, 64, 28);
// The home board's 文档 card.
const QPoint kDocsCard(567, 250);

const QColor kAccent(0x3B, 0x6E, 0xE8);
const QString kSeededPhrase = QStringLiteral("启动前存的常用语");
const QString kSeededDocTitle = QStringLiteral("启动前存的文档");
const QString kSeededDocText = QStringLiteral("文档里存好的正文");
const QString kSeededTaskTitle = QStringLiteral("启动前存的任务");
const QString kSeededTaskText = QStringLiteral("任务里存好的详情");
// What the walks type: its first letters tell a part of it stored anywhere.
const QString kTyped = QStringLiteral("qzxv typed before the quit");
const QString kAccountEmail = QStringLiteral("ada@example.com");
const QString kAccountPassword = QStringLiteral("secret123");

bool accent(const QColor& c) { return testprogram::colourNear(c, kAccent, 24); }
bool dark(const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }
QString delta(const QString& text) {
  return QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text);
}

// The pins the program lists in its data below `root`.
std::vector<host::pin::PinEntry> pins(const QString& root) {
  QFile f(root + "/vorlenta/pins.json");
  return host::pin::parsePinList(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

enum class Quit { terminate, request };

class QuitWalk : public testprogram::ProgramWindow {
 public:
  QuitWalk(const QString& root, const QString& data)
      : ProgramWindow(root, data, QStringLiteral("quit_program_failed"), kWindowSize), root_(root) {}

  // ---- the rows' walks: each opens one thing as a user would ------------------------

  // The title bar's ≡ menu, and the dialogs of its items.
  // Once the board below the menu is drawn: the menu is told from the page by what it
  // changes there.
  bool openMainMenu() { return board() && clickForMenu(kMainMenuButton, kMainMenuTop); }
  bool openSettings() { return openMainMenu() && clickItemForDialog(kSettingsItem); }
  bool openAbout() { return openMainMenu() && clickItemForDialog(kAboutItem); }
  bool openCheckUpdate() { return openMainMenu() && clickItemForDialog(kCheckUpdateItem); }
  bool openFeedback() {
    return openMainMenu() && clickItemForDialog(kFeedbackItem) && typeInto(QRect(496, 288, 374, 142));
  }
  bool openLogin() { return home() && clickForDialog(kLoginButton) && typeInto(QRect(509, 337, 348, 34)); }
  // Logged in through the log-in dialog (with the account server the run was given):
  // the profile dialog that follows.
  bool openProfile() {
    if (!server_ || !home() || !clickForDialog(kLoginButton) || !caretIn(at(QRect(509, 337, 348, 34)), 15000))
      return false;
    typeText(kAccountEmail);
    testprogram::key(QStringLiteral("Tab"));
    typeText(kAccountPassword);
    testprogram::key(QStringLiteral("Return"));
    return testutil::waitUntil([&] { return server_->count("GET", "/api/v1/user/profile") >= 1; }) &&
           testutil::waitUntil([&] { return navigationDimmed(); });
  }

  // The home board: a card's context menu, and its card editor.
  bool openCardMenu() {
    return board() &&
           clickForMenu(kDocsCard, QRect(kDocsCard + QPoint(4, 4), QSize(150, 90)), 3);
  }
  bool openCardEditor() { return openCardMenu() && clickItemForDialog(kDocsCard + QPoint(36, 52)); }

  // The phrases page: the add and edit dialogs with text typed, a phrase's context
  // menu, the groups dialog and a new category.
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
    return openPage(kPhrasesTile, addShown) && clickForDialog(add) && typeInto(QRect(446, 318, 474, 170));
  }
  bool openPhraseMenu() {
    return phrases() &&
           clickForMenu(kPhraseCard.center(), QRect(kPhraseCard.center() + QPoint(4, 10), QSize(170, 230)), 3);
  }
  bool openEditPhrase() {
    if (!openPhraseMenu() || !clickItemForDialog(kPhraseCard.center() + QPoint(28, 191))) return false;
    return typeInto(QRect(446, 318, 474, 170), QPoint(682, 450), QStringLiteral("ctrl+End"));
  }
  bool openPhraseGroups() {
    return phrases() && clickForDialog(kPhraseGroupsButton) && typeInto(QRect(601, 243, 168, 30), QPoint(685, 258));
  }
  bool openPhraseCategory() { return phrases() && clickForDialog(kCategoryPlus) && typeInto(QRect(520, 405, 326, 27)); }

  // The documents page: its editor with text typed, a row's context menu, a new category.
  bool openDocEditor() {
    if (!docs()) return false;
    clickAt(at(kListFirstRow.center()));
    if (!waitForText(kDocDetailTitle) || !waitForText(kDocBody)) return false;
    return typeInto(kDocBody, kDocBody.bottomLeft() + QPoint(150, -60), QStringLiteral("ctrl+End"));
  }
  bool openDocMenu() {
    const QPoint row = kListFirstRow.center();
    return docs() && clickForMenu(row, QRect(row + QPoint(4, 10), QSize(170, 230)), 3);
  }
  bool openDocCategory() { return docs() && clickForDialog(kCategoryPlus) && typeInto(QRect(520, 405, 326, 27)); }

  // The reminders page: the full editor of a new task and of the stored one, the
  // compact editor of the stored one, a category's edit dialog, the recycle bin.
  bool openNewTaskEditor() {
    return reminders() && clickForChange(kExpertButton, kTaskEditorTitle) &&
           typeInto(kTaskEditorTitle, kTaskEditorTitle.center());
  }
  bool openTaskEditor() {
    const QPoint row = kListFirstRow.center();
    if (!reminders() || !clickForMenu(row, QRect(row + QPoint(4, 10), QSize(170, 265)), 3)) return false;
    return clickForChange(row + QPoint(28, 220), kTaskEditorTitle) &&
           typeInto(kTaskEditorTitle, kTaskEditorTitle.center());
  }
  bool openCompactEditor() {
    if (!reminders()) return false;
    clickAt(at(kListFirstRow.center()));
    if (!waitForText(kCompactDetail)) return false;
    return typeInto(kCompactDetail, kCompactDetail.bottomLeft() + QPoint(150, -60), QStringLiteral("ctrl+End"));
  }
  bool openCategoryEditor() {
    if (!reminders() || !clickForMenu(kCategoryMenuButton, QRect(102, 268, 178, 188))) return false;
    return clickForDialog(QPoint(128, 288)) && typeInto(QRect(520, 405, 326, 27));
  }
  bool openRemindersBin() { return reminders() && clickForChange(kRemindersBin, QRect(420, 40, 300, 44)); }

  // The screenshot page's dialog that waits for a new shortcut, and a capture started
  // by the shortcut (a window of its own over the screen).
  bool openShortcutRecorder() {
    return openPage(kScreenshotTile, [&] { return countPixels(at(kScreenshotShortcut), accent) > 200; }) &&
           clickForDialog(kScreenshotShortcut.center());
  }
  bool openCapture() {
    if (!home()) return false;
    // The hotkey is registered a little after the window shows: pressed until the
    // capture covers the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return testutil::waitUntil([&] {
      testprogram::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+1")});
      return testutil::waitUntil([&] { return !windowAt(screen).isEmpty(); }, 3000);
    }, 60000);
  }
  // A part of the screen captured and pinned: the pin's window shows and the pin list
  // holds it.
  bool openPin() {
    const QImage screen = testprogram::grabScreen();
    if (!openCapture()) return false;
    // The capture takes the mouse once it is drawn (the screen dimmed).
    if (!testutil::waitUntil([&] { return testprogram::grabScreen() != screen; })) return false;
    const QRect want(300, 300, 300, 200);
    testprogram::dragAcross(want);
    const app::screenshot::ToolbarPlacement bar =
        app::screenshot::toolbarRect(QSizeF(screen.size()), QRectF(want));
    QPoint pin;
    for (const auto& item : app::screenshot::ToolRow::layoutItems(false))
      if (item.label == QString::fromUtf8("贴图")) pin = bar.rect.topLeft().toPoint() + item.box.center();
    return !pin.isNull() && testutil::waitUntil([&] {
      clickAt(pin);
      return testutil::waitUntil([&] { return !pins(root_).empty(); }, 3000);
    }, 60000);
  }

  // What a walk that did not open met first.
  QString why() const { return why_; }

  // ---- the quit -------------------------------------------------------------------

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
    const QString log = nativeLog();
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0 ||
        log.contains(QLatin1String("*** fatal signal")))
      return QStringLiteral("ended with status %1, code %2; log: %3")
          .arg(int(process_.exitStatus()))
          .arg(process_.exitCode())
          .arg(log.right(3000));
    return {};
  }

 private:
  QString nativeLog() const {
    QFile f(root_ + "/vorlenta/native_debug.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // A visible window of the program with exactly this geometry; empty if none.
  QString windowAt(const QRect& want) const {
    for (const QString& wid : testprogram::programWindows(pid()))
      if (testprogram::windowGeometry(wid) == want) return wid;
    return {};
  }
  // The main window at its size, with the keys. The test's X server has no window
  // manager: the walk gives the window the keys as one would on a click into it.
  bool windowReady() {
    if (!windowShown_) windowShown_ = waitForWindow();
    if (!windowShown_) return failed("no main window at its default size");
    return testutil::waitUntil([&] {
      if (testprogram::xdotool({QStringLiteral("getwindowfocus")}) == wid_) return true;
      testprogram::xdotool({QStringLiteral("windowfocus"), wid_});
      return false;
    }) || failed("the main window never had the keys");
  }
  // Clicks a side navigation tile until the tile is the selected one (its label in the
  // accent colour, the home tile's not: a tile under the pointer takes the accent too)
  // and `shown` holds: the same area of another page can show text too.
  bool openPage(const QPoint& tile, const std::function<bool()>& shown) {
    if (!windowReady()) return false;
    const auto accented = [&](const QPoint& t) { return countPixels(at(QRect(20, t.y() + 5, 52, 18)), accent) > 20; };
    const auto selected = [&] { return accented(tile) && (tile == kHomeTile || !accented(kHomeTile)); };
    const QPoint away = at(QPoint(700, 12));  // the middle of the title bar
    return testutil::waitUntil([&] {
      clickAt(at(tile));
      testprogram::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(away.x()),
                            QString::number(away.y())});
      return testutil::waitUntil([&] { return selected() && shown(); }, 3000);
    }, 120000) || failed("the page did not show");
  }
  // The pages, each drawn with its stored row.
  bool home() {
    return openPage(kHomeTile, [] { return true; });
  }
  // The home page with its cards drawn.
  bool board() { return home() && waitForText(QRect(440, 140, 260, 24)); }
  bool phrases() {
    return openPage(kPhrasesTile, [&] { return countPixels(at(kPhraseCard.adjusted(8, 8, -8, -80)), dark) > 20; });
  }
  bool docs() {
    return openPage(kDocsTile, [&] { return countPixels(at(kListFirstRow.adjusted(30, 8, -300, -28)), dark) > 20; });
  }
  bool reminders() {
    return openPage(kRemindersTile,
                    [&] { return countPixels(at(kListFirstRow.adjusted(28, 4, -300, -28)), dark) > 20; });
  }
  // True once the area shows some text.
  bool waitForText(const QRect& area) {
    return testutil::waitUntil([&] { return countPixels(at(area), dark) > 20; });
  }

  // A click that opens a menu, drawn in `menu`: what the area shows changes.
  bool clickForMenu(const QPoint& p, const QRect& menu, int button = 1) { return clickForChange(p, menu, button); }
  // A click that changes what `area` shows, judged on what the area shows once it has
  // come to rest. The picture it is compared with is the page at rest: a page still
  // drawing its rows changes the area too, and would pass for what the click opened.
  // The click is repeated while the area at rest is still the page: a click the program
  // took before it was ready opens nothing, and a click sent again while the first was
  // still on its way closes what the first one opened.
  bool clickForChange(const QPoint& p, const QRect& area, int button = 1) {
    if (!holdsStill(at(area))) return failed("the page never came to rest");
    const QImage before = testprogram::grabScreen().copy(at(area));
    const auto changed = [&] {
      const QImage now = testprogram::grabScreen().copy(at(area));
      int n = 0;
      for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) n += now.pixel(x, y) != before.pixel(x, y);
      return n > area.width() * area.height() / 20;
    };
    return testutil::waitUntil([&] {
      clickAt(at(p), button);
      return testutil::waitUntil(changed, 3000) && holdsStill(at(area)) && changed();
    }, 60000) || failed("the click opened nothing that came to rest");
  }
  // True once `area` has shown the same picture for a quarter of a second: a menu that
  // is laid out, placed and drawn, ready for a click on one of its items.
  static bool holdsStill(const QRect& area) {
    QImage last = testprogram::grabScreen().copy(area);
    QElapsedTimer still;
    still.start();
    return testutil::waitUntil([&] {
      const QImage now = testprogram::grabScreen().copy(area);
      if (now != last) {
        last = now;
        still.restart();
      }
      return still.elapsed() >= 250;
    }, 15000);
  }
  // A click that opens a dialog: its scrim darkens the side navigation (one dialog's
  // scrim more than another's).
  int navigation() const { return testprogram::grabScreen().pixelColor(at(QPoint(10, 700))).lightness(); }
  bool navigationDimmed() const { return navigation() < undimmed_ - 20; }
  // An item of a menu that has come to rest (clickForMenu) takes the first click: the
  // menu closes and the dialog comes, however long a crowded machine makes that take.
  // A second click there would land on the page below or on the dialog's scrim.
  bool clickItemForDialog(const QPoint& p) {
    undimmed_ = navigation();
    clickAt(at(p));
    return testutil::waitUntil([&] { return navigationDimmed(); }, 60000) || failed("no dialog opened");
  }
  // Repeated while no scrim comes, as clickForChange does: a click the program took
  // before it was ready opens nothing.
  bool clickForDialog(const QPoint& p) {
    undimmed_ = navigation();
    return testutil::waitUntil([&] {
      clickAt(at(p));
      return testutil::waitUntil([&] { return navigationDimmed(); }, 5000);
    }, 30000) || failed("no dialog opened");
  }
  // Types once the caret blinks in `field` (the field has the keys): after clicks at
  // `click` until it does, when given, and after the key `first`, when given.
  bool typeInto(const QRect& field, const std::optional<QPoint>& click = {}, const QString& first = {}) {
    const bool keys = click ? testutil::waitUntil([&] {
      clickAt(at(*click));
      return caretIn(at(field), 3000);
    }, 30000) : caretIn(at(field), 15000);
    if (!keys) return failed("no caret in the field");
    if (!first.isEmpty()) testprogram::key(first);
    typeText(kTyped);
    return true;
  }
  // True once two reads of the area differ only in a thin upright line: the caret.
  static bool caretIn(const QRect& area, int timeoutMs) {
    QImage before = testprogram::grabScreen().copy(area);
    return testutil::waitUntil([&] {
      const QImage now = testprogram::grabScreen().copy(area);
      QRect diff;
      for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
          if (now.pixel(x, y) != before.pixel(x, y)) diff |= QRect(x, y, 1, 1);
      before = now;
      return !diff.isEmpty() && diff.width() <= 3 && diff.height() >= 8;
    }, timeoutMs);
  }

  bool failed(const char* why) {
    why_ = QString::fromUtf8(why);
    testutil::saveScreenScreenshot(QStringLiteral("quit_program_stuck"));  // the screen where the walk stopped
    return false;
  }

  QString root_;
  QString why_;
  bool windowShown_ = false;
  int undimmed_ = 0;

 public:
  // The account server of a run that logs in.
  fakeapi::FakeApiServer* server_ = nullptr;
};

// ---- what is stored ----------------------------------------------------------------

void seed(const QString& data) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  {
    app::phrase::PhraseDao phrases(db);
    app::phrase::NewPhrase p;
    p.content = kSeededPhrase;
    await(phrases.addPhrase(p, false));
    app::alarm::AlarmDao tasks(db);
    const app::db::Task t =
        await(tasks.addTask({.categoryId = QStringLiteral("sys_default"), .title = kSeededTaskTitle}));
    await(tasks.saveDetail(t.id, delta(kSeededTaskText), QStringLiteral("[]")));
    db->runSync([&](app::db::Executor& x) {
      const int64_t now = QDateTime::currentSecsSinceEpoch();
      app::db::Document d;
      d.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      d.title = kSeededDocTitle;
      d.categoryId = QString::fromLatin1(app::docs::kDefaultDocCategoryId);
      d.createdAt = d.updatedAt = now;
      x.insertRow(d);
      app::db::DocumentDetail detail;
      detail.docId = d.id;
      detail.detail = delta(kSeededDocText);
      detail.attachments = QStringLiteral("[]");
      detail.updatedAt = now;
      x.insertRow(detail);
    });
  }
  await(db->close());
}

// The stored texts a quit may touch: live phrases, documents (title, body), tasks
// (title, detail) and the names of the reminders' and the documents' categories.
struct Stored {
  QStringList phrases;
  QStringList docs;  // "title\nbody"
  QStringList tasks;  // "title\ndetail"
  QStringList names;
  QStringList all() const { return phrases + docs + tasks + names; }
};

// `scope`: the database's folder, `key` its key (an account's).
Stored stored(const QString& scope, const std::optional<app::db::DatabaseKey>& key) {
  Stored s;
  auto db = app::db::openAppDatabaseSync(scope, key);
  {
    app::phrase::PhraseDao phrases(db);
    for (const auto& p : await(phrases.getAllPhrases()))
      if (!p.deletedAt) s.phrases << p.content;
    app::alarm::AlarmDao tasks(db);
    for (const app::db::Task& t : testprogram::liveTasks(tasks))
      s.tasks << t.title + "\n" + await(tasks.getDetail(t.id)).value_or(QString());
    for (const auto& c : await(tasks.getCategories())) s.names << c.name;
    auto docs = std::make_shared<app::docs::DocumentDao>(db);
    await(docs->run([&](app::docs::DocStore& store) {
      for (const auto& d : store.liveDocuments()) {
        const auto detail = store.getDetail(d.id);
        s.docs << d.title + "\n" + (detail ? detail->detail : QString());
      }
      for (const auto& c : store.categories()) s.names << c.name;
    }));
    docs.reset();
  }
  await(db->close());
  return s;
}

bool anyContains(const QStringList& texts, const QString& a, const QString& b = {}) {
  for (const QString& t : texts)
    if (t.contains(a) && t.contains(b)) return true;
  return false;
}

// Where text typed before the quit must be afterwards.
enum class Typed {
  nowhere,    // a dialog nobody confirmed: stored in no row
  docBody,    // the documents editor: in the stored document's body
  taskDetail, // the compact editor: in the stored task's detail
  whole,      // an editor that saves when asked: in full or not at all
  pinned,     // nothing typed; the pin made before the quit is listed after it
};

struct Case {
  const char* name;
  bool (QuitWalk::*open)();
  Typed typed;
  bool logsIn = false;  // the run has an account server
};

TEST(QuitProgram, EndsCleanlyWithAPageDialogOpenAndKeepsWhatWasStored) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const Case cases[] = {
      {"the main menu", &QuitWalk::openMainMenu, Typed::nowhere},
      {"system settings", &QuitWalk::openSettings, Typed::nowhere},
      {"about", &QuitWalk::openAbout, Typed::nowhere},
      {"check for updates", &QuitWalk::openCheckUpdate, Typed::nowhere},
      {"feedback, text typed", &QuitWalk::openFeedback, Typed::nowhere},
      {"log-in, e-mail typed", &QuitWalk::openLogin, Typed::nowhere},
      {"the profile, logged in", &QuitWalk::openProfile, Typed::nowhere, true},
      {"a home card's menu", &QuitWalk::openCardMenu, Typed::nowhere},
      {"the home card editor", &QuitWalk::openCardEditor, Typed::nowhere},
      {"add phrase, text typed", &QuitWalk::openAddPhrase, Typed::nowhere},
      {"a phrase's context menu", &QuitWalk::openPhraseMenu, Typed::nowhere},
      {"edit phrase, text typed", &QuitWalk::openEditPhrase, Typed::nowhere},
      {"phrase groups, name typed", &QuitWalk::openPhraseGroups, Typed::nowhere},
      {"new phrase category, name typed", &QuitWalk::openPhraseCategory, Typed::nowhere},
      {"documents editor, text typed", &QuitWalk::openDocEditor, Typed::docBody},
      {"a document's context menu", &QuitWalk::openDocMenu, Typed::nowhere},
      {"new document category, name typed", &QuitWalk::openDocCategory, Typed::nowhere},
      {"full editor of a new task, title typed", &QuitWalk::openNewTaskEditor, Typed::whole},
      {"full editor of the stored task, title typed", &QuitWalk::openTaskEditor, Typed::whole},
      {"compact task editor, detail typed", &QuitWalk::openCompactEditor, Typed::taskDetail},
      {"reminder category editor, name typed", &QuitWalk::openCategoryEditor, Typed::nowhere},
      {"the reminders' recycle bin", &QuitWalk::openRemindersBin, Typed::nowhere},
      {"the screenshot shortcut recorder", &QuitWalk::openShortcutRecorder, Typed::nowhere},
      {"a screen capture", &QuitWalk::openCapture, Typed::nowhere},
      {"a pinned capture", &QuitWalk::openPin, Typed::pinned},
  };
  const QString only = qEnvironmentVariable("QUIT_PROGRAM_ROWS");  // a part of the table, while working on it
  for (const Case& c : cases) {
    if (!only.isEmpty() && !QString::fromUtf8(c.name).contains(only)) continue;
    for (const Quit how : {Quit::terminate, Quit::request}) {
      SCOPED_TRACE(std::string(c.name) + (how == Quit::terminate ? ", SIGTERM" : ", quit request"));
      QTemporaryDir tmp;
      const QString data = tmp.path() + "/data";
      ASSERT_TRUE(QDir().mkpath(data));
      seed(data);
      std::optional<fakeapi::FakeApiServer> server;
      fakeapi::User account;
      if (c.logsIn) {
        server.emplace();
        ASSERT_TRUE(server->listen());
        account = server->addUser(kAccountEmail, kAccountPassword);
        qputenv("VRLNT_API_BASE_URL", server->baseUrl().toUtf8());
      }
      {
        QuitWalk walk(tmp.path(), data);
        qunsetenv("VRLNT_API_BASE_URL");
        walk.server_ = server ? &*server : nullptr;
        const bool opened = (walk.*c.open)();
        EXPECT_TRUE(opened) << "it did not open: " << walk.why().toStdString();
        testutil::saveScreenScreenshot(QStringLiteral("quit_program_open_") + QString::number(int(&c - cases)));
        EXPECT_EQ(walk.quit(how), QString());
      }
      // A log-in takes the guest's rows into the account's database.
      const Stored s = c.logsIn ? stored(data + "/accounts/" + account.uuid,
                                         app::db::DatabaseKey::fromBytes(QByteArray::fromHex(account.dbKey.toLatin1())))
                                : stored(data + "/guest", std::nullopt);
      EXPECT_TRUE(s.phrases.contains(kSeededPhrase)) << "the stored phrase changed or is gone";
      EXPECT_TRUE(anyContains(s.docs, kSeededDocTitle + "\n", kSeededDocText))
          << "the stored document changed or is gone";
      EXPECT_TRUE(anyContains(s.tasks, kSeededTaskTitle, kSeededTaskText)) << "the stored task changed or is gone";
      // Nothing holds a part of the typed text without the whole of it.
      for (const QString& t : s.all())
        EXPECT_TRUE(!t.contains(kTyped.left(4)) || t.contains(kTyped)) << "half-written: " << t.toStdString();
      switch (c.typed) {
        case Typed::nowhere:
          EXPECT_FALSE(anyContains(s.all(), kTyped.left(4))) << "the unconfirmed text was stored";
          break;
        case Typed::docBody:
          EXPECT_TRUE(anyContains(s.docs, kSeededDocText, kTyped)) << "the typed text is not in the body";
          break;
        case Typed::taskDetail:
          EXPECT_TRUE(anyContains(s.tasks, kSeededTaskText, kTyped)) << "the typed text is not in the detail";
          break;
        case Typed::whole:
          break;
        case Typed::pinned:
          EXPECT_EQ(pins(tmp.path()).size(), 1u) << "the pin is no longer listed";
          break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
