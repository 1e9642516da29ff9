// DocEditorSession over a real DAO: the 400 ms header and 800 ms body saves, saving
// on leave, the full screen's save and cancel, bodies that must not be overwritten,
// a failed attachment file, header saves that write only what changed here while the
// values follow the stored row, body saves of one document in turn, and the pending
// saves the quit runs before it closes the database.

#include "app/modules/docs/editor/doc_editor_session.h"
#include "docs_test_support.h"
#include "support/quit_flush.h"

#include <QPromise>
#include <QTimer>

namespace {

using namespace docs_test;
using namespace app::docs;

class DocEditorSessionTest : public DocDaoFixture {
 protected:
  std::unique_ptr<DocEditorSession> open(const app::db::Document& d, bool embedded, DocEditorMedia media = {}) {
    auto s = std::make_unique<DocEditorSession>(dao, d, embedded, std::move(media));
    s->setBodySource([this]() -> std::optional<QString> { return bodyText; });
    s->load();
    EXPECT_TRUE(testutil::waitUntil([&] { return s->isLoaded(); }));
    return s;
  }
  std::optional<QString> storedBody(const QString& id) {
    auto d = sync([id](DocStore& s) { return s.getDetail(id); });
    return d ? std::optional<QString>(d->detail) : std::nullopt;
  }
  QString title(const QString& id) { return docRow(id).title; }
  // The title and the stored body as the quit leaves them when it closes the database.
  std::pair<QString, std::optional<QString>> storedAtQuit(const QString& id) {
    return testutil::atQuitClose<std::pair<QString, std::optional<QString>>>([this, id] {
      const vorlenta::Clock* c = &clock;
      return db->run([c, id](app::db::Executor& x) {
        DocStore s(x, *c);
        const auto d = s.getDetail(id);
        return std::make_pair(s.getDocument(id)->title, d ? std::optional<QString>(d->detail) : std::nullopt);
      });
    });
  }

  std::optional<QString> bodyText = QStringLiteral(R"([{"insert":"body\n"}])");
};

TEST_F(DocEditorSessionTest, EmbeddedSavesHeaderAfter400AndBodyAfter800) {
  const auto d = doc(def, std::nullopt, "old");
  auto s = open(d, true);
  EXPECT_EQ(s->initialBody(), QStringLiteral(R"([{"insert":"\n"}])")) << "no detail row: one empty line";
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("  new  "); });
  s->bodyChanged();
  EXPECT_TRUE(s->fieldTimerActive());
  EXPECT_EQ(s->fieldDelayMs(), 400);
  EXPECT_TRUE(s->bodyTimerActive());
  EXPECT_EQ(s->bodyDelayMs(), 800);
  EXPECT_TRUE(s->unsaved());
  testutil::drainEvents();
  EXPECT_EQ(title(d.id), "old") << "nothing before the timer";
  ASSERT_TRUE(testutil::waitUntil([&] { return title(d.id) == "new"; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return storedBody(d.id).has_value(); }));
  EXPECT_EQ(*storedBody(d.id), *bodyText);
  ASSERT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
}

TEST_F(DocEditorSessionTest, LeavingSavesBothAtOnceButCancelDropsTheChanges) {
  struct Case {
    bool embedded;
    bool cancel;
    bool saved;
  };
  // A full-screen editor that goes with unsaved changes (page left, sidebar entry
  // chosen) saves them like an embedded one; only "取消" drops them.
  for (const Case c : {Case{true, false, true}, Case{false, false, true}, Case{false, true, false}}) {
    const auto d = doc(def, std::nullopt, "old");
    auto s = open(d, c.embedded);
    s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("new"); });
    s->bodyChanged();
    EXPECT_EQ(s->fieldTimerActive(), c.embedded) << "full screen is not timed";
    if (c.cancel) s->discard();
    s.reset();
    testutil::drainEvents(20);
    ASSERT_TRUE(testutil::waitUntil([&] { return (title(d.id) == "new") == c.saved; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return storedBody(d.id).has_value() == c.saved; }));
    testutil::drainEvents(20);
    EXPECT_EQ(title(d.id) == "new", c.saved) << c.embedded << c.cancel;
    EXPECT_EQ(storedBody(d.id).has_value(), c.saved) << c.embedded << c.cancel;
  }
}

