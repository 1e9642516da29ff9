// The holds of a database's content end when the database is left. A picture deleted in
// an editor still open at quit, logout or account switch is swept against the database
// of the content that held it, before that database closes: its file and row go, and a
// signed-in user's server copy is queued for deletion and deleted at the next start of
// that account. A release a crash left unswept is swept at the next start, while a
// database replaced by a fresh one deletes nothing.
//
// The editor is the real rich-text editor saved by the document session; the media
// sync, the database manager, the sync provider and the sweeps are wired as the
// program's start-up wires them, against the fake server.

#include "media_hold_env.h"

#include "app/core/account/auth_controller.h"
#include "app/core/api/logout_hook.h"
#include "app/core/foundation/pending_saves.h"

namespace synctest {
namespace {

using app::PendingSaves;

class MediaLeaveTest : public MediaHoldTest {
 protected:
  QString dbFile(const QString& name = QStringLiteral("a")) const { return dir.filePath(name + QStringLiteral(".db")); }

  // The next start of the account whose database is `name`: its file opened again, with
  // a media sync over it.
  void startAgain(const QString& name = QStringLiteral("a")) {
    app::db::OpenOptions opts;
    opts.clock = &clock;
    dev->db = app::db::openAppDatabaseAt(dbFile(name), std::nullopt, opts);
    dev->makeEngine();
    m->makeService();
  }

  // A picture of document `id`, saved; a signed-in user's uploaded. Answers the name the
  // stored body uses.
  QString storedPicture(const QString& id, bool signedIn, char fill) {
    const QString pic = m->saveImage(pngBytes(1000, fill));
    addDocument(id, {pic});
    saveBody(id, {pic});
    if (!signedIn) return pic;
    await(m->service->mediaSync());
    return m->serverRefOf(pic).value_or(QString());
  }

  // The program's editor on document `id`, its picture deleted by Backspace and the
  // deletion saved: the editor still holds it.
  std::unique_ptr<DocEditorRig> editorThatDeletedThePicture(const QString& id, const QString& name) {
    auto rig = std::make_unique<DocEditorRig>(
        *m, dev->db, clock, id, registerMedia(), [this] { return m->service->localRefToServerRefMap(); });
    EXPECT_TRUE(testutil::waitUntil([&] { return !rig->editor->isLoading(); }));
    rig->caretAfterPicture();
    rig->key(Qt::Key_Backspace);
    EXPECT_TRUE(testutil::waitUntil([&] { return storedRefs(id).isEmpty() && !rig->session->unsaved(); }))
        << "the deletion was saved";
    EXPECT_TRUE(hasFile(name)) << "the open editor can bring it back";
    EXPECT_TRUE(hasRow(name));
    return rig;
  }

  // The editor goes as the program's engine takes it down, after its database changed
  // or closed: nothing is saved any more.
  static void editorGoes(std::unique_ptr<DocEditorRig>& rig) {
    rig->window.reset();
    rig->session.reset();
    rig.reset();
    QCoreApplication::processEvents();
  }

  int deletesSent(const QString& name) {
    return server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + name);
  }
};

// Quit with the editor open: the quit's saves, then the sweep of what the editors held
// against the open database, before it closes. At the next start the file and row are
// gone and a signed-in user's server copy is deleted.
TEST_F(MediaLeaveTest, APictureDeletedInAnEditorOpenAtQuitIsSweptBeforeTheDatabaseCloses) {
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "guest");
    const QString id = signedIn ? QStringLiteral("signed") : QStringLiteral("guest");
    const QString name = storedPicture(id, signedIn, signedIn ? 's' : 'g');
    ASSERT_FALSE(name.isEmpty()) << "the picture was uploaded";
    const QString leftDb = dev->db->path();
    auto program = std::make_unique<ProgramMedia>(*m, *dev, clock);
    m->service = program->provider->media();
    std::unique_ptr<DocEditorRig> rig = editorThatDeletedThePicture(id, name);
    server.clearJournal();

    // What the quit does (AppExitBridge): the pending saves and their last steps, then
    // the database closes; the editors go with the engine after that.
    await(PendingSaves::flushAll());
    EXPECT_FALSE(hasFile(name)) << "the quit waited for the sweep, its file included";
    EXPECT_FALSE(hasRow(name));
    EXPECT_EQ(pendingDeletes(), signedIn ? 1 : 0);
    program->manager->shutdown();
    editorGoes(rig);
    EXPECT_FALSE(program->sweptIn.isEmpty());
    EXPECT_EQ(program->sweptIn.count(leftDb), program->sweptIn.size()) << "only against the open database";
    program.reset();

    startAgain();
    EXPECT_FALSE(hasFile(name));
    EXPECT_FALSE(hasRow(name));
    EXPECT_EQ(storedRefs(id), QSet<QString>{});
    if (signedIn) {
      EXPECT_EQ(deletesSent(name), 0) << "not sent before the quit";
      await(m->service->mediaSync());
      EXPECT_EQ(deletesSent(name), 1) << "the server copy is deleted at the next start";
      EXPECT_EQ(pendingDeletes(), 0);
    }
  }
}

