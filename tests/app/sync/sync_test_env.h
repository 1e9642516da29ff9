#pragma once
// Shared pieces of the sync tests: the fake API server with its own clock, and
// "devices": each a real database file, its own preferences, token store, client and
// sync engine, logged in to the same account.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/api/api_test_env.h"
#include "app/core/database/open_database.h"
#include "app/core/sync/sync_engine.h"
#include "app/main/module_sync_data.h"

namespace synctest {

using apitest::await;
using app::sync::Json;
using app::db::Executor;
using app::db::SqlParams;

inline constexpr int64_t kT0 = 1'700'000'000;  // the tests' "now", seconds
inline const QString kEmail = QStringLiteral("sync@example.com");

struct Device {
  Device(fakeapi::FakeApiServer& server, const QString& dbFile, vorlenta::ManualClock& clock, const QString& machine)
      : clock(clock), fingerprint(apitest::fixedSources(machine)) {
    app::api::ApiClientOptions o;
    o.baseUrl = server.baseUrl();
    // Limits that only end a hung test: a pull of 100,000 records on a loaded machine
    // can pause for seconds between reads.
    o.requestTimeoutMs = 120'000;
    o.transferTimeoutMs = 120'000;
    client = std::make_unique<app::api::ApiClient>(tokens, fingerprint, o);
    app::db::OpenOptions opts;
    opts.clock = &clock;
    opts.busyTimeoutMs = 200;
    db = app::db::openAppDatabaseAt(dbFile, std::nullopt, opts);
    makeEngine();
  }

  void makeEngine() {
    app::sync::SyncEngineDeps d;
    d.db = db;
    d.client = client.get();
    d.prefs = &prefs;
    d.tokens = &tokens;
    d.clock = &clock;
    d.reconcileEveryN = [this] { return reconcileEveryN; };
    d.console = [this](const QString& line) { console << line; };
    d.freeSpace = freeSpace;
    d.data = app::moduleSyncData(db, &clock, images);
    engine = std::make_shared<app::sync::SyncEngine>(d);
  }

  void login(fakeapi::FakeApiServer& server, const QString& email = kEmail) {
    const QString fp = await(fingerprint.get()).value_or(QString());
    const auto t = server.issueTokens(email, fp);
    await(tokens.save(t.access, t.refresh, server.user(email)->id, server.user(email)->uuid));
  }

  // `limitMs` only ends a sync that hangs; a very large pull takes minutes on a busy machine.
  void sync(int limitMs = 120000) { await(engine->sync(), limitMs); }

  int exec(const QString& sql, const SqlParams& params = {}) {
    return db->runSync([&](Executor& x) { return x.execute(sql, params); });
  }
  template <class T = int64_t>
  std::optional<T> value(const QString& sql, const SqlParams& params = {}) {
    return db->runSync([&](Executor& x) { return x.selectValue<T>(sql, params); });
  }
  int64_t count(const QString& sql, const SqlParams& params = {}) { return value<int64_t>(sql, params).value_or(0); }
  std::vector<app::db::ResultRow> rows(const QString& sql, const SqlParams& params = {}) {
    return db->runSync([&](Executor& x) { return x.select(sql, params); });
  }
  int64_t pending() {
    int64_t n = 0;
    for (const auto& t : app::sync::entityTypes())
      n += count(QStringLiteral("SELECT count(*) FROM %1 WHERE sync_state = 1").arg(QString::fromLatin1(t.table)));
    return n;
  }

  vorlenta::ManualClock& clock;
  apitest::MemorySecrets secrets;
  apitest::MemoryPrefs prefs;
  app::api::TokenStore tokens{secrets, prefs, clock};
  app::device::DeviceFingerprint fingerprint;
  std::unique_ptr<app::api::ApiClient> client;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<app::sync::SyncEngine> engine;
  int64_t reconcileEveryN = 1000;  // no manifest unless a test asks for it
  const app::media::ImageStore* images = nullptr;  // the phrases' pictures (makeEngine)
  std::function<qint64(const QString&)> freeSpace;  // the spool's disk (makeEngine); empty: the real one
  QStringList console;
};

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    server.setClock(&serverClock);
    ASSERT_TRUE(server.listen());
    server.addUser(kEmail, QStringLiteral("secret-1"));
  }

  std::unique_ptr<Device> makeDevice(const QString& name, bool loggedIn = true) {
    auto d = std::make_unique<Device>(server, dir.filePath(name + QStringLiteral(".db")), clock,
                                      QStringLiteral("%1").arg(qHash(name), 32, 16, QLatin1Char('a')));
    if (loggedIn) d->login(server);
    return d;
  }

  // Live rows on a device, as the tests create them (pending, like a user's edit).
  static void addCategory(Device& d, const QString& id, int64_t t = kT0) {
    d.exec(QStringLiteral("INSERT INTO categories (id, name, icon, is_system, sort, created_at, updated_at, "
                          "sync_state) VALUES (?, ?, NULL, 0, 10, ?, ?, 1)"),
           {id, QStringLiteral("分类 ") + id, t, t});
  }
  static void addGroup(Device& d, const QString& id, const QString& cat, int64_t t = kT0) {
    d.exec(QStringLiteral("INSERT INTO groups (id, category_id, name, sort, created_at, updated_at, sync_state) "
                          "VALUES (?, ?, ?, 1, ?, ?, 1)"),
           {id, cat, QStringLiteral("组 ") + id, t, t});
  }
  static void addTask(Device& d, const QString& id, const QString& cat, const std::optional<QString>& group,
                      int64_t t = kT0) {
    d.exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, group_id, created_at, updated_at, sync_state) "
                          "VALUES (?, ?, ?, ?, ?, ?, 1)"),
           {id, QStringLiteral("任务 ") + id, cat, group, t, t});
  }

  QTemporaryDir dir;
  fakeapi::FakeApiServer server;
  vorlenta::ManualClock serverClock{kT0 * 1000};
  vorlenta::ManualClock clock{kT0 * 1000};
};

}  // namespace synctest