// "保存" without changes stamps the document; the body, not edited, is not written (the
// shown one may be older than one stored meanwhile).
TEST_F(DocEditorSessionTest, FullScreenSaveWithoutChangesStampsTheDocumentButWritesNoBody) {
  const auto d = doc(def, std::nullopt, "t");
  auto s = open(d, false);
  await(s->saveAll());
  EXPECT_EQ(storedBody(d.id), std::nullopt);
  EXPECT_GT(docRow(d.id).syncState, 0);
  s->bodyChanged();
  await(s->saveAll());
  EXPECT_EQ(storedBody(d.id), bodyText) << "an edited body is written";
}

TEST_F(DocEditorSessionTest, ABodyThatDoesNotDecodeIsKeptUntilTheUserEditsIt) {
  const auto d = doc(def, std::nullopt, "t");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), QStringLiteral("plain notes, not JSON")));
  auto s = open(d, false);
  EXPECT_FALSE(s->bodyReadable());
  EXPECT_EQ(s->initialBody(), QStringLiteral(R"([{"insert":"\n"}])"));
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("renamed"); });
  await(s->saveAll());
  s.reset();
  testutil::drainEvents(20);
  EXPECT_EQ(title(d.id), "renamed");
  EXPECT_EQ(storedBody(d.id), QStringLiteral("plain notes, not JSON"));

  s = open(d, false);
  s->bodyChanged();
  await(s->saveAll());
  EXPECT_EQ(storedBody(d.id), bodyText);
}

TEST_F(DocEditorSessionTest, ABodyWithoutStoredFormWritesNothingButTheTitleIsSaved) {
  const auto d = doc(def, std::nullopt, "t");
  const QString stored = QStringLiteral(R"([{"insert":{"vorlenta_image":"missing"}},{"insert":"\n"}])");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), stored));
  for (std::optional<QString> text : {std::optional<QString>(QStringLiteral("[]")), std::optional<QString>()}) {
    bodyText = text;
    auto s = open(d, true);
    s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("kept"); });
    s->bodyChanged();
    await(s->flush());
    EXPECT_EQ(title(d.id), "kept");
    EXPECT_EQ(storedBody(d.id), stored);
  }
}

TEST_F(DocEditorSessionTest, AFailedAttachmentFileEndsTheBodySave) {
  const auto d = doc(def, std::nullopt, "t");
  QStringList written;
  int registered = 0;
  DocEditorMedia media;
  media.saveAttachment = [&](const QString& ref, const QByteArray& bytes) {
    written << ref + ":" + QString::fromUtf8(bytes);
    return QtFuture::makeReadyFuture(false);
  };
  media.registerMedia = [&](const QString&, const QStringList&, const QList<app::media::AttachmentItem>&,
                            std::function<void(app::db::Executor&)>) {
    ++registered;
    return QtFuture::makeReadyFuture(true);
  };
  auto s = open(d, true, media);
  s->setAttachments({app::media::AttachmentItem(QStringLiteral("att-1"), QStringLiteral("a.txt"),
                                                QStringLiteral("text/plain"), 2, 0, std::nullopt,
                                                QStringLiteral("data:text/plain;base64,aGk="))});
  await(s->flush());
  EXPECT_EQ(written, (QStringList{"att-1:hi"}));
  EXPECT_FALSE(storedBody(d.id).has_value()) << "no detail lists a file that was not written";
  EXPECT_EQ(registered, 0);
  EXPECT_TRUE(s->unsaved());
}

