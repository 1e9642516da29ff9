// A picture's server copy, which every device of the account shares, is deleted only by
// the device whose own save let the picture go. A device whose stored text lost a picture
// through a pull (another device's save, a deletion made elsewhere) drops only its own
// row and file, and fetches the picture again when a text names it again; a pull that
// fails half-way ends the cycle before the clean-up.
//
// Two devices of one account on the fake server, each with its own database, stores and
// media sync, wired as the program wires them (sync provider, sweeps of released
// pictures); the editor is the real rich-text editor saved by the document session.

#include "media_hold_env.h"

namespace synctest {
namespace {

class MediaReleaseTest : public MediaHoldTest {
 protected:
  RegisterFn registerMediaOf(MediaDevice& md) {
    return [&md](const QString& id, const QStringList& refs, const QList<app::media::AttachmentItem>& items,
                 std::function<void(Executor&)> write) {
      return md.service->registerTaskMedia(id, refs, items, QStringLiteral("document"), std::move(write))
             | vorlenta::futures::then([] { return true; });
    };
  }
  static QSet<QString> storedRefsOn(Device& d, const QString& table, const QString& key, const QString& id) {
    return app::richdoc::DeltaImage::collectRefUuids(
        d.value<QString>(QStringLiteral("SELECT detail FROM %1 WHERE %2 = ?").arg(table, key), {id}).value_or(QString()));
  }
  static bool hasRowOn(Device& d, const QString& ref) {
    return d.count(QStringLiteral("SELECT count(*) FROM media_refs WHERE local_ref = ?1 OR server_ref = ?1"), {ref}) > 0;
  }
  static bool releasedOn(Device& d, const QString& ref) {
    return d.count(QStringLiteral("SELECT count(*) FROM media_refs WHERE released_at IS NOT NULL AND "
                                  "(local_ref = ?1 OR server_ref = ?1)"),
                   {ref}) > 0;
  }
  static int64_t pendingDeletesOn(Device& d) { return d.count(QStringLiteral("SELECT count(*) FROM pending_deletes")); }
  int deletesSent() { return server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/*")); }
  // One sync cycle of a device as the program runs it; the clocks move on so that what
  // it pushes is newer than what came before.
  bool cycle(ProgramMedia& p) {
    serverClock.advanceMs(1000);
    clock.advanceMs(1000);
    return await(p.provider->syncInBackground());
  }
};

// The state the clean-up and the sweep read, by its writer: a release of this device's
// save (also one a crash left unswept) deletes the server copy; a name lost through a
// pulled text or an owner deleted elsewhere removes only this device's row and file; a
// release named again (a pull brought the picture back) or still held waits, and a
// picture named again loses its release mark.
TEST_F(MediaReleaseTest, OnlyAReleaseOfThisDeviceDeletesTheServerCopy) {
  struct Case {
    const char* name;
    bool released;    // a save of this device let it go (released_at)
    bool namedAgain;  // a live document names it
    bool held;        // an open editor shows it
    bool viaSweep;    // the end of its hold decides, else the clean-up
    bool goes;
    bool serverDelete;
  };
  const Case cases[] = {
      {"clean-up, a pulled text dropped it", false, false, false, false, true, false},
      {"clean-up, own release a crash left", true, false, false, false, true, true},
      {"clean-up, own release named again by a pull", true, true, false, false, false, false},
      {"clean-up, own release still held", true, false, true, false, false, false},
      {"sweep, a pulled text dropped the held picture", false, false, false, true, true, false},
      {"sweep, own release", true, false, false, true, true, true},
      {"sweep, own release named again", true, true, false, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("doc-%1").arg(++n);
    // A picture on the server, its file and row under the server's reference.
    const QString srv = m->saveImage(pngBytes(600, char('a' + n)));
    addDocument(id, {});
    if (c.namedAgain) addDocument(id + QStringLiteral("-again"), {srv});
    m->addRow(srv, srv, QStringLiteral("image"), id, QStringLiteral("document"));
    if (c.released) dev->exec(QStringLiteral("UPDATE media_refs SET released_at = 5 WHERE local_ref = ?"), {srv});
    MediaHolds::Hold hold = m->images.holds()->open();
    if (c.held) hold.add(srv);

    if (c.viaSweep) await(m->service->sweepReleased({srv}));
    else await(m->service->gcOrphanMediaRefs());
    EXPECT_EQ(hasFile(srv), !c.goes);
    EXPECT_EQ(hasRow(srv), !c.goes);
    EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = ?"), {srv}),
              c.serverDelete ? 1 : 0);
    if (!c.goes) EXPECT_EQ(releasedOn(*dev, srv), c.released && !c.namedAgain) << "a named picture has no release";
    // Its own write: a second pass changes nothing.
    await(m->service->gcOrphanMediaRefs());
    EXPECT_EQ(hasRow(srv), !c.goes);
    EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = ?"), {srv}),
              c.serverDelete ? 1 : 0);
    if (c.held) EXPECT_TRUE(releasedOn(*dev, srv)) << "still held: the release waits";
    // The next case starts clean.
    hold.end();
    dev->exec(QStringLiteral("DELETE FROM media_refs"));
    dev->exec(QStringLiteral("DELETE FROM pending_deletes"));
  }
}

// B deletes the picture in its open editor and saves; A pulls that text and cleans up;
// B undoes and saves: A drops only its own copy and fetches the picture again, nobody
// deletes the server copy, and every device shows the picture. When B deletes it again
// and closes the editor, B's sweep deletes the server copy and A's clean-up its copy.
TEST_F(MediaReleaseTest, APictureAnotherDeviceCanStillBringBackKeepsItsServerCopy) {
  auto devB = makeDevice(QStringLiteral("b"));
  auto mb = std::make_unique<MediaDevice>(*devB, dir.filePath(QStringLiteral("scope-b")), false);
  ProgramMedia a(*m, *dev, clock);
  m->service = a.provider->media();
  ProgramMedia b(*mb, *devB, clock);
  mb->service = b.provider->media();
  const QString docs = QStringLiteral("document_details");
  const QString key = QStringLiteral("doc_id");

  const QString pic = m->saveImage(pngBytes(1400, 'p'));
  addDocument(QStringLiteral("d1"), {pic});
  saveBody(QStringLiteral("d1"), {pic});
  ASSERT_TRUE(cycle(a)) << "A uploads the picture and pushes the text";
  const QString name = m->serverRefOf(pic).value_or(QString());
  ASSERT_FALSE(name.isEmpty());
  ASSERT_TRUE(cycle(b)) << "B pulls the text and fetches the picture";
  ASSERT_EQ(mb->image(name), pngBytes(1400, 'p'));

  DocEditorRig rig(*mb, devB->db, clock, QStringLiteral("d1"), registerMediaOf(*mb),
                   [&] { return mb->service->localRefToServerRefMap(); });
  ASSERT_TRUE(testutil::waitUntil([&] { return !rig.editor->isLoading(); }));
  rig.caretAfterPicture();
  rig.key(Qt::Key_Backspace);
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return storedRefsOn(*devB, docs, key, QStringLiteral("d1")).isEmpty() && !rig.session->unsaved(); }))
      << "B saved the deletion";
  EXPECT_TRUE(releasedOn(*devB, name)) << "B records its release";
  ASSERT_TRUE(cycle(b)) << "B pushes the text without the picture";

  ASSERT_TRUE(cycle(a)) << "A pulls it and cleans up";
  EXPECT_TRUE(storedRefsOn(*dev, docs, key, QStringLiteral("d1")).isEmpty());
  EXPECT_FALSE(hasRowOn(*dev, name)) << "A's own copy goes";
  EXPECT_FALSE(m->image(name));
  EXPECT_EQ(pendingDeletesOn(*dev), 0) << "A did not let it go";

  rig.key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(testutil::waitUntil([&] {
    return storedRefsOn(*devB, docs, key, QStringLiteral("d1")) == QSet<QString>{name} && !rig.session->unsaved();
  })) << "B saved the undo";
  EXPECT_FALSE(releasedOn(*devB, name)) << "the undo takes the release back";
  ASSERT_TRUE(cycle(b)) << "B pushes the text with the picture";
  ASSERT_TRUE(cycle(a)) << "A pulls it and fetches the picture again";
  ASSERT_TRUE(cycle(b));
  ASSERT_TRUE(cycle(a));

  for (auto [d, md] : {std::pair{dev.get(), m.get()}, std::pair{devB.get(), mb.get()}}) {
    EXPECT_EQ(storedRefsOn(*d, docs, key, QStringLiteral("d1")), QSet<QString>{name});
    EXPECT_EQ(md->image(name), pngBytes(1400, 'p')) << "every device shows the picture";
    EXPECT_TRUE(hasRowOn(*d, name));
    EXPECT_EQ(pendingDeletesOn(*d), 0);
  }
  EXPECT_EQ(deletesSent(), 0);
  EXPECT_TRUE(server.blob(kEmail, name) == pngBytes(1400, 'p')) << "the server keeps it";

  // B lets it go for good: the deletion saved, the editor closed. B's sweep deletes the
  // server copy; A's next clean-up drops its own copy.
  rig.caretAfterPicture();
  rig.key(Qt::Key_Backspace);
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return storedRefsOn(*devB, docs, key, QStringLiteral("d1")).isEmpty() && !rig.session->unsaved(); }));
  rig.close();
  ASSERT_TRUE(testutil::waitUntil([&] { return !hasRowOn(*devB, name) && !mb->image(name); })) << "B's sweep";
  EXPECT_EQ(pendingDeletesOn(*devB), 1);
  ASSERT_TRUE(cycle(b)) << "B sends the delete and pushes the text";
  EXPECT_EQ(deletesSent(), 1);
  EXPECT_FALSE(server.blob(kEmail, name));
  ASSERT_TRUE(cycle(a));
  EXPECT_FALSE(hasRowOn(*dev, name));
  EXPECT_FALSE(m->image(name));
  EXPECT_EQ(pendingDeletesOn(*dev), 0);
  EXPECT_EQ(deletesSent(), 1);
}

// B moves a picture from a task to a document. A's pull applies the task and fails at the
// document: the cycle ends before the clean-up, and A keeps the picture's row and file,
// the server its copy. A save of A on the half-received task (whose stored text no longer
// names the picture) did not let it go: it deletes nothing either. The next cycle
// receives the document, and A still shows the picture.
TEST_F(MediaReleaseTest, APullThatFailsHalfWayDeletesNothing) {
  auto devB = makeDevice(QStringLiteral("b"));
  auto mb = std::make_unique<MediaDevice>(*devB, dir.filePath(QStringLiteral("scope-b")), false);
  ProgramMedia a(*m, *dev, clock);
  m->service = a.provider->media();
  ProgramMedia b(*mb, *devB, clock);
  mb->service = b.provider->media();
  const QString tasks = QStringLiteral("task_details");
  const QString taskKey = QStringLiteral("task_id");

  const QString pic = m->saveImage(pngBytes(1300, 'm'));
  dev->exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) "
                           "VALUES ('t1', 't', 'sys_default', ?, ?, 1)"),
            {kT0, kT0});
  dev->exec(QStringLiteral("INSERT INTO task_details (task_id, detail, attachments, updated_at) VALUES ('t1', ?, '[]', ?)"),
            {MediaDevice::detailWithImages({pic}), kT0});
  await(m->service->registerTaskMedia(QStringLiteral("t1"), {pic}, {}));
  ASSERT_TRUE(cycle(a));
  const QString name = m->serverRefOf(pic).value_or(QString());
  ASSERT_FALSE(name.isEmpty());
  ASSERT_TRUE(cycle(b));
  ASSERT_TRUE(mb->image(name));

  // B moves it: the task's text without it, a new document with it.
  const int64_t t = clock.nowSeconds() + 5;
  devB->exec(QStringLiteral("UPDATE tasks SET updated_at = ?, sync_state = 1 WHERE id = 't1'"), {t});
  devB->exec(QStringLiteral("UPDATE task_details SET detail = ?, updated_at = ? WHERE task_id = 't1'"),
             {MediaDevice::detailWithImages({}), t});
  devB->exec(QStringLiteral("INSERT INTO documents (id, title, category_id, created_at, updated_at, sync_state, status) "
                            "VALUES ('d9', 'd', 'doc_sys_default', ?, ?, 1, 0)"),
             {t, t});
  devB->exec(QStringLiteral("INSERT INTO document_details (doc_id, detail, attachments, updated_at) VALUES ('d9', ?, '[]', ?)"),
             {docBody({name}), t});
  ASSERT_TRUE(cycle(b));

  // A's pull: the tasks are applied, the documents fail.
  dev->exec(QStringLiteral("CREATE TRIGGER documents_fail BEFORE INSERT ON documents "
                           "BEGIN INSERT INTO no_such_table VALUES (1); END"));
  server.clearJournal();
  EXPECT_FALSE(cycle(a)) << "the pull failed half-way";
  ASSERT_TRUE(storedRefsOn(*dev, tasks, taskKey, QStringLiteral("t1")).isEmpty()) << "the task came";
  ASSERT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM documents WHERE id = 'd9'")), 0) << "the document did not";
  EXPECT_TRUE(hasRowOn(*dev, name));
  EXPECT_TRUE(m->image(name));
  EXPECT_EQ(pendingDeletesOn(*dev), 0);

  // A's own save of the half-received task.
  auto write = [](Executor& x) {
    x.execute(QStringLiteral("UPDATE task_details SET detail = ? WHERE task_id = 't1'"),
              {QStringLiteral("[{\"insert\":\"note\\n\"}]")});
  };
  await(m->service->registerTaskMedia(QStringLiteral("t1"), {}, {}, QStringLiteral("task"), write));
  EXPECT_EQ(pendingDeletesOn(*dev), 0) << "A's save did not let the picture go";
  EXPECT_TRUE(hasRowOn(*dev, name)) << "left to the clean-up after a complete pull";
  EXPECT_TRUE(m->image(name));

  dev->exec(QStringLiteral("DROP TRIGGER documents_fail"));
  ASSERT_TRUE(cycle(a)) << "the next cycle receives the rest";
  EXPECT_EQ(storedRefsOn(*dev, QStringLiteral("document_details"), QStringLiteral("doc_id"), QStringLiteral("d9")),
            QSet<QString>{name});
  EXPECT_EQ(m->image(name), pngBytes(1300, 'm')) << "A shows the picture";
  EXPECT_TRUE(hasRowOn(*dev, name));
  EXPECT_EQ(deletesSent(), 0);
  EXPECT_TRUE(server.blob(kEmail, name) == pngBytes(1300, 'm')) << "the server keeps it";
}

}  // namespace
}  // namespace synctest
