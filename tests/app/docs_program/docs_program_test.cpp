// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic mouse and keyboard input as a user would, on the documents page:
//   1. quick add "Weekly plan", type a body into the detail editor, quit; the database
//      holds the title and the body;
//   2. a document whose stored body is not JSON is added while the program is down;
//      after a restart it is the newest row: its title is edited in the detail editor,
//      the body stays byte for byte; search finds "Weekly plan" by its body, and an
//      unknown word finds nothing;
//   3. text typed into a body and the session's end (SIGTERM) about 100 ms after the
//      last keystroke, long before the editor's own 800 ms save: the quit saves it, and
//      it is there after the program is down;
//   4. a 6 MB text pasted into a body and the quit (SIGTERM, or the quit request of
//      another process) a second after the program has taken the text from the
//      clipboard, while laying it in still holds the program: the whole text is stored;
//   5. a PNG that another program holds on the clipboard, pasted with Ctrl+V into a
//      body: it is drawn, stored by reference with its file, and drawn again after a
//      restart.
//
// Every step waits for what the screen shows next, with generous limits, so a loaded
// machine only makes it slower. The positions are those of the main window at its
// default size on a 1920 x 1080 screen of the test's own X server.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "app/core/database/open_database.h"
#include "app/core/richdoc/delta_image.h"
#include "app/modules/docs/data/document_dao.h"
#include "support/clipboard_owner.h"
#include "support/png_bytes.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::countPixels;
using testprogram::key;
using testprogram::typeText;
using testutil::await;

// The main window's default size, and places within it (logical pixels from its
// top-left): the page starts 92 px right of the window's edge and 35 px below it.
const QSize kWindowSize(1366, 768);
const QPoint kDocsTile(46, 199);          // 文档 in the side navigation
const QPoint kSearchBox(242, 63);         // the sidebar's search box
const QPoint kQuickAddField(562, 98);     // the quick-add title field of the list pane
const QPoint kQuickAddButton(939, 126);   // "⏎ 快速添加", a filled accent button
const QRect kDetailTitle(1024, 50, 200, 30);  // the detail editor's title
const QPoint kDetailBody(1192, 435);      // inside the detail editor's body
// The title line of the list's first row: in the recent view (under the quick-add bar
// and the action row), and among search results (neither is shown).
const QRect kRecentFirstTitle(447, 209, 300, 24);
const QRect kRecentFirstRow(447, 205, 300, 50);
const QRect kSearchFirstTitle(447, 131, 300, 24);

const QRect kDetailEditor(1010, 100, 350, 640);  // the detail editor, title to bottom
const QColor kAccent(0x3B, 0x6E, 0xE8);
const QColor kPictureBlue(0x10, 0x30, 0xF0);
const QString kBodyNotJson = QStringLiteral("plain notes, not JSON");

// Text strokes of the light theme.
bool dark(const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }

void settle(int ms = 700) { testprogram::pauseFor(ms); }

class Program : public testprogram::ProgramWindow {
 public:
  Program(const QString& root, const QString& data)
      : ProgramWindow(root, data, QStringLiteral("docs_program_failed"), kWindowSize) {}

  // The documents page, its quick-add button drawn.
  bool openDocsPage() {
    return testutil::waitUntil([&] {
      clickAt(at(kDocsTile));
      return testutil::waitUntil([&] {
        return countPixels(QRect(at(kQuickAddButton) - QPoint(3, 3), QSize(7, 7)),
                           [](const QColor& c) { return testprogram::colourNear(c, kAccent, 24); }) > 0;
      }, 5000);
    }, 120000);
  }
  // Opens the documents page, quick-adds a document titled `title` and types `body` into
  // its detail editor.
  ::testing::AssertionResult addDocument(const QString& title, const QString& body) {
    if (!waitForWindow()) return ::testing::AssertionFailure() << "no main window at its default size";
    if (!openDocsPage()) return ::testing::AssertionFailure() << "the documents page did not open";
    clickAt(at(kQuickAddField));
    settle(300);
    typeText(title);
    key(QStringLiteral("Return"));
    // The new document is selected: the detail editor shows its title.
    if (!waitForText(kDetailTitle)) return ::testing::AssertionFailure() << "the new document's editor did not open";
    settle();
    clickAt(at(kDetailBody));
    settle(300);
    typeText(body);
    return ::testing::AssertionSuccess();
  }
  // Waits until the area shows some text (or, with `empty`, none).
  bool waitForText(const QRect& area, bool empty = false) {
    return testutil::waitUntil([&] { return (countPixels(at(area), dark) > 20) != empty; });
  }
  // The session's end as the system sends it.
  void terminate() { testutil::signalProcess(process_, SIGTERM); }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
  int exitCode() const { return process_.exitCode(); }
};