// A body whose write failed stays held whatever a later save of the header says: it is
// written again by the next save, the switch to full screen, the editor's leaving and
// the quit, and the full screen's "保存" answers whether it stored everything.
TEST_F(DocEditorSessionTest, ABodyWhoseWriteFailedIsHeldUntilALaterSaveWritesIt) {
  enum class Then { leave, quit, toggle, save, headerSave };
  const struct {
    const char* name;
    bool embedded;
    Then then;
  } cases[] = {
      {"the next timed save of the header", true, Then::headerSave},
      {"the embedded editor goes", true, Then::leave},
      {"the program quits", true, Then::quit},
      {"the switch to full screen", true, Then::toggle},
      {"full screen's 保存 again", false, Then::save},
      {"the full-screen editor goes", false, Then::leave},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "old");
    int attempts = 0;
    DocEditorMedia media;
    media.saveAttachment = [&attempts](const QString&, const QByteArray&) {
      return QtFuture::makeReadyFuture(++attempts > 1);  // the first write of the file fails
    };
    // Only the way under test saves: the header's timer waits past the case.
    if (c.then != Then::headerSave) media.fieldDelayMs = 600000;
    auto s = open(d, c.embedded, media);
    s->setAttachments({app::media::AttachmentItem(QStringLiteral("att-1"), QStringLiteral("a.txt"),
                                                  QStringLiteral("text/plain"), 2, 0, std::nullopt,
                                                  QStringLiteral("data:text/plain;base64,aGk="))});
    if (c.embedded) {
      await(s->flush());
    } else {
      EXPECT_FALSE(await(s->saveAll())) << "a save that stored no body does not answer as if it did";
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(storedBody(d.id).has_value());
    EXPECT_TRUE(s->bodyHeld());

    EXPECT_TRUE(s->unsaved());
    if (c.embedded && c.then != Then::headerSave) {
      // A title saved afterwards (the header's save alone) leaves the body held.
      s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("new"); });
      await(s->saveFields());
      ASSERT_EQ(title(d.id), "new");
      EXPECT_TRUE(s->unsaved()) << "the body is still not stored";
      EXPECT_FALSE(storedBody(d.id).has_value());
    }

    switch (c.then) {
      case Then::leave:
        s.reset();
        break;
      case Then::quit:
        EXPECT_TRUE(storedAtQuit(d.id).second.has_value()) << "written before the database closes";
        break;
      case Then::toggle:
        await(s->flush());
        break;
      case Then::save:
        EXPECT_TRUE(await(s->saveAll()));
        break;
      case Then::headerSave:
        s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("newer"); });
        break;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return storedBody(d.id) == bodyText; }));
    EXPECT_EQ(attempts, 2);
    if (s) EXPECT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
  }
}

// "取消" drops a body held after a failed write: the editor that goes writes nothing.
TEST_F(DocEditorSessionTest, CancelDropsABodyWhoseWriteFailed) {
  const auto d = doc(def, std::nullopt, "old");
  DocEditorMedia media;
  media.saveAttachment = [](const QString&, const QByteArray&) { return QtFuture::makeReadyFuture(false); };
  auto s = open(d, false, media);
  s->setAttachments({app::media::AttachmentItem(QStringLiteral("att-1"), QStringLiteral("a.txt"),
                                                QStringLiteral("text/plain"), 2, 0, std::nullopt,
                                                QStringLiteral("data:text/plain;base64,aGk="))});
  EXPECT_FALSE(await(s->saveAll()));
  s->discard();
  s->bodyChanged();  // an edit landing after "取消" (a paste answered late) goes too
  s.reset();
  EXPECT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }));
  EXPECT_FALSE(storedBody(d.id).has_value());
}

// The body and the document's media rows are one write: when the rows' part fails (as
// a write cut off would) no body is left without them; without a media service the
// body is written alone.
TEST_F(DocEditorSessionTest, TheBodyAndItsMediaRowsAreWrittenTogetherOrNotAtAll) {
  struct Case {
    const char* name;
    bool service;      // a media service takes the write
    bool rowsFail;     // its part fails inside the transaction
    bool bodyStored;
  };
  const Case cases[] = {
      {"rows written with the body", true, false, true},
      {"rows failing take the body with them", true, true, false},
      {"no media service: the body alone", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "t");
    DocEditorMedia media;
    media.registerMedia = [this, c](const QString& docId, const QStringList&, const QList<app::media::AttachmentItem>&,
                                     std::function<void(app::db::Executor&)> writeBody) -> QFuture<bool> {
      if (!c.service) return QtFuture::makeReadyFuture(false);
      return db->transaction([c, docId, writeBody](app::db::Executor& x) {
               writeBody(x);
               if (c.rowsFail) throw std::runtime_error("media rows not written");
               x.execute(QStringLiteral("INSERT INTO media_refs (local_ref, kind, task_id, entity_type, created_at)"
                                        " VALUES ('img-' || ?1, 'image', ?1, 'document', 1)"),
                         {docId});
             })
             | vorlenta::futures::then([] { return true; });
    };
    auto s = open(d, true, media);
    s->bodyChanged();
    QFuture<void> flushed = s->flush();
    ASSERT_TRUE(testutil::waitUntil([&] { return flushed.isFinished(); }));
    EXPECT_EQ(storedBody(d.id).has_value(), c.bodyStored);
    const int64_t rows = db->runSync([id = d.id](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM media_refs WHERE task_id = ?"), {id}).value_or(0);
    });
    EXPECT_EQ(rows, c.service && !c.rowsFail ? 1 : 0);
    EXPECT_EQ(s->unsaved(), !c.bodyStored);
  }
}