// Logout and account switch with a released picture: the picture is swept against the
// database of the account that is left, before it changes, its server copy queued there
// and deleted at that account's next start; the editor that goes after the change
// sweeps nothing in the database that follows.
TEST_F(MediaLeaveTest, APictureReleasedAtLogoutOrSwitchIsSweptAgainstTheAccountLeft) {
  struct Case {
    const char* name;
    bool logout;  // else a switch to another account
  };
  const Case cases[] = {{"logout", true}, {"switch to another account", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const QString id = QStringLiteral("doc-%1").arg(n);
    const QString name = storedPicture(id, true, char('k' + n));
    ASSERT_FALSE(name.isEmpty()) << "the picture was uploaded";
    const QString accountFolder = m->scopeDir;
    const QString leftDb = dev->db->path();
    const QString nextFolder = dir.filePath(QStringLiteral("next-%1").arg(n));
    const QString nextDb = dbFile(QStringLiteral("next-%1").arg(n));
    auto program = std::make_unique<ProgramMedia>(*m, *dev, clock, [&](const std::optional<QString>&) {
      app::db::OpenOptions opts;
      opts.clock = &clock;
      return app::db::openAppDatabaseAt(nextDb, std::nullopt, opts);
    });
    m->service = program->provider->media();
    // The scope folder follows the database, as the program's paths do.
    QObject::connect(program->manager.get(), &app::DatabaseManager::databaseChanged, program->provider.get(),
                     [this, nextFolder] {
                       m->scopeDir = nextFolder;
                       m->service = nullptr;
                     });
    std::unique_ptr<DocEditorRig> rig = editorThatDeletedThePicture(id, name);
    server.clearJournal();

    if (c.logout) {
      // The user's logout: the pending saves, then the logout hook closes the database.
      app::account::AuthController auth(*dev->client, dev->tokens, nullptr, {});
      app::api::setLogoutHook([&] { program->manager->closeForLogout(); });
      await(auth.logout());
      app::api::setLogoutHook(nullptr);
    } else {
      // A login to another account: the pending saves reach the database that is left,
      // then the manager switches (the login's data migration does both).
      await(PendingSaves::flushAll(PendingSaves::kAccountChangeLimitMs));
      program->manager->switchAccount(QStringLiteral("other-account"));
    }
    EXPECT_NE(program->manager->database()->path(), leftDb);
    editorGoes(rig);
    EXPECT_FALSE(program->sweptIn.isEmpty());
    EXPECT_EQ(program->sweptIn.count(leftDb), program->sweptIn.size())
        << "swept against the account left, never the next: " << program->sweptIn.join(u' ').toStdString();
    program.reset();

    m->scopeDir = accountFolder;
    startAgain();  // the account's next start
    EXPECT_FALSE(hasFile(name));
    EXPECT_FALSE(hasRow(name));
    EXPECT_EQ(pendingDeletes(), 1);
    EXPECT_EQ(deletesSent(name), 0);
    if (!await(dev->tokens.isLoggedIn())) dev->login(server);
    await(m->service->mediaSync());
    EXPECT_EQ(deletesSent(name), 1) << "the server copy is deleted at the account's next start";
  }
}

// A release a crash left unswept (the deletion saved in the open editor, then the program
// ended before the sweep): the release is recorded with the row, and the next start's
// clean-up sweeps it, its server copy with it, for a guest (the guest's start-up
// clean-up) and a signed-in user (the start's sync pass, whose next pass sends the
// delete). A picture whose name a text of another device took (no release of this
// device) loses only this device's row and file: its server copy stays. A damaged
// database replaced by a fresh one has no rows: the clean-up deletes no file of the
// folder and nothing on the server.
TEST_F(MediaLeaveTest, AReleaseACrashLeftIsSweptAtTheNextStartAndAFreshDatabaseDeletesNothing) {
  struct Case {
    const char* name;
    bool signedIn;
    bool ownRelease;  // else the stored text lost the picture without this device's save
    bool freshDatabase;
  };
  const Case cases[] = {
      {"guest, own release", false, true, false},
      {"signed in, own release", true, true, false},
      {"signed in, a text of another device dropped it", true, false, false},
      {"guest, fresh database beside the files", false, true, true},
      {"signed in, fresh database beside the files", true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("crash-%1").arg(++n);
    const QString name = storedPicture(id, c.signedIn, char('a' + n));
    ASSERT_FALSE(name.isEmpty());
    if (c.ownRelease) {
      // The deletion in the open editor is saved; the program ends before the sweep.
      std::unique_ptr<DocEditorRig> rig = editorThatDeletedThePicture(id, name);
      EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE released_at IS NOT NULL AND "
                                          "(local_ref = ?1 OR server_ref = ?1)"),
                           {name}),
                1)
          << "the release is recorded with the save";
      editorGoes(rig);
      released.clear();  // nothing swept them
    } else {
      dev->exec(QStringLiteral("UPDATE document_details SET detail = ? WHERE doc_id = ?"), {docBody({}), id});
    }
    ASSERT_TRUE(hasRow(name));
    ASSERT_TRUE(hasFile(name));
    if (c.freshDatabase) startAgain(QStringLiteral("fresh-%1").arg(n));
    else startAgain();
    server.clearJournal();

    ProgramMedia program(*m, *dev, clock);
    if (c.signedIn) {
      EXPECT_TRUE(await(program.provider->syncInBackground())) << "the start's pass";
      EXPECT_EQ(pendingDeletes(), c.ownRelease && !c.freshDatabase ? 1 : 0);
      EXPECT_TRUE(await(program.provider->syncInBackground())) << "the next pass";
    } else {
      // What the gate runs at a guest's start.
      await(program.provider->media()->gcOrphanMediaRefs());
    }
    EXPECT_EQ(hasFile(name), c.freshDatabase);
    EXPECT_FALSE(hasRow(name));
    EXPECT_EQ(pendingDeletes(), 0);
    EXPECT_EQ(deletesSent(name), c.signedIn && c.ownRelease && !c.freshDatabase ? 1 : 0);
    if (c.signedIn && !c.freshDatabase)
      EXPECT_EQ(server.blob(kEmail, name).has_value(), !c.ownRelease) << "the server keeps what this device did not let go";
  }
}

}  // namespace
}  // namespace synctest
