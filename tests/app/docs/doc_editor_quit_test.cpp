// The documents editor when the program quits, with the exit bridge answering the
// host's `beforeExit` over a database file: a paste whose content is still being
// prepared when the quit begins lands and is saved before the database closes, so it
// is there after a restart, as do a picture file being inserted and an attachment
// being added; keys that reach the editor once the quit has begun are not taken.

#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_editor.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/media/image_picker.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "common/futures.h"
#include "common/input_block.h"
#include "support/fake_host.h"
#include "support/memory_image_store.h"
#include "support/qt_test_util.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace app::docs;
using testutil::await;
using testutil::waitUntil;

// The stored body and attachments of `id` as the next start reads them: the scope
// folder's database opened anew.
std::optional<app::db::DocumentDetail> storedDetailAfterRestart(const QString& scopeFolder, const QString& id) {
  auto db = app::db::openAppDatabaseSync(scopeFolder, std::nullopt);
  auto dao = std::make_shared<DocumentDao>(db);
  auto detail = await(dao->run([id](DocStore& s) { return s.getDetail(id); }));
  dao.reset();
  await(db->close());
  return detail;
}

// A document "Notes" in the database file of `scopeFolder`, opened as the program opens
// it, and its editor shown embedded; `configure` adds to the editor's services.
struct EditorOverDatabaseFile {
  explicit EditorOverDatabaseFile(const QString& scopeFolder,
                                  const std::function<void(DocEditorServices&)>& configure = {})
      : manager(app::db::openAppDatabaseSync(scopeFolder, std::nullopt)),
        db(manager.database()),
        dao(std::make_shared<DocumentDao>(db)),
        row(await(dao->addDocument({QStringLiteral("doc_sys_default"), std::nullopt, QStringLiteral("Notes")}))) {
    DocEditorServices services;
    services.dao = dao;
    services.frame.popups = &popups;
    if (configure) configure(services);
    editor = std::make_unique<DocEditor>(row, true, services);
    editor->resize(640, 520);
    editor->show();
    EXPECT_TRUE(waitUntil([&] { return editor->bodyEditor() != nullptr; })) << "the body never showed";
  }

  app::DatabaseManager manager;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<DocumentDao> dao;
  app::db::Document row;
  app::widgets::AnchoredPopupStore popups;
  std::unique_ptr<DocEditor> editor;
};

TEST(DocEditorAtQuit, APasteStillBeingPreparedIsSavedBeforeTheDatabaseCloses) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString pasted = QStringLiteral("PASTED ") + QString(20000, QLatin1Char('x'));
  QString id;
  {
    EditorOverDatabaseFile scene(tmp.path());
    const auto& db = scene.db;
    id = scene.row.id;
    app::widgets::editor::RichTextEditor* body = scene.editor->bodyEditor();
    ASSERT_NE(body, nullptr);

    // Ctrl+V: the paste's first stage (looking for a picture) is still at work when the
    // host asks `beforeExit`.
    auto imageStage = vorlenta::futures::makePromise<bool>();
    body->setImagePaste([imageStage](const QString&) { return imageStage->future(); });
    QGuiApplication::clipboard()->setText(pasted);
    body->setFocus();
    QTest::keyClick(body, Qt::Key_V, Qt::ControlModifier);

    engine::MessengerLink link;
    testhost::FakeLifecycleHost host(link.hostSide());
    app::AppExitBridge bridge(link.engineSide());
    host.ask();
    ASSERT_TRUE(waitUntil([] { return vorlenta::UserInputBlock::active(); }));
    // Keys that come once the quit has begun are not taken.
    QTest::keyClicks(body, QStringLiteral("LATE"));
    EXPECT_FALSE(body->toPlainText().contains(QStringLiteral("LATE")));
    EXPECT_FALSE(db->isClosed()) << "closed while the paste was under way";

    // No picture: the clipboard's text goes in, and the quit saves it.
    vorlenta::futures::resolve(imageStage, false);
    ASSERT_TRUE(waitUntil([&] { return host.answers.size() == 1; }));
    EXPECT_EQ(host.answers[0].value, engine::EncodableValue(true));
    EXPECT_TRUE(db->isClosed());
    EXPECT_TRUE(body->toPlainText().startsWith(QStringLiteral("PASTED x")));
    // The close comes after the save in the database's queue, so the save is stored
    // (read back below) even when the quit's time limit ended its wait on a busy disk;
    // its answer then arrives a turn later.
    EXPECT_SOON_EQ(app::PendingSaves::runningWrites(), 0);
  }
  EXPECT_FALSE(vorlenta::UserInputBlock::active()) << "the block goes with the bridge";
  const auto detail = storedDetailAfterRestart(tmp.path(), id);
  ASSERT_TRUE(detail.has_value()) << "nothing was saved";
  const QString stored = detail->detail;
  EXPECT_TRUE(stored.contains(pasted)) << stored.left(200).toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("LATE")));
}

// A picture file inserted or an attachment added just before the quit: its file is still
// being read when the host asks `beforeExit`. The quit lets it land and saves it with the
// body before the database closes.
TEST(DocEditorAtQuit, APictureOrAnAttachmentStillBeingAddedIsSavedBeforeTheDatabaseCloses) {
  using app::widgets::editor::EditorFrame;
  const struct {
    const char* name;
    const char* file;
    std::function<void(EditorFrame&, const QString& path)> add;
    const char* stored;  // what the stored body or attachment list then holds
  } cases[] = {
      {"a picture file", "photo.png",
       [](EditorFrame& f, const QString& path) { (void)f.imagePicker()->insertFile(path); }, "img-1"},
      {"an attachment", "notes.txt",
       [](EditorFrame& f, const QString& path) { (void)f.attachments()->addFile(path); }, "notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.filePath(QString::fromUtf8(c.file));
    if (path.endsWith(QLatin1String(".png"))) {
      QImage picture(40, 30, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      ASSERT_TRUE(picture.save(path));
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("meeting notes\n");
    }
    QString id;
    {
      auto images = std::make_shared<testutil::MemoryImageStore>();
      EditorOverDatabaseFile scene(tmp.path(), [&](DocEditorServices& services) {
        services.media.imageStore = images;
        services.frame.images = images;
        services.frame.attachmentServices.allows = [](const QString&) { return true; };
      });
      id = scene.row.id;
      auto* frame = scene.editor->findChild<EditorFrame*>();
      ASSERT_NE(frame, nullptr);

      // The addition starts; in the same turn, before its file has been read, the quit
      // flushes the editors and then closes the database, as the exit bridge does.
      c.add(*frame, path);
      bool closed = false;
      vorlenta::futures::whenDone(app::PendingSaves::flushAll(), [&](QFuture<void>) {
        app::DatabaseManager::shutdownCurrent();
        closed = true;
      });
      EXPECT_FALSE(closed) << "closed while the addition was under way";
      ASSERT_TRUE(waitUntil([&] { return closed; }));
      EXPECT_TRUE(scene.db->isClosed());
      EXPECT_SOON_EQ(app::PendingSaves::runningWrites(), 0);
    }
    const auto detail = storedDetailAfterRestart(tmp.path(), id);
    ASSERT_TRUE(detail.has_value()) << "nothing was saved";
    EXPECT_TRUE(detail->detail.contains(QString::fromUtf8(c.stored)) ||
                detail->attachments.contains(QString::fromUtf8(c.stored)))
        << detail->detail.left(200).toStdString() << " / " << detail->attachments.toStdString();
  }
}

}  // namespace