// A change made elsewhere (the list's menus, a moved or deleted group) is never written
// back: a title edit here stores the title only, and the other values follow the row.
TEST_F(DocEditorSessionTest, AHeaderSaveWritesOnlyWhatChangedHereAndTheRestFollowsTheRow) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto g = group(def, "周报");
  const auto d = await(dao->addDocument({def, g.id, QStringLiteral("old"), QStringLiteral("📌"), 1}));
  auto s = open(d, true);
  DocumentChanges elsewhere;
  elsewhere.priority = 3;
  elsewhere.categoryId = work.id;
  elsewhere.clearGroup = true;
  elsewhere.clearIcon = true;
  await(dao->updateDocument(d.id, elsewhere));
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral(" new "); });
  EXPECT_EQ(s->heldFields(), unsigned(kDocTitle));
  await(s->flush());
  const auto stored = docRow(d.id);
  EXPECT_EQ(stored.title, "new");
  EXPECT_EQ(stored.priority, 3);
  EXPECT_EQ(stored.categoryId, work.id);
  EXPECT_FALSE(stored.groupId.has_value());
  EXPECT_FALSE(stored.icon.has_value());
  EXPECT_EQ(s->heldFields(), 0u);

  // The newer row gives the editor its values; the title field still being edited keeps
  // what the user typed until it is saved.
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("newer"); });
  EXPECT_TRUE(s->refreshFromStored(stored));
  EXPECT_EQ(s->values(), (DocHeaderValues{QStringLiteral("newer"), std::nullopt, 3, work.id, std::nullopt}));
  EXPECT_FALSE(s->refreshFromStored(stored)) << "nothing new";
  app::db::Document other = stored;
  other.id = QStringLiteral("another");
  other.priority = 0;
  EXPECT_FALSE(s->refreshFromStored(other)) << "another document's row";

  // Category and group go together: a group chosen here is never paired with a category
  // moved elsewhere.
  const auto g2 = group(work.id, "月报");
  s->changeHeader([&](DocHeaderValues& v) { v.groupId = g2.id; });
  EXPECT_EQ(s->heldFields() & (kDocCategory | kDocGroup), unsigned(kDocCategory | kDocGroup));
  app::db::Document moved = stored;
  moved.categoryId = def;
  moved.priority = 4;
  s->refreshFromStored(moved);
  EXPECT_EQ(s->values().categoryId, work.id);
  EXPECT_EQ(s->values().groupId, g2.id);
  EXPECT_EQ(s->values().priority, 4);
}

// A header save that has not ended yet (here it waits for a body save before it) holds
// its fields: a row read before it was stored does not undo the edit in the editor.
TEST_F(DocEditorSessionTest, AFieldBeingSavedIgnoresAnOlderRow) {
  const auto d = doc(def, std::nullopt, "old");
  // Shared with the media hooks: a save that the session's disposal starts may ask them
  // after this test's locals are gone.
  auto slowRefs = std::make_shared<QPromise<QMap<QString, QString>>>();
  slowRefs->start();
  DocEditorMedia media;
  media.serverRefs = [slowRefs] { return slowRefs->future(); };
  auto s = open(d, true, media);
  s->bodyChanged();
  QFuture<void> body = s->flush();
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("new"); });
  QFuture<void> saving = s->saveFields();
  testutil::drainEvents(20);
  EXPECT_FALSE(saving.isFinished());
  EXPECT_EQ(s->heldFields(), unsigned(kDocTitle)) << "being saved";
  EXPECT_FALSE(s->refreshFromStored(d));
  EXPECT_EQ(s->values().title, "new");

  slowRefs->addResult(QMap<QString, QString>());
  slowRefs->finish();
  await(body);
  await(saving);
  EXPECT_SOON_EQ(s->heldFields(), 0u);
  EXPECT_EQ(title(d.id), "new");
  EXPECT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
}

