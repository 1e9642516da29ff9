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
//      it is there after the program is down.
//
// Every step waits for what the screen shows next, with generous limits, so a loaded
// machine only makes it slower. The positions are those of the main window at its
// default size on a 1920 x 1080 screen of the test's own X server.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUuid>

#include "app/core/database/open_database.h"
#include "app/modules/docs/data/document_dao.h"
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

const QColor kAccent(0x3B, 0x6E, 0xE8);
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
};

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

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
