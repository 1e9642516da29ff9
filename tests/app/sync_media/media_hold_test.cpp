// A picture lives as long as anything names it. An open editor holds every picture it
// has shown (its undo can bring one back), a save holds the pictures of its text until
// it is stored; when the last hold ends, a picture that no stored content names goes
// with its row and its server copy, and one that is still named stays.
//
// The editor tests drive a real rich-text editor in its frame, saved by the document
// editor's session (the program's save path), for a guest and for a signed-in user.

#include "media_hold_env.h"

#include "app/widgets/editor/media/image_paste.h"

#include <QFileInfo>

namespace synctest {
namespace {

// Rows and files as the data layer sees them: a save that stops naming a picture leaves
// it while something holds it, and the end of the hold decides by every stored content.
TEST_F(MediaHoldTest, ASaveThatStopsNamingAHeldPictureKeepsItUntilTheHoldEnds) {
  struct Case {
    const char* name;
    bool held;
    bool namedElsewhere;  // another document, in the trash, still names it
    bool keptAfterSave;
    bool keptAtTheEnd;
  };
  const Case cases[] = {
      {"nothing holds it: it goes with the save", false, false, false, false},
      {"held: it stays until the hold ends", true, false, true, false},
      {"held and named by a document in the trash: it stays", true, true, true, true},
      {"named by a document in the trash: the save keeps it", false, true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("doc-%1").arg(++n);
    const QString pic = m->saveImage(pngBytes(900, char('a' + n)));
    addDocument(id, {pic});
    if (c.namedElsewhere) addDocument(id + QStringLiteral("-trash"), {pic}, true);
    saveBody(id, {pic});
    ASSERT_TRUE(hasRow(pic));
    MediaHolds::Hold hold = m->images.holds()->open();
    if (c.held) hold.add(pic);

    saveBody(id, {});
    EXPECT_EQ(hasFile(pic), c.keptAfterSave);
    EXPECT_EQ(hasRow(pic) || c.namedElsewhere, c.keptAfterSave) << "the row stays with the picture";

    hold.end();
    sweep();
    EXPECT_EQ(hasFile(pic), c.keptAtTheEnd);
    if (!c.namedElsewhere) EXPECT_FALSE(hasRow(pic));
  }
}

// A picture pasted or picked into an edit that is dropped has a file and no row: it goes
// when its last hold ends, unless a stored content or another hold names it.
TEST_F(MediaHoldTest, APictureOfADroppedEditGoesWhenNothingNamesIt) {
  struct Case {
    const char* name;
    bool savedInADocument;
    bool heldByAnotherEditor;
    bool kept;
  };
  const Case cases[] = {
      {"named by nothing", false, false, false},
      {"saved meanwhile in a document", true, false, true},
      {"still shown by another editor", false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pic = m->saveImage(pngBytes(700, char('k' + n)));
    if (c.savedInADocument) {
      addDocument(QStringLiteral("kept-%1").arg(++n), {});
      saveBody(QStringLiteral("kept-%1").arg(n), {pic});
    }
    MediaHolds::Hold other = m->images.holds()->open();
    if (c.heldByAnotherEditor) other.add(pic);
    {
      MediaHolds::Hold editor = m->images.holds()->open();
      editor.add(pic);
    }
    sweep();
    EXPECT_EQ(hasFile(pic), c.kept);
    other.end();
    sweep();
    EXPECT_EQ(hasFile(pic), c.savedInADocument) << "the last hold's end decides";
  }
}

// The database is left: every hold open then ends at once and answers what it held; its
// later additions and its end hold and release nothing. A hold opened afterwards (an
// editor of the next database) holds and releases as before, also a picture an old hold
// named.
TEST_F(MediaHoldTest, HoldsEndedWithTheirDatabaseReleaseNothingAndLaterHoldsCountAsBefore) {
  const std::shared_ptr<MediaHolds>& holds = m->images.holds();
  MediaHolds::Hold editor = holds->open();
  editor.add({QStringLiteral("p1"), QStringLiteral("p2")});
  MediaHolds::Hold save = holds->open();
  save.add(QStringLiteral("p2"));

  EXPECT_EQ(holds->endAll(), (QSet<QString>{QStringLiteral("p1"), QStringLiteral("p2")}));
  EXPECT_TRUE(released.isEmpty()) << "what ended with the database is its own to sweep";
  EXPECT_FALSE(holds->isHeld(QStringLiteral("p1")));
  editor.add(QStringLiteral("p3"));
  EXPECT_FALSE(holds->isHeld(QStringLiteral("p3")));

  MediaHolds::Hold next = holds->open();
  next.add({QStringLiteral("p2"), QStringLiteral("p4")});
  EXPECT_TRUE(holds->isHeld(QStringLiteral("p2")));
  editor.end();
  save.end();
  EXPECT_TRUE(released.isEmpty());
  EXPECT_TRUE(holds->isHeld(QStringLiteral("p2"))) << "the next database's hold stays";
  next.end();
  EXPECT_EQ(released, (QStringList{QStringLiteral("p2"), QStringLiteral("p4")}));
  EXPECT_TRUE(holds->endAll().isEmpty());
}

// A save naming a picture again drops the server delete still queued for it, and a picture
// whose file went while the editor still shows it is written back under its reference and
// recorded, so that it is uploaded again.
TEST_F(MediaHoldTest, ASaveNamingAPictureAgainKeepsItsServerCopyAndStoresItsBytesAgain) {
  const QString pic = m->saveImage(pngBytes(1200, 'q'));
  addDocument(QStringLiteral("d1"), {pic});
  saveBody(QStringLiteral("d1"), {pic});
  await(m->service->mediaSync());
  const std::optional<QString> uploaded = m->serverRefOf(pic);
  ASSERT_TRUE(uploaded && !uploaded->isEmpty()) << "the picture was uploaded";

  // The queued delete of its server copy is dropped by a save that names it.
  dev->exec(QStringLiteral("INSERT INTO pending_deletes (server_ref, kind) VALUES (?, 'image')"), {*uploaded});
  saveBody(QStringLiteral("d1"), {*uploaded});
  EXPECT_EQ(pendingDeletes(), 0);
  server.clearJournal();
  await(m->service->mediaSync());
  EXPECT_EQ(server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + *uploaded), 0);

  // Its file and row went (an earlier run), but an editor still shows it: the save
  // writes the bytes back under the reference, records it, and the next pass uploads it.
  const QString lost = m->saveImage(pngBytes(1500, 'z'));
  const QString uri = app::widgets::editor::imageDataUri(*m->image(lost), QStringLiteral("png"));
  ASSERT_TRUE(m->images.remove(lost));
  ASSERT_FALSE(hasFile(lost));
  const QString editorText =
      QStringLiteral(R"([{"insert":{"image":"%1","ref":"%2"}},{"insert":"\n"}])").arg(uri, lost);
  app::docs::DocEditorMedia media;
  media.imageStore = std::make_shared<app::media::ImageStoreDeltaImages>(m->images);
  media.registerMedia = registerMedia();
  auto dao = std::make_shared<app::docs::DocumentDao>(dev->db, app::docs::DocumentDaoServices{&clock});
  await(app::docs::writeDocBody(dao, media, QStringLiteral("d1"), editorText, {}, {}));
  EXPECT_EQ(storedRefs(QStringLiteral("d1")), QSet<QString>{lost});
  ASSERT_TRUE(hasFile(lost)) << "the shown picture is stored again";
  EXPECT_EQ(m->image(lost), pngBytes(1500, 'z'));
  EXPECT_TRUE(hasRow(lost));
  server.clearJournal();
  await(m->service->mediaSync());
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init")), 1);
  EXPECT_TRUE(m->serverRefOf(lost).has_value());
}

// Backspace after the picture, the automatic save, Ctrl+Z, the next save: the picture is
// stored with its file and row, and its server copy is never deleted. The picture deleted
// for good goes when the editor closes, its server copy with it.
TEST_F(MediaHoldTest, UndoAfterTheSaveBringsThePictureBackWithItsFileAndServerCopy) {
  sweepAsTheProgramDoes();
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "guest");
    const QString id = signedIn ? QStringLiteral("signed") : QStringLiteral("guest");
    const QString pic = m->saveImage(pngBytes(1000, signedIn ? 's' : 'g'));
    addDocument(id, {pic});
    saveBody(id, {pic});
    QString name = pic;  // the reference the stored body uses
    if (signedIn) {
      await(m->service->mediaSync());
      name = m->serverRefOf(pic).value_or(QString());
      ASSERT_FALSE(name.isEmpty()) << "the picture was uploaded";
      ASSERT_EQ(storedRefs(id), QSet<QString>{name});
    }
    auto serverRefs = [this]() { return m->service->localRefToServerRefMap(); };
    DocEditorRig rig(*m, dev->db, clock, id, registerMedia(), serverRefs);
    ASSERT_TRUE(testutil::waitUntil([&] { return !rig.editor->isLoading(); }));

    rig.caretAfterPicture();
    rig.key(Qt::Key_Backspace);
    ASSERT_TRUE(testutil::waitUntil([&] { return storedRefs(id).isEmpty(); })) << "the deletion was saved";
    ASSERT_TRUE(testutil::waitUntil([&] { return !rig.session->unsaved(); }));
    EXPECT_TRUE(hasFile(name)) << "the editor can bring it back";
    EXPECT_TRUE(hasRow(name));
    EXPECT_EQ(pendingDeletes(), 0);

    rig.key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(testutil::waitUntil([&] { return storedRefs(id) == QSet<QString>{name}; }))
        << "the undo was saved: " << storedBody(id).toStdString();
    ASSERT_TRUE(testutil::waitUntil([&] { return !rig.session->unsaved(); }));
    EXPECT_TRUE(hasFile(name));
    EXPECT_TRUE(hasRow(name));
    server.clearJournal();
    if (signedIn) await(m->service->mediaSync());
    EXPECT_EQ(server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + name), 0);

