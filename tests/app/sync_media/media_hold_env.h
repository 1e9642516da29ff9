#pragma once
// The held-picture tests: a device's media over a database with the helpers that look at
// its documents, rows and files, and a document editor as the page builds it (the real
// rich-text editor in its frame, saved by the document session with the media service).

#include "media_test_env.h"

#include "app/core/database_manager/database_manager.h"
#include "app/core/media/delta_image_store.h"
#include "app/core/media/media_holds.h"
#include "app/core/sync/released_media_sweeps.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_editor_session.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "common/futures.h"
#include "support/qt_test_util.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTextCursor>

namespace synctest {

using app::media::MediaHolds;

inline QString docBody(const QStringList& refs) { return MediaDevice::detailWithImages(refs); }

using RegisterFn = std::function<QFuture<bool>(const QString&, const QStringList&,
                                               const QList<app::media::AttachmentItem>&, std::function<void(Executor&)>)>;

class MediaHoldTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    m = media();
    // As the program does: the end of a picture's last hold asks the media service.
    m->images.holds()->setReleasedHandler([this](const QStringList& refs) { released << refs; });
  }

  // As the program wires it: each end of a last hold runs a sweep, later, on this thread,
  // against the media service of the database open then.
  void sweepAsTheProgramDoes() {
    programSweeps = std::make_unique<app::sync::ReleasedMediaSweeps>(m->images.holds(), [this] {
      ++sweeps;
      return m->service;
    });
  }

  // Runs the sweeps the released pictures asked for.
  void sweep() {
    const QStringList refs = std::exchange(released, {});
    if (!refs.isEmpty()) await(m->service->sweepReleased(refs));
  }

  void addDocument(const QString& id, const QStringList& refs, bool trashed = false) {
    dev->exec(QStringLiteral("INSERT INTO documents (id, title, category_id, created_at, updated_at, sync_state, "
                             "status) VALUES (?, 'd', 'doc_sys_default', ?, ?, 1, ?)"),
              {id, kT0, kT0, trashed ? 2 : 0});
    dev->exec(QStringLiteral("INSERT INTO document_details (doc_id, detail, attachments, updated_at) "
                             "VALUES (?, ?, '[]', ?)"),
              {id, docBody(refs), kT0});
  }
  QString storedBody(const QString& id) {
    return dev->value<QString>(QStringLiteral("SELECT detail FROM document_details WHERE doc_id = ?"), {id})
        .value_or(QString());
  }
  QSet<QString> storedRefs(const QString& id) { return app::richdoc::DeltaImage::collectRefUuids(storedBody(id)); }
  bool hasRow(const QString& ref) {
    return dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE local_ref = ? OR server_ref = ?"),
                      {ref, ref}) > 0;
  }
  int64_t pendingDeletes() { return dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes")); }
  bool hasFile(const QString& ref) { return !m->images.find(ref).isEmpty(); }
  // A save as the document editor makes it: media rows with the body, in one transaction.
  RegisterFn registerMedia() {
    return [this](const QString& id, const QStringList& refs, const QList<app::media::AttachmentItem>& items,
                  std::function<void(Executor&)> write) {
      return m->service->registerTaskMedia(id, refs, items, QStringLiteral("document"), std::move(write))
             | vorlenta::futures::then([] { return true; });
    };
  }
  // The stored body as a save without an editor writes it.
  void saveBody(const QString& id, const QStringList& refs) {
    auto dao = std::make_shared<app::docs::DocumentDao>(dev->db, app::docs::DocumentDaoServices{&clock});
    const QString text = docBody(refs);
    QStringList sorted = refs;
    sorted.sort();
    await(registerMedia()(id, sorted, {}, dao->detailWrite(id, QStringLiteral("[]"), text)));
  }

  std::unique_ptr<MediaDevice> m;
  QStringList released;
  int sweeps = 0;  // asked by the program's sweeps
  std::unique_ptr<app::sync::ReleasedMediaSweeps> programSweeps;
};

