// Moving a guest's data into the account at the first login, on real database files:
// the guest's plain file, the account's SQLCipher file, media folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "account_test_env.h"
#include "app/core/account/account_data_migration.h"
#include "app/core/account/auth_controller.h"
#include "app/core/api/db_key_source.h"
#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/media/media_crypto.h"
#include "app/core/security/db_key_store.h"

namespace accounttest {
namespace {

using app::account::AccountDataMigration;
using app::db::Executor;

const QString kMigratingEmail = QStringLiteral("guest-to-be@example.com");
const QString kMigratingPassword = QStringLiteral("secret-pw");

// A file that cannot be opened reads as empty, just like an empty one. A check that some text is
// absent therefore needs a second check that the file had content.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs each test in a temporary data root, starting in the guest scope with one registered user on
// the fake server. The query helpers go to whichever database is current, so the same SQL reads
// the guest's file before a successful move and the account's file after it.
class MigrationTest : public HttpsApiTest {
 protected:
  // The base class comes first because `client` and `server` are used below. The data root and the
  // guest scope are set before the DatabaseManager is built, so that it works in the temporary
  // folder from its start.
  void SetUp() override {
    HttpsApiTest::SetUp();
    ASSERT_TRUE(root.isValid());
    previousRoot = qgetenv("VRLNT_DATA_DIR");
    qputenv("VRLNT_DATA_DIR", root.path().toUtf8());
    app::AppPaths::setAccountScope(std::nullopt);
    keys = std::make_unique<app::DbKeyStore>([this] { return root.path(); }, app::ProtectedData::currentUser(),
                                             std::make_shared<app::api::ApiDbKeySource>(*client));
    databases = std::make_unique<app::DatabaseManager>();
    user = &server.addUser(kMigratingEmail, kMigratingPassword);
  }
  void TearDown() override {
    // `databases` is null when SetUp stopped at its ASSERT, or when a test stopped between
    // dropping the manager and building a new one.
    if (databases) {
      // The handle is taken before shutdown() so that the database can still be closed afterwards.
      // Waiting for the close matters because `root` deletes the folder when the fixture is
      // destroyed.
      auto db = databases->database();
      databases->shutdown();
      db->close().waitForFinished();
    }
    app::AppPaths::setAccountScope(std::nullopt);
    qputenv("VRLNT_DATA_DIR", previousRoot);
  }

  // Borrowed pointers to the fixture's objects, collected anew on each call, so a test that
  // replaces `databases` gets the new manager. The media functions are the real ones, which is why
  // the tests can check the encrypted bytes.
  app::account::AccountServices services() {
    return {databases.get(), client.get(), &tokens, keys.get(), &mediaKeys,
            {&app::media::MediaCrypto::isEncryptedBytes, &app::media::MediaCrypto::aesGcmEncrypt}};
  }
  app::api::AuthResult login() { return await(client->login(kMigratingEmail, kMigratingPassword)); }
  // Starts the move and returns at once; the caller awaits the future. The same login answer may
  // be passed again, which the retry and second-call tests use to repeat a move without another
  // login.
  QFuture<bool> move(const app::api::AuthResult& r) {
    return AccountDataMigration::onLoginSuccess(services(), r, r.userUuid);
  }

  QString guestDir() const { return root.filePath(QStringLiteral("guest")); }
  QString accountDir() const { return root.filePath(QStringLiteral("accounts/") + user->uuid); }

  // Looks up the current database on each call instead of keeping a handle, because a move
  // switches to another one. It blocks until `fn` has run and returns its result.
  template <class F>
  auto onCurrent(F fn) {
    return databases->database()->runSync(fn);
  }
  // Gives -1 when the query yields no value. No COUNT can return that, so a missing row cannot
  // pass for an expected 0.
  qint64 count(const QString& sql) {
    return onCurrent([sql](Executor& x) { return x.selectValue<int64_t>(sql).value_or(-1); });
  }
  // Gives the marker "<null>" when there is no value, so a failed comparison shows that the value
  // was absent rather than empty.
  QString text(const QString& sql) {
    return onCurrent([sql](Executor& x) { return x.selectValue<QString>(sql).value_or(QStringLiteral("<null>")); });
  }