// The clipboard's content as this process serves it, telling when a program has
// asked for its text.
class WatchedText : public QMimeData {
 public:
  explicit WatchedText(std::shared_ptr<std::atomic<bool>> asked) : asked_(std::move(asked)) {}

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType.startsWith(QLatin1String("text/"))) *asked_ = true;
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  std::shared_ptr<std::atomic<bool>> asked_;
};

// The text of a stored body (a delta): its inserts one after another.
QString deltaText(const QString& body) {
  QString text;
  for (const QJsonValue& op : QJsonDocument::fromJson(body.toUtf8()).array())
    text += op.toObject().value(QLatin1String("insert")).toString();
  return text;
}

// A text of `bytes` bytes or a little more, in numbered lines.
QString largeText(qsizetype bytes) {
  QString text;
  text.reserve(bytes + 100);
  for (int line = 1; text.size() < bytes; ++line)
    text += QStringLiteral("line %1 of the large paste: the quick brown fox jumps over the lazy dog\n")
                .arg(line, 6, 10, QLatin1Char('0'));
  text += QStringLiteral("END OF THE LARGE PASTE");
  return text;
}

// Sends the quit request line on the per-user socket in `runtimeDir`; true once the
// program has taken it.
bool requestQuit(const QString& runtimeDir) {
  QLocalSocket s;
  s.connectToServer(runtimeDir + QStringLiteral("/vorlenta-quit-request-") + QString::number(::getuid()));
  if (!s.waitForConnected(10000)) return false;
  s.write("quit\n");
  s.flush();
  QByteArray answer;
  return testutil::waitUntil([&] {
    answer += s.readAll();
    return answer.endsWith('\n');
  }, 20000) && answer == "ok\n";
}

struct StoredDoc {
  app::db::Document doc;
  QString body;
};

// The guest database's live documents with their stored body.
std::vector<StoredDoc> storedDocs(const QString& data) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  auto dao = std::make_shared<app::docs::DocumentDao>(db);
  const auto rows = await(dao->run([](app::docs::DocStore& s) {
    std::vector<StoredDoc> out;
    for (const auto& d : s.liveDocuments()) {
      const auto detail = s.getDetail(d.id);
      out.push_back({d, detail ? detail->detail : QString()});
    }
    return out;
  }));
  dao.reset();
  await(db->close());
  return rows;
}

const StoredDoc* find(const std::vector<StoredDoc>& docs, const QString& title) {
  for (const auto& d : docs)
    if (d.doc.title == title) return &d;
  return nullptr;
}

