// The documents editor when the program quits, with the exit bridge answering the
// host's `beforeExit` over a database file: a paste whose content is still being
// prepared when the quit begins lands and is saved before the database closes, so it
// is there after a restart; keys that reach the editor once the quit has begun are not
// taken.

#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_editor.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "common/futures.h"
#include "common/input_block.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace app::docs;
using testutil::await;
using testutil::waitUntil;

// The stored body of `id` as the next start reads it: the scope folder's database
// opened anew.
QString storedBodyAfterRestart(const QString& scopeFolder, const QString& id) {
  auto db = app::db::openAppDatabaseSync(scopeFolder, std::nullopt);
  auto dao = std::make_shared<DocumentDao>(db);
  const QString body = await(dao->run([id](DocStore& s) {
    const auto detail = s.getDetail(id);
    return detail ? detail->detail : QString();
  }));
  dao.reset();
  await(db->close());
  return body;
}

TEST(DocEditorAtQuit, APasteStillBeingPreparedIsSavedBeforeTheDatabaseCloses) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString pasted = QStringLiteral("PASTED ") + QString(20000, QLatin1Char('x'));
  QString id;
  {
    app::DatabaseManager manager(app::db::openAppDatabaseSync(tmp.path(), std::nullopt));
    const auto db = manager.database();
    auto dao = std::make_shared<DocumentDao>(db);
    const app::db::Document row =
        await(dao->addDocument({QStringLiteral("doc_sys_default"), std::nullopt, QStringLiteral("Notes")}));
    id = row.id;
    app::widgets::AnchoredPopupStore popups;
    DocEditorServices services;
    services.dao = dao;
    services.frame.popups = &popups;
    DocEditor editor(row, true, services);
    editor.resize(640, 520);
    editor.show();
    ASSERT_TRUE(waitUntil([&] { return editor.bodyEditor() != nullptr; }));
    app::widgets::editor::RichTextEditor* body = editor.bodyEditor();

    // Ctrl+V: the paste's first stage (looking for a picture) is still at work when the
    // host asks `beforeExit`.
    auto imageStage = vorlenta::futures::makePromise<bool>();
    body->setImagePaste([imageStage] { return imageStage->future(); });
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
  const QString stored = storedBodyAfterRestart(tmp.path(), id);
  EXPECT_TRUE(stored.contains(pasted)) << stored.left(200).toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("LATE")));
}

}  // namespace