    // A restart reads the picture from its file.
    EXPECT_EQ(m->image(name), pngBytes(1000, signedIn ? 's' : 'g'));

    // Deleted again and the editor closed: nothing can bring it back, so it goes.
    rig.caretAfterPicture();
    rig.key(Qt::Key_Backspace);
    ASSERT_TRUE(testutil::waitUntil([&] { return storedRefs(id).isEmpty(); }));
    rig.close();
    ASSERT_TRUE(testutil::waitUntil([&] { return !hasFile(name) && !hasRow(name); }))
        << "the picture nothing names stayed";
    if (signedIn) {
      EXPECT_EQ(pendingDeletes(), 1);
      await(m->service->mediaSync());
      EXPECT_EQ(server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + name), 1);
    }
  }
}

// Pictures pasted into an edit that is dropped, in the document's full screen (saved only
// by "保存"): "取消", and a picture deleted before the save. Their files go when the editor
// goes; a picture saved stays.
TEST_F(MediaHoldTest, PicturesPastedIntoADroppedEditGoWithTheEditor) {
  sweepAsTheProgramDoes();
  struct Case {
    const char* name;
    bool deleteBeforeSave;
    bool saveBeforeClose;
    bool kept;
  };
  const Case cases[] = {
      {"取消", false, false, false},
      {"deleted before the first save", true, true, false},
      {"saved before the close", false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("paste-%1").arg(++n);
    addDocument(id, {});
    DocEditorRig rig(*m, dev->db, clock, id, registerMedia(), {}, false);
    ASSERT_TRUE(testutil::waitUntil([&] { return !rig.editor->isLoading(); }));
    auto* frame = rig.window->findChild<app::widgets::editor::EditorFrame*>();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(await(frame->imagePaste()->insertImageBytes(pngBytes(800, char('p' + n)), QStringLiteral("png"))));
    const QStringList files = QDir(m->images.imageDir()).entryList({QStringLiteral("*.png")}, QDir::Files);
    QString pic;
    for (const QString& f : files)
      if (rig.editor->currentDeltaJson().value_or(QString()).contains(QFileInfo(f).completeBaseName())) pic = QFileInfo(f).completeBaseName();
    ASSERT_FALSE(pic.isEmpty()) << "the pasted picture is stored at once";
    if (c.deleteBeforeSave) {
      rig.caretAfterPicture();
      rig.key(Qt::Key_Backspace);
      ASSERT_FALSE(rig.editor->currentDeltaJson().value_or(QString()).contains(pic));
    }
    const int sweepsBefore = sweeps;
    if (c.saveBeforeClose) {
      await(rig.session->saveAll());
      EXPECT_EQ(storedRefs(id).contains(pic), !c.deleteBeforeSave);
      rig.close();
    } else {
      rig.session->discard();
      rig.close();
    }
    if (c.kept) {
      // The editor's and the save's holds have ended, and their sweeps kept it.
      ASSERT_TRUE(testutil::waitUntil([&] { return !m->images.holds()->isHeld(pic) && sweeps > sweepsBefore; }));
      await(m->service->sweepReleased({pic}));
      EXPECT_TRUE(hasFile(pic));
      EXPECT_TRUE(hasRow(pic));
    } else {
      EXPECT_TRUE(testutil::waitUntil([&] { return !hasFile(pic); })) << "the dropped picture stayed";
    }
  }
}

}  // namespace
}  // namespace synctest