TEST(DocsProgram, ADocumentTypedOnThePageIsBackAfterARestartAndSearchFindsIt) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";

  {
    Program p(tmp.path(), data);
    ASSERT_TRUE(p.addDocument(QStringLiteral("Weekly plan"), QStringLiteral("remember the milk")));
    settle(2500);  // the body is saved 800 ms after the last change
    testutil::saveScreenScreenshot(QStringLiteral("docs_program_typed"));
    p.stop();
  }
  auto docs = storedDocs(data);
  const StoredDoc* plan = find(docs, QStringLiteral("Weekly plan"));
  ASSERT_NE(plan, nullptr) << "the quick-added document was not stored";
  EXPECT_TRUE(plan->body.contains(QStringLiteral("remember the milk"))) << plan->body.toStdString();

  // A document whose body is not JSON, newer than the first one.
  {
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    db->runSync([&](app::db::Executor& x) {
      const int64_t now = QDateTime::currentSecsSinceEpoch();
      app::db::Document d;
      d.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      d.title = QStringLiteral("Raw notes");
      d.categoryId = QString::fromLatin1(app::docs::kDefaultDocCategoryId);
      d.createdAt = d.updatedAt = now + 1;
      x.insertRow(d);
      app::db::DocumentDetail detail;
      detail.docId = d.id;
      detail.detail = kBodyNotJson;
      detail.attachments = QStringLiteral("[]");
      detail.updatedAt = now + 1;
      x.insertRow(detail);
    });
    await(db->close());
  }

  {
    Program p(tmp.path(), data);
    ASSERT_TRUE(p.waitForWindow());
    ASSERT_TRUE(p.openDocsPage());
    ASSERT_TRUE(p.waitForText(kRecentFirstTitle)) << "the recent view lists nothing";
    // The newest row: "Raw notes". Its title is edited in the detail editor.
    clickAt(p.at(kRecentFirstRow.center()));
    ASSERT_TRUE(p.waitForText(kDetailTitle));
    settle();
    clickAt(p.at(kDetailTitle.topLeft() + QPoint(30, 15)));
    settle(300);
    key(QStringLiteral("ctrl+a"));
    typeText(QStringLiteral("Raw notes v2"));
    key(QStringLiteral("Return"));
    settle(1500);  // the title is saved 400 ms after the change
    testutil::saveScreenScreenshot(QStringLiteral("docs_program_title_edit"));

    // Search by a word of the first document's body only.
    clickAt(p.at(kSearchBox));
    settle(300);
    typeText(QStringLiteral("milk"));
    ASSERT_TRUE(p.waitForText(kSearchFirstTitle)) << "search found nothing";
    settle();
    testutil::saveScreenScreenshot(QStringLiteral("docs_program_search"));
    typeText(QStringLiteral("q"));
    EXPECT_TRUE(p.waitForText(kSearchFirstTitle, true)) << "an unknown word still lists a row";
    p.stop();
  }
  docs = storedDocs(data);
  const StoredDoc* raw = find(docs, QStringLiteral("Raw notes v2"));
  ASSERT_NE(raw, nullptr) << "the title edit was not saved";
  EXPECT_EQ(raw->body, kBodyNotJson) << "a body that is not JSON is kept byte for byte";
  plan = find(docs, QStringLiteral("Weekly plan"));
  ASSERT_NE(plan, nullptr);
  EXPECT_TRUE(plan->body.contains(QStringLiteral("remember the milk")));
}

TEST(DocsProgram, TextTypedRightBeforeTheSessionEndsIsSaved) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  {
    Program p(tmp.path(), data);
    ASSERT_TRUE(p.addDocument(QStringLiteral("Quick quit"), QStringLiteral("typed QUICKQUIT")));
    testprogram::pauseFor(100);
    p.stop();  // SIGTERM: the quit sequence runs
  }
  const auto docs = storedDocs(data);
  const StoredDoc* doc = find(docs, QStringLiteral("Quick quit"));
  ASSERT_NE(doc, nullptr) << "the quick-added document was not stored";
  EXPECT_TRUE(doc->body.contains(QStringLiteral("typed QUICKQUIT"))) << doc->body.toStdString();
}

// A paste of 6 MB holds the program for seconds while it lays the text into the
// editor; a quit that comes meanwhile waits for it and for its save, by a signal as by
// the quit request of another process. How long the quit took is printed.
TEST(DocsProgram, ALargePasteIsStoredWholeWhenTheProgramQuitsWhileItIsLaidIn) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QString pasted = largeText(6 * 1024 * 1024);
  enum class Quit { signal, request };
  for (const Quit how : {Quit::signal, Quit::request}) {
    const char* name = how == Quit::signal ? "SIGTERM" : "the quit request";
    SCOPED_TRACE(name);
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    // The program's quit socket in a folder of this test's own.
    const QString runtimeDir = tmp.path() + "/run";
    ASSERT_TRUE(QDir().mkpath(runtimeDir));
    QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
    {
      Program p(tmp.path(), data);
      qputenv("XDG_RUNTIME_DIR", runtimeBefore);
      ASSERT_TRUE(p.addDocument(QStringLiteral("Large paste"), QStringLiteral("LARGE ")));
      auto asked = std::make_shared<std::atomic<bool>>(false);
      auto* mime = new WatchedText(asked);
      mime->setText(pasted);
      QGuiApplication::clipboard()->setMimeData(mime);
      key(QStringLiteral("ctrl+v"));
      // The program has taken the key and reads the text; a second later it is still
      // laying it in.
      ASSERT_TRUE(testutil::waitUntil([&] { return asked->load(); }, 60000)) << "the paste did not start";
      testprogram::pauseFor(1000);
      QElapsedTimer quitClock;
      quitClock.start();
      if (how == Quit::signal) p.terminate();
      else ASSERT_TRUE(requestQuit(runtimeDir));
      // This process serves the clipboard: the wait lets its event loop run.
      ASSERT_TRUE(testutil::waitUntil([&] { return !p.running(); }, 120000)) << "the quit hangs";
      std::printf("[ figures ] %s a second into a 6 MB paste: the program ended %lld ms later\n", name,
                  static_cast<long long>(quitClock.elapsed()));
      QFile hostLog(tmp.path() + "/vorlenta/native_debug.log");
      if (hostLog.open(QIODevice::ReadOnly))
        for (const QByteArray& line : hostLog.readAll().split('\n'))
          if (line.contains("quit")) std::printf("[ figures ]   %s\n", line.constData());
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), 0);
      QGuiApplication::clipboard()->clear();
    }
    const auto docs = storedDocs(data);
    const StoredDoc* doc = find(docs, QStringLiteral("Large paste"));
    ASSERT_NE(doc, nullptr) << "the quick-added document was not stored";
    const QString text = deltaText(doc->body);
    if (text != QStringLiteral("LARGE ") + pasted + QLatin1Char('\n')) {
      // What the app did meanwhile, to tell a slow machine from a lost paste.
      QFile appLog(data + QStringLiteral("/vorlenta_debug.log"));
      if (appLog.open(QIODevice::ReadOnly))
        for (const QByteArray& line : appLog.readAll().split('\n'))
          if (!line.isEmpty()) std::printf("[ app log ] %s\n", line.left(300).constData());
      ADD_FAILURE() << "stored " << text.size() << " characters of " << pasted.size() + 7 << ", ending "
                    << text.right(80).toStdString();
    }
  }
}