// The program's media pieces over the database open at start: the database manager,
// the sync provider with the media sync of the current database, and the sweeps of
// released pictures. `sweptIn` lists the database each sweep went to.
struct ProgramMedia {
  ProgramMedia(MediaDevice& m, Device& dev, vorlenta::ManualClock& clock, app::DatabaseManager::Opener opener = {}) {
    manager = std::make_unique<app::DatabaseManager>(dev.db, std::move(opener));
    app::sync::SyncProviderDeps deps;
    deps.databases = manager.get();
    deps.client = dev.client.get();
    deps.tokens = &dev.tokens;
    deps.prefs = &dev.prefs;
    deps.clock = &clock;
    deps.images = &m.images;
    deps.attachments = &m.attachments;
    provider = std::make_unique<app::sync::SyncServiceProvider>(deps);
    sweeps = std::make_unique<app::sync::ReleasedMediaSweeps>(m.images.holds(), [this] {
      sweptIn << manager->database()->path();
      return provider->media();
    });
  }

  std::unique_ptr<app::DatabaseManager> manager;
  std::unique_ptr<app::sync::SyncServiceProvider> provider;
  std::unique_ptr<app::sync::ReleasedMediaSweeps> sweeps;
  QStringList sweptIn;
};

// A document editor as the page builds it: the editor in its frame over the image store,
// saved by the document session with the media service.
struct DocEditorRig {
  DocEditorRig(MediaDevice& m, std::shared_ptr<app::db::AppDatabase> db, vorlenta::ManualClock& clock,
               const QString& id, RegisterFn reg, std::function<QFuture<QMap<QString, QString>>()> serverRefs,
               bool embedded = true) {
    dao = std::make_shared<app::docs::DocumentDao>(db, app::docs::DocumentDaoServices{&clock});
    app::docs::DocEditorMedia media;
    media.imageStore = std::make_shared<app::media::ImageStoreDeltaImages>(m.images);
    media.serverRefs = std::move(serverRefs);
    media.registerMedia = std::move(reg);
    media.bodyDelayMs = 10;
    media.fieldDelayMs = 10;
    app::db::Document row;
    row.id = id;
    session = std::make_unique<app::docs::DocEditorSession>(dao, row, embedded, media);
    session->load();
    EXPECT_TRUE(testutil::waitUntil([&] { return session->isLoaded(); }));
    window = std::make_unique<QWidget>();
    editor = new app::widgets::editor::RichTextEditor(session->initialBody(), QString(), nullptr, window.get());
    app::widgets::editor::EditorFrameServices fs;
    fs.images = media.imageStore;
    new app::widgets::editor::EditorFrame(editor, std::move(fs), window.get());
    QPointer<app::widgets::editor::RichTextEditor> e(editor);
    session->setBodySource([e]() -> std::optional<QString> {
      if (!e) return std::nullopt;
      return e->currentDeltaJson();
    });
    QObject::connect(editor, &app::widgets::editor::RichTextEditor::contentEdited, session.get(),
                     &app::docs::DocEditorSession::bodyChanged);
    window->resize(500, 400);
    window->show();
  }
  // Closes the editor as the page does: the session saves what is pending, then the
  // editor goes.
  void close() {
    if (session) session->dispose();
    window.reset();
    session.reset();
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(editor, Qt::Key(k), mods);
  }
  // The caret right after the first picture.
  void caretAfterPicture() {
    QTextCursor c = editor->textCursor();
    c.setPosition(1);
    editor->setTextCursor(c);
  }

  std::shared_ptr<app::docs::DocumentDao> dao;
  std::unique_ptr<app::docs::DocEditorSession> session;
  std::unique_ptr<QWidget> window;
  app::widgets::editor::RichTextEditor* editor = nullptr;
};

}  // namespace synctest