  // A guest with one of every kind of row; the child doc group comes before its parent.
  void seedGuest() {
    // dg-child gets its parent in a separate UPDATE, since dg-parent does not exist yet when the
    // child is inserted. A copy in row order then meets a child whose parent has not been copied.
    // Task t2 is a deleted row beside the live t1, to show that deletions travel along with live
    // data.
    onCurrent([](Executor& x) {
      x.exec(QStringLiteral(R"(
        INSERT INTO categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('c1', 'Mine', 10, 1, 2, 1);
        INSERT INTO categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('preset_work', '工作职场', 11, 1, 1, 1);
        INSERT INTO "groups" (id, category_id, name, sort, created_at, updated_at, sync_state) VALUES ('g1', 'c1', 'G', 0, 1, 1, 1);
        INSERT INTO tasks (id, title, category_id, group_id, created_at, updated_at, sync_state) VALUES ('t1', 'Task', 'c1', 'g1', 1, 3, 1);
        INSERT INTO tasks (id, title, category_id, created_at, updated_at, deleted_at, sync_state) VALUES ('t2', 'Gone', 'preset_work', 1, 3, 4, 1);
        INSERT INTO reminders (id, task_id, time, created_at) VALUES ('r1', 't1', '08:30', 1);
        INSERT INTO task_details (task_id, detail, updated_at) VALUES ('t1', '[{"insert":"hi\n"}]', 3);
        INSERT INTO media_refs (local_ref, kind, task_id, created_at) VALUES ('img1', 'image', 't1', 1);
        INSERT INTO pending_deletes (server_ref, kind) VALUES ('srv-old', 'image');
        INSERT INTO doc_categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('dc1', 'Docs', 1, 1, 1, 1);
        INSERT INTO doc_groups (id, category_id, name, sort, created_at, updated_at, sync_state) VALUES ('dg-child', 'dc1', 'Child', 0, 1, 1, 1);
        INSERT INTO doc_groups (id, category_id, name, sort, created_at, updated_at, sync_state) VALUES ('dg-parent', 'dc1', 'Parent', 1, 1, 1, 1);
        UPDATE doc_groups SET parent_id = 'dg-parent' WHERE id = 'dg-child';
        INSERT INTO documents (id, title, category_id, group_id, created_at, updated_at, sync_state) VALUES ('d1', 'Doc', 'dc1', 'dg-child', 1, 1, 1);
        INSERT INTO document_details (doc_id, detail, updated_at) VALUES ('d1', '[]', 1);
        INSERT INTO phrase_groups (id, category_id, name, sort, created_at, updated_at, sync_state) VALUES ('pg1', 'phrase_sys_default', 'P', 0, 1, 1, 1);
        INSERT INTO phrases (id, group_id, content, sort, created_at, updated_at, sync_state) VALUES ('p1', 'pg1', 'hello', 0, 1, 1, 1);
        INSERT INTO home_cards (id, source, x, y, w, h, created_at, updated_at) VALUES ('hc1', 'alarm', 0, 0, 1, 1, 1, 1);
        INSERT INTO home_card_items (card_id, item_key, updated_at) VALUES ('hc1', 'k1', 1);
      )"));
    });
    // The file belonging to the media_refs row img1. Its readable content lets a test tell an
    // encrypted copy from one that was merely moved.
    QDir().mkpath(guestDir() + QStringLiteral("/alarm_images"));
    QFile f(guestDir() + QStringLiteral("/alarm_images/img1.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PNG-BYTES");
  }

  // The account's file made by an earlier login on this PC: encrypted with its key.
  void makeEncryptedAccountFile(const QString& sql) {
    // The folder must exist before the database is opened in it. This works beside the
    // DatabaseManager, so the current scope stays the guest's, and the close is awaited so that
    // the later move finds a finished file. The last check makes sure that the test really starts
    // from an encrypted file.
    QDir().mkpath(accountDir());
    auto db = app::db::openAppDatabaseAt(accountDir() + QStringLiteral("/vorlenta.db"),
                                         app::databaseKeyFromText(user->dbKey));
    db->runSync([sql](Executor& x) { x.exec(sql); });
    db->close().waitForFinished();
    ASSERT_TRUE(app::DbKeyStore::isEncryptedFile(accountDir() + QStringLiteral("/vorlenta.db")));
  }

  // Account databases that were set aside under a ".locked-" name. The list is also empty when the
  // folder does not exist, so it says something only after a move has succeeded.
  QStringList lockedFiles() const {
    return QDir(accountDir()).entryList({QStringLiteral("vorlenta.db.locked-*")}, QDir::Files);
  }

  // Declared before `keys` and `databases` and so destroyed after them: the key store's path
  // function reads it, and the databases lie inside it.
  QTemporaryDir root;
  QByteArray previousRoot;
  std::unique_ptr<app::DbKeyStore> keys;
  std::unique_ptr<app::DatabaseManager> databases;
  RecordingMediaKeys mediaKeys;
  // Points at the server's own record, not a copy, so a change made through it, such as clearing
  // dbKey, alters what the server answers. Set in SetUp.
  fakeapi::User* user = nullptr;
};

// The guest has a preset category and a task that is already deleted, so nothing worth merging.
// The login must still switch to the account, while the guest's database and images stay where
// they are.
TEST_F(MigrationTest, OnlySeedsOrDeletedRowsAreNotMerged) {
  onCurrent([](Executor& x) {
    x.exec(QStringLiteral(R"(
      INSERT INTO categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('preset_work', '工作职场', 5, 1, 1, 1);
      INSERT INTO tasks (id, title, category_id, created_at, updated_at, deleted_at) VALUES ('t9', 'x', 'sys_default', 1, 1, 2);
    )"));
  });
  QDir().mkpath(guestDir() + QStringLiteral("/alarm_images"));
  // Opening for writing creates an empty file, and the temporary QFile closes it at the end of the
  // statement. No media_refs row names this image.
  QFile(guestDir() + QStringLiteral("/alarm_images/a.png")).open(QIODevice::WriteOnly);

  // False means that no guest data was moved, not that the login failed; the scope checks below
  // tell those apart.
  EXPECT_FALSE(await(move(login())));
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/alarm_images/a.png")));
  // The login itself went through: the account's encrypted database is the current one.
  EXPECT_EQ(databases->currentScope(), user->uuid);
  EXPECT_TRUE(databases->database()->isKeyed());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 0);
  // The media key is handed over even when there is nothing to merge.
  EXPECT_EQ(mediaKeys.key.size(), 32);
}

TEST_F(MigrationTest, GuestDataMovesIntoTheAccount) {
  seedGuest();
  // Counted now, while the guest's file is still current; after the move the same query reads the
  // account's file. Equal numbers at the end show that the copy neither doubled nor lost a system
  // category.
  const qint64 systemCategories = count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE is_system = 1"));

  EXPECT_TRUE(await(move(login())));

  // The guest's folder: database set aside, media gone to the account, encrypted.
  EXPECT_FALSE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db.migrated")));
  EXPECT_FALSE(QFile::exists(guestDir() + QStringLiteral("/alarm_images/img1.png")));
  const QByteArray media = bytesOf(accountDir() + QStringLiteral("/alarm_images/img1.png"));
  EXPECT_TRUE(app::media::MediaCrypto::isEncryptedBytes(media));
  EXPECT_FALSE(media.contains("PNG-BYTES"));

  // The account's database: encrypted, current, holding every guest row once.
  EXPECT_TRUE(app::DbKeyStore::isEncryptedFile(accountDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_EQ(databases->currentScope(), user->uuid);
  EXPECT_EQ(mediaKeys.key.size(), 32);
  // `expected` is not always a row count: some queries read a column through count(), such as the
  // deleted_at of 4 that t2 must keep. Both tasks arrive, the deleted one included, which makes 2.
  // The guest's pending_deletes row stays behind, hence 0.
  struct Row {
    const char* sql;
    qint64 expected;
  };
  for (const Row& r : {
           Row{"SELECT COUNT(*) FROM categories WHERE id IN ('c1', 'preset_work')", 2},
           Row{"SELECT sync_state FROM categories WHERE id = 'c1'", 1},
           Row{"SELECT COUNT(*) FROM \"groups\" WHERE id = 'g1'", 1},
           Row{"SELECT COUNT(*) FROM tasks", 2},
           Row{"SELECT deleted_at FROM tasks WHERE id = 't2'", 4},
           Row{"SELECT COUNT(*) FROM reminders WHERE task_id = 't1'", 1},
           Row{"SELECT COUNT(*) FROM task_details", 1},
           Row{"SELECT COUNT(*) FROM media_refs WHERE local_ref = 'img1'", 1},
           Row{"SELECT COUNT(*) FROM pending_deletes", 0},
           Row{"SELECT COUNT(*) FROM doc_groups WHERE id = 'dg-child' AND parent_id = 'dg-parent'", 1},
           Row{"SELECT COUNT(*) FROM documents WHERE group_id = 'dg-child'", 1},
           Row{"SELECT COUNT(*) FROM document_details", 1},
           Row{"SELECT COUNT(*) FROM phrases WHERE group_id = 'pg1'", 1},
           Row{"SELECT COUNT(*) FROM home_card_items", 1},
       }) {
    // Names the query in a failure message, since all rows share the one check below.
    SCOPED_TRACE(r.sql);
    EXPECT_EQ(count(QString::fromUtf8(r.sql)), r.expected);
  }
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE is_system = 1")), systemCategories);

  // Nothing secret reached the debug log.
  const QByteArray log = bytesOf(root.filePath(QStringLiteral("vorlenta_debug.log")));
  // This line gives the following ones their meaning: with a missing or empty log, every check for
  // an absent secret would pass. The key is searched for as given and in upper case, because
  // either spelling would give it away.
  EXPECT_TRUE(log.contains("[account]"));
  EXPECT_FALSE(log.contains(user->dbKey.toLatin1()));
  EXPECT_FALSE(log.contains(user->dbKey.toUpper().toLatin1()));
  EXPECT_FALSE(log.contains(secrets.values.value(QStringLiteral("access_token")).toLatin1()));
  EXPECT_FALSE(log.contains(secrets.values.value(QStringLiteral("refresh_token")).toLatin1()));
  EXPECT_FALSE(log.contains(kMigratingPassword.toLatin1()));
}

// A guest row whose key the account already has overwrites it, except where the guest
// row is NULL; an account's preset category keeps its own version; the account's
// encrypted file is opened with its key, never set aside.
TEST_F(MigrationTest, CollisionsKeepTheAccountsColumnsWhereTheGuestRowIsNull) {
  // Task tX is in both files. The account's title "acct", icon "acct-icon" and sync_state 0 meet
  // the guest's title "guest", no icon and sync_state 1; the result must be "guest", "acct-icon"
  // and 1. The category preset_work is the exception and stays "Work!".
  makeEncryptedAccountFile(QStringLiteral(R"(
    INSERT INTO categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('preset_work', 'Work!', 3, 1, 9, 0);
    INSERT INTO tasks (id, title, icon, category_id, created_at, updated_at, sync_state) VALUES ('tX', 'acct', 'acct-icon', 'sys_default', 1, 1, 0);
  )"));
  // The guest scope is still current, so these rows go into the guest's file. The task leaves out
  // its icon, which makes that column NULL.
  onCurrent([](Executor& x) {
    x.exec(QStringLiteral(R"(
      INSERT INTO categories (id, name, sort, created_at, updated_at, sync_state) VALUES ('preset_work', '工作职场', 5, 1, 1, 1);
      INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) VALUES ('tX', 'guest', 'preset_work', 1, 7, 1);
    )"));
  });

  EXPECT_TRUE(await(move(login())));
  EXPECT_TRUE(lockedFiles().isEmpty());
  EXPECT_EQ(text(QStringLiteral("SELECT title FROM tasks WHERE id = 'tX'")), QStringLiteral("guest"));
  EXPECT_EQ(text(QStringLiteral("SELECT icon FROM tasks WHERE id = 'tX'")), QStringLiteral("acct-icon"));
  EXPECT_EQ(count(QStringLiteral("SELECT sync_state FROM tasks WHERE id = 'tX'")), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM categories WHERE id = 'preset_work'")), QStringLiteral("Work!"));
}

// A crash after the copy but before the guest's file was set aside: the next login
// from the guest scope copies again over the same keys, duplicating nothing.
TEST_F(MigrationTest, ARetryAfterAnInterruptedMoveDuplicatesNothing) {
  seedGuest();
  const auto result = login();
  ASSERT_TRUE(await(move(result)));
  // Packs four counts into one number, so that one comparison covers them all. For instance 10
  // categories, 2 tasks, 2 doc groups and 1 phrase give 10020201. The parts stay apart as long as
  // the last three counts are below 100.
  const QString countsSql = QStringLiteral(
      "SELECT (SELECT COUNT(*) FROM categories) * 1000000 + (SELECT COUNT(*) FROM tasks) * 10000 + "
      "(SELECT COUNT(*) FROM doc_groups) * 100 + (SELECT COUNT(*) FROM phrases)");
  const qint64 after = count(countsSql);

  // Puts the guest's file back under its own name, which gives the state after such a crash: the
  // rows are in the account and the guest's database is still there. This comes before the switch,
  // so that the guest scope opens the restored file instead of starting a new one.
  ASSERT_TRUE(QFile::rename(guestDir() + QStringLiteral("/vorlenta.db.migrated"), guestDir() + QStringLiteral("/vorlenta.db")));
  // Needed for the second move to do anything, since a move in the account's own scope is a no-op.
  databases->switchAccount(std::nullopt);
  ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 2);  // the guest's file again

  // The guest's image already went to the account in the first move, so this one must also succeed
  // without finding it.
  EXPECT_TRUE(await(move(result)));
  EXPECT_EQ(count(countsSql), after);
  EXPECT_TRUE(lockedFiles().isEmpty());
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db.migrated")));
}

// The copy is one transaction: a row the account cannot take leaves none of the guest's
// rows in the account, and the guest's folder untouched.
TEST_F(MigrationTest, AFailedCopyLeavesNothingAndKeepsTheGuest) {
  seedGuest();
  onCurrent([](Executor& x) {
    x.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    x.exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, created_at, updated_at) VALUES ('bad', 'x', 'no-such', 1, 1)"));
    x.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
  });
  EXPECT_FALSE(await(move(login())));
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/alarm_images/img1.png")));
  // The failed copy does not undo the login: the account is current, just without the guest's
  // rows. Category c1 is valid by itself, so its absence shows the rollback.
  EXPECT_EQ(databases->currentScope(), user->uuid);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE id = 'c1'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 0);
}

TEST_F(MigrationTest, ACorruptGuestDatabaseIsKeptAndTheLoginGoesOn) {
  // The fixture's manager has to go before the guest's file is replaced underneath it.
  databases.reset();
  QDir().mkpath(guestDir());
  const QString file = guestDir() + QStringLiteral("/vorlenta.db");
  QByteArray garbage(8192, 'x');
  // The replacement is exactly 16 bytes long, the length of the SQLite file header, so the file
  // keeps its 8192 bytes and has no valid header.
  garbage.replace(0, 16, "not a database!!");
  {
    // The inner scope closes the file, which writes out its buffer before the database is opened
    // on it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
  }
  databases = std::make_unique<app::DatabaseManager>(app::db::openAppDatabaseAt(file, std::nullopt));

  EXPECT_FALSE(await(move(login())));
  // Byte for byte the same: the guest's file was neither repaired, replaced nor renamed.
  EXPECT_EQ(bytesOf(file), garbage);
  EXPECT_EQ(databases->currentScope(), user->uuid);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 0);
}

TEST_F(MigrationTest, AnUnavailableKeyFailsAndLeavesTheScope) {
  seedGuest();
  // Done before the login, so that the server has no key to give when the move asks for one.
  user->dbKey.clear();
  const auto result = login();
  // The failure arrives through the future, and await throws it here. Catching it by hand allows
  // the message to be checked; an exception of another type would leave the test body and fail the
  // test.
  try {
    await(move(result));
    ADD_FAILURE() << "expected a failure";
  } catch (const app::api::ApiStateError& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("取本地库密钥失败：服务端未配置密钥"));
  }
  // The key is needed before the switch, so a failure there leaves the guest current with both
  // seeded tasks, and no account file is created.
  EXPECT_EQ(databases->currentScope(), std::nullopt);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 2);
  EXPECT_TRUE(QFile::exists(guestDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_FALSE(QFile::exists(accountDir() + QStringLiteral("/vorlenta.db")));
  EXPECT_FALSE(tokensStored());  // no half login for the next start
  // The running mark is cleared after a failure too; otherwise it would block a later attempt for
  // this account.
  EXPECT_FALSE(AccountDataMigration::inFlight(user->uuid));
}

TEST_F(MigrationTest, SecondCallWhileRunningAndMissingUuid) {
  seedGuest();
  const auto result = login();
  // Nothing is awaited between the two calls, so the second one meets a move that is still
  // running. It must answer false without disturbing the first, which still completes with true.
  QFuture<bool> first = move(result);
  QFuture<bool> second = move(result);
  EXPECT_FALSE(await(second));
  EXPECT_TRUE(await(first));
  EXPECT_FALSE(AccountDataMigration::inFlight(user->uuid));

  // Already in that account's scope: nothing happens.
  EXPECT_FALSE(await(move(result)));

  // No uuid in the answer: no switch.
  auto noUuid = result;
  // Changes a copy, so `result` keeps its uuid.
  noUuid.userUuid.clear();
  // Kept to show that the database is not merely an equal one afterwards but the same object,
  // still open.
  auto db = databases->database();
  EXPECT_FALSE(await(AccountDataMigration::onLoginSuccess(services(), noUuid, QString())));
  EXPECT_EQ(databases->database(), db);
  EXPECT_FALSE(db->isClosed());
}

// A login runs in steps: the guest data move stores the login (the account's key needs
// it), then finalizeLogin publishes it. It is stored once: the login keeps its number
// from the first step on, so a sync cycle that began between the steps still holds,
// and a renewal answered after finalizeLogin lands on the login it renewed.
TEST_F(MigrationTest, ALoginIsStoredOnceAndWhatBeganBetweenItsStepsHolds) {
  seedGuest();
  app::account::AuthController controller(*client, tokens);
  // The number before any login is stored. The move must raise it by exactly one, and neither
  // finalizeLogin nor the renewal may raise it again.
  const quint64 loggedOut = tokens.login();
  const auto result = login();
  ASSERT_TRUE(await(move(result)));
  const quint64 stored = tokens.login();
  EXPECT_EQ(stored, loggedOut + 1) << "the move stored the login";

  // Between the steps a request finds its access token expired; the server takes the
  // renewal (the refresh token of the login is used up) and answers it later.
  server.expireAllAccessTokens();
  // Holds back the answer to one refresh request; with `times` at 1, later ones are not affected.
  fakeapi::Fault held;
  held.hold = true;
  held.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh"), held);
  QFuture<app::api::Json> profile = client->profile();
  // Without this wait finalizeLogin could run before the renewal has reached the server, and the
  // test would miss the overlap it is about.
  ASSERT_TRUE(testutil::waitUntil([&] { return server.heldCount() == 1; }));

  await(controller.finalizeLogin(result));
  EXPECT_TRUE(controller.state().loggedIn);
  EXPECT_EQ(tokens.login(), stored) << "finalizeLogin stored the login a second time";
  // Released only after finalizeLogin, so the renewed tokens arrive when the login is already
  // published. They must still be stored, because the refresh token from `result` is used up.
  server.releaseHeld();
  EXPECT_NO_THROW(await(profile));
  const std::optional<QString> access = await(tokens.accessToken());
  const std::optional<QString> refresh = await(tokens.refreshToken());
  ASSERT_TRUE(access && refresh);
  EXPECT_NE(*refresh, result.refreshToken) << "the renewal was dropped";
  EXPECT_TRUE(server.isAccessTokenValid(*access));
  EXPECT_TRUE(server.isRefreshTokenValid(*refresh));
  EXPECT_EQ(tokens.login(), stored);
}

TEST_F(MigrationTest, PendingCount) {
  // A database of its own, apart from the fixture's manager, which is why the test closes it
  // itself at the end.
  auto db = app::db::openInMemoryDatabase();
  // Whatever a fresh database already counts is subtracted below, so the check does not depend on
  // the seeded rows.
  const qint64 base = await(AccountDataMigration::pendingCount(db));
  db->runSync([](Executor& x) {
    x.exec(QStringLiteral(R"(
      INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) VALUES ('a', 'a', 'sys_default', 1, 1, 1);
      INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) VALUES ('b', 'b', 'sys_default', 1, 1, 1);
      INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) VALUES ('c', 'c', 'sys_default', 1, 1, 0);
      INSERT INTO reminders (id, task_id, time, created_at) VALUES ('r', 'a', '09:00', 1);
      INSERT INTO pending_deletes (server_ref, kind) VALUES ('s1', 'image'), ('s2', 'image'), ('s3', 'attachment');
    )"));
  });
  // Tasks a and b, with sync_state 1, count 2 and the three pending deletes count 3, which makes
  // 5. Task c has sync_state 0 and the reminder adds nothing of its own.
  EXPECT_EQ(await(AccountDataMigration::pendingCount(db)) - base, 5);
  db->close().waitForFinished();
}

}  // namespace
}  // namespace accounttest