// Another program's picture on the clipboard (a screenshot tool's PNG) goes into a
// document's body with Ctrl+V, is stored with its file and is there after a restart.
TEST(DocsProgram, APicturePastedFromAnotherProgramIsStoredAndShownAfterARestart) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  QImage clip(180, 90, QImage::Format_RGB32);
  clip.fill(kPictureBlue);
  const auto blue = [](const QColor& c) { return testprogram::colourNear(c, kPictureBlue, 24); };
  {
    Program p(tmp.path(), data);
    ASSERT_TRUE(p.addDocument(QStringLiteral("Pasted picture"), QStringLiteral("shot: ")));
    testprogram::ClipboardOwner picture(QStringLiteral("image/png"), toPngBytes(clip));
    ASSERT_TRUE(picture.offered()) << "the clipboard does not offer the PNG (is xclip installed?)";
    EXPECT_EQ(countPixels(p.at(kDetailEditor), blue), 0);
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(testutil::waitUntil([&] { return countPixels(p.at(kDetailEditor), blue) > 2000; }, 30000))
        << "the pasted picture is not drawn";
    testutil::saveScreenScreenshot(QStringLiteral("docs_program_pasted_picture"));
    p.stop();  // the quit saves the body
  }
  const auto docs = storedDocs(data);
  const StoredDoc* doc = find(docs, QStringLiteral("Pasted picture"));
  ASSERT_NE(doc, nullptr) << "the quick-added document was not stored";
  EXPECT_FALSE(doc->body.contains(QStringLiteral("data:"))) << "the picture is stored by reference";
  const QSet<QString> refs = app::richdoc::DeltaImage::collectRefUuids(doc->body);
  ASSERT_EQ(refs.size(), 1) << doc->body.toStdString();
  const QDir images(data + "/guest/alarm_images");
  const QStringList files = images.entryList({*refs.begin() + ".*"}, QDir::Files);
  ASSERT_EQ(files.size(), 1) << "no file for image " << refs.begin()->toStdString();
  const QImage stored(images.filePath(files[0]));
  EXPECT_EQ(stored.size(), QSize(180, 90));

  Program again(tmp.path(), data);
  ASSERT_TRUE(again.waitForWindow());
  ASSERT_TRUE(again.openDocsPage());
  ASSERT_TRUE(again.waitForText(kRecentFirstTitle)) << "the recent view lists nothing";
  clickAt(again.at(kRecentFirstRow.center()));
  EXPECT_TRUE(testutil::waitUntil([&] { return countPixels(again.at(kDetailEditor), blue) > 2000; }, 60000))
      << "the stored picture is not drawn after the restart";
  testutil::saveScreenScreenshot(QStringLiteral("docs_program_pasted_picture_reopened"));
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