// The first save still waits for its pictures' server references when the second one
// starts; the second waits for it, so the text typed last is the one stored. A new
// editor of the document reads the body once both are stored.
TEST_F(DocEditorSessionTest, BodySavesOfOneDocumentRunInTurnSoTheLastTypedIsStored) {
  const auto d = doc(def, std::nullopt, "t");
  const QString first = QStringLiteral(R"([{"insert":"first\n"}])");
  const QString last = QStringLiteral(R"([{"insert":"last\n"}])");
  auto slowRefs = std::make_shared<QPromise<QMap<QString, QString>>>();
  slowRefs->start();
  auto asked = std::make_shared<int>(0);
  DocEditorMedia media;
  media.serverRefs = [slowRefs, asked]() -> QFuture<QMap<QString, QString>> {
    if (++*asked == 1) return slowRefs->future();
    return QtFuture::makeReadyFuture(QMap<QString, QString>());
  };
  auto s = open(d, true, media);
  bodyText = first;
  s->bodyChanged();
  QFuture<void> a = s->flush();
  bodyText = last;
  s->bodyChanged();
  QFuture<void> b = s->flush();
  testutil::drainEvents(20);
  EXPECT_FALSE(storedBody(d.id).has_value()) << "the later save waits for the earlier one";
  EXPECT_EQ(*asked, 1);

  auto reader = std::make_unique<DocEditorSession>(dao, d, true, DocEditorMedia{});
  reader->load();
  testutil::drainEvents(20);
  EXPECT_FALSE(reader->isLoaded()) << "a body being saved is read once it is stored";

  slowRefs->addResult(QMap<QString, QString>());
  slowRefs->finish();
  await(a);
  await(b);
  EXPECT_EQ(storedBody(d.id), last);
  ASSERT_TRUE(testutil::waitUntil([&] { return reader->isLoaded(); }));
  EXPECT_EQ(reader->initialBody(), last);
  EXPECT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
}

TEST_F(DocEditorSessionTest, QuittingSavesWhatIsPendingBeforeTheDatabaseCloses) {
  struct Case {
    const char* name;
    bool embedded;
    bool cancel;
    bool saved;
  };
  // The quit comes right after the last keystroke: the embedded editor's timers have
  // not fired; the full screen keeps its changes until it goes. Only "取消" drops them.
  for (const Case c : {Case{"embedded", true, false, true}, Case{"full screen", false, false, true},
                       Case{"full screen cancelled", false, true, false}}) {
    SCOPED_TRACE(c.name);
    const auto d = doc(def, std::nullopt, "old");
    auto s = open(d, c.embedded);
    bodyText = QStringLiteral(R"([{"insert":"typed QUICKQUIT\n"}])");
    s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("new"); });
    s->bodyChanged();
    if (c.cancel) s->discard();
    const auto [storedTitle, storedBody] = storedAtQuit(d.id);
    EXPECT_EQ(storedTitle, c.saved ? "new" : "old");
    EXPECT_EQ(storedBody, c.saved ? bodyText : std::nullopt);
    if (c.saved) EXPECT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
  }
}

TEST_F(DocEditorSessionTest, QuittingWaitsForSavesUnderWayAlsoOfAnEditorThatHasGone) {
  // A body save still encoding its pictures when the editor goes, and the quit comes.
  const auto d = doc(def, std::nullopt, "t");
  auto slowRefs = std::make_shared<QPromise<QMap<QString, QString>>>();
  slowRefs->start();
  DocEditorMedia media;
  media.serverRefs = [slowRefs] { return slowRefs->future(); };
  auto s = open(d, true, media);
  s->bodyChanged();
  s.reset();  // leaving starts the save
  QTimer::singleShot(300, [slowRefs] {
    slowRefs->addResult(QMap<QString, QString>());
    slowRefs->finish();
  });
  const auto stored = storedAtQuit(d.id);
  EXPECT_EQ(stored.second, bodyText);
  EXPECT_EQ(app::PendingSaves::flushCount(), 0) << "a gone editor leaves nothing registered";
}

}  // namespace
