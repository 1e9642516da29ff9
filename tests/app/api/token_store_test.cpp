// TokenStore: effective now, the login window, what save and clear keep, the
// single-flight clear, the legacy fallback and migration, and the real stores.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "api_test_env.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/api/app_token_backends.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"

namespace apitest {
namespace {

using app::api::TokenStore;
namespace keys = app::api::token_keys;

TEST(TokenStoreRules, EffectiveNow) {
  struct Case {
    qint64 now;
    std::optional<qint64> lastServer;
    qint64 expected;
  };
  const Case cases[] = {
      {1'699'990'000, 1'700'000'000, 1'699'999'400},  // a clock turned back is overruled
      {1'700'000'100, 1'700'000'000, 1'700'000'100},  // a clock ahead is not
      {1'699'999'400, 1'700'000'000, 1'699'999'400},
      {1'699'999'401, 1'700'000'000, 1'699'999'401},
      {1'600'000'000, std::nullopt, 1'600'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TokenStore::effNowFor(c.now, c.lastServer), c.expected) << c.now;
  }
}

TEST(TokenStoreRules, LoginWindow) {
  EXPECT_FALSE(TokenStore::loginWindowPassed(1'702'592'000, 1'700'000'000));
  EXPECT_TRUE(TokenStore::loginWindowPassed(1'702'592'001, 1'700'000'000));
  EXPECT_FALSE(TokenStore::loginWindowPassed(2'000'000'000, std::nullopt));
}

class TokenStoreTest : public ::testing::Test {
 protected:
  MemorySecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock{1'700'000'000'000};
  TokenStore store{secrets, prefs, clock};
};

TEST_F(TokenStoreTest, LoginWindowUsesTheServerTimeWhenTheClockIsTurnedBack) {
  await(store.saveLoginAt(1'700'000'000));
  await(store.saveServerTime(1'702'592'601 + 600));
  clock.setMs(1'690'000'000'000);  // local clock far in the past
  EXPECT_TRUE(store.loginExpired());
}

TEST_F(TokenStoreTest, SaveAndClearKeepTheRightFacts) {
  prefs.values.insert(keys::kLegacyAccess, QStringLiteral("plain-a"));
  await(store.save(QStringLiteral("a1"), QStringLiteral("r1"), 42, QStringLiteral("uuid-1")));
  EXPECT_FALSE(prefs.values.contains(keys::kLegacyAccess));
  await(store.save(QStringLiteral("a2"), QStringLiteral("r2"), 42, QString()));
  EXPECT_EQ(store.cachedUserUUID(), QStringLiteral("uuid-1"));
  EXPECT_EQ(await(store.accessToken()), QStringLiteral("a2"));
  EXPECT_EQ(await(store.refreshToken()), QStringLiteral("r2"));

  await(store.saveServerTime(200));
  await(store.saveServerTime(100));
  EXPECT_EQ(store.lastServerTime(), 200);
  await(store.saveLoginAt(150));
  await(store.savePendingDeletion(true));
  await(store.saveInitialized(true));

  prefs.log.clear();
  await(store.clear());
  EXPECT_FALSE(await(store.isLoggedIn()));
  EXPECT_FALSE(await(store.refreshToken()));
  EXPECT_FALSE(store.pendingDeletion());
  EXPECT_FALSE(store.initialized());
  EXPECT_EQ(store.userId(), 42);
  EXPECT_EQ(store.cachedUserUUID(), QStringLiteral("uuid-1"));
  EXPECT_EQ(store.loginAt(), 150);
  EXPECT_EQ(store.lastServerTime(), 200);
  EXPECT_EQ(prefs.log, QStringList({"remove vorlenta_access_token", "remove vorlenta_refresh_token",
                                    "remove vorlenta_pending_deletion", "remove vorlenta_initialized"}));
}

// A uuid from the server names the account's scope folder: one that cannot
// ("../../x y", or megabytes of text) is never stored, and one stored by an older
// version is dropped at its first read with one log line.
TEST_F(TokenStoreTest, UuidThatNamesNoFolderIsNeitherStoredNorHandedOut) {
  const QString good = QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15");
  const QString bads[] = {QStringLiteral("../../x y"), QStringLiteral(".."), QStringLiteral("a/b"),
                          QStringLiteral("名字"), QString(65, 'a'), QString(4 << 20, 'x')};
  const auto logText = [] {
    QFile f(app::debugLogPath().value_or(QString()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  for (const QString& bad : bads) {
    SCOPED_TRACE(bad.left(20).toStdString());
    prefs.values.clear();
    await(store.setUserUUID(bad));
    await(store.save(QStringLiteral("a"), QStringLiteral("r"), 7, bad));
    EXPECT_FALSE(prefs.values.contains(keys::kUserUuid));
    await(store.setUserUUID(good));
    await(store.save(QStringLiteral("a"), QStringLiteral("r"), 7, bad));
    await(store.setUserUUID(bad));
    EXPECT_EQ(store.cachedUserUUID(), good) << "a bad uuid leaves the good one in place";

    prefs.values.insert(keys::kUserUuid, bad);  // stored before the check existed
    const qsizetype before = logText().count(QStringLiteral("[token] 已存的 user_uuid 不是合法的目录名 → 丢弃"));
    EXPECT_EQ(store.cachedUserUUID(), std::nullopt);
    EXPECT_FALSE(prefs.values.contains(keys::kUserUuid)) << "dropped from the preferences";
    EXPECT_EQ(store.cachedUserUUID(), std::nullopt);
    EXPECT_EQ(logText().count(QStringLiteral("[token] 已存的 user_uuid 不是合法的目录名 → 丢弃")), before + 1);
  }
  EXPECT_FALSE(logText().contains(QStringLiteral("../../x y"))) << "the uuid itself is not logged";
}

TEST_F(TokenStoreTest, ValuesOfAnotherKindReadAsAbsent) {
  prefs.values.insert(keys::kUserId, QStringLiteral("42"));
  prefs.values.insert(keys::kPendingDeletion, QVariant::fromValue(qint64(1)));
  EXPECT_FALSE(store.userId());
  EXPECT_FALSE(store.pendingDeletion());
}

TEST_F(TokenStoreTest, SecureTokenFallsBackToTheLegacyText) {
  struct Case {
    std::optional<QString> secure;
    std::optional<QString> legacy;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {QStringLiteral("s"), QStringLiteral("l"), QStringLiteral("s")},
      {QString(), QStringLiteral("l"), QStringLiteral("l")},  // present but empty
      {std::nullopt, QStringLiteral("l"), QStringLiteral("l")},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    secrets.values.clear();
    prefs.values.clear();
    if (c.secure) secrets.values.insert(keys::kSecureAccess, *c.secure);
    if (c.legacy) prefs.values.insert(keys::kLegacyAccess, *c.legacy);
    EXPECT_EQ(await(store.accessToken()), c.expected);
  }
}

TEST_F(TokenStoreTest, MigrationTable) {
  struct Case {
    const char* name;
    std::optional<QString> legacyAccess, legacyRefresh, secureAccess, secureRefresh;
    std::optional<QString> afterAccess, afterRefresh;
  };
  const Case cases[] = {
      {"secure wins", "old-a", std::nullopt, "new-a", std::nullopt, "new-a", std::nullopt},
      {"both moved", "old-a", "old-r", std::nullopt, std::nullopt, "old-a", "old-r"},
      {"empty secure is filled", "old-a", "old-r", QString(), "new-r", "old-a", "new-r"},
      {"empty legacy is not moved", QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    secrets.values.clear();
    prefs.values.clear();
    if (c.legacyAccess) prefs.values.insert(keys::kLegacyAccess, *c.legacyAccess);
    if (c.legacyRefresh) prefs.values.insert(keys::kLegacyRefresh, *c.legacyRefresh);
    if (c.secureAccess) secrets.values.insert(keys::kSecureAccess, *c.secureAccess);
    if (c.secureRefresh) secrets.values.insert(keys::kSecureRefresh, *c.secureRefresh);
    await(store.migrateLegacyTokens());
    const auto get = [&](const char* k) -> std::optional<QString> {
      if (!secrets.values.contains(k)) return std::nullopt;
      return secrets.values.value(k);
    };
    EXPECT_EQ(get(keys::kSecureAccess).value_or("<none>"), c.afterAccess.value_or(c.secureAccess.value_or("<none>")));
    EXPECT_EQ(get(keys::kSecureRefresh).value_or("<none>"), c.afterRefresh.value_or(c.secureRefresh.value_or("<none>")));
    EXPECT_FALSE(prefs.values.contains(keys::kLegacyAccess));
    EXPECT_FALSE(prefs.values.contains(keys::kLegacyRefresh));
  }
  // Nothing legacy: the secret store is not even read.
  secrets.reads = 0;
  await(store.migrateLegacyTokens());
  EXPECT_EQ(secrets.reads, 0);
}

// A secret store whose operations finish only when the test says so.
class HeldSecrets : public MemorySecrets {
 public:
  QFuture<void> remove(const QString& key) override {
    ++removes;
    values.remove(key);
    auto p = vorlenta::futures::makePromise<void>();
    held.append(p);
    return p->future();
  }
  void releaseAll() {
    auto list = std::move(held);
    held.clear();
    for (auto& p : list) vorlenta::futures::resolve(p);
  }
  QList<vorlenta::futures::PromisePtr<void>> held;
};

TEST(TokenStoreClear, OverlappingClearsShareOneRun) {
  HeldSecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock;
  TokenStore store(secrets, prefs, clock);

  auto first = store.clear();
  auto second = store.clear();
  testutil::waitUntil([&] { return !secrets.held.isEmpty(); });
  EXPECT_EQ(secrets.removes, 1);
  secrets.releaseAll();  // access token deleted → refresh token next
  testutil::waitUntil([&] { return !secrets.held.isEmpty(); });
  secrets.releaseAll();
  await(first);
  await(second);
  EXPECT_EQ(secrets.removes, 2);

  // A clear after the first has completed runs again.
  auto third = store.clear();
  for (int i = 0; i < 2; ++i) {
    testutil::waitUntil([&] { return !secrets.held.isEmpty(); });
    secrets.releaseAll();
  }
  await(third);
  EXPECT_EQ(secrets.removes, 4);
}

// A secret store whose every operation waits until the test lets it finish, like a
// slow disk: the token store's steps then overlap with whatever is called meanwhile.
class GatedSecrets : public app::api::SecretStore {
 public:
  QFuture<std::optional<QString>> read(const QString& key) override {
    auto p = vorlenta::futures::makePromise<std::optional<QString>>();
    gates.append([this, key, p] {
      vorlenta::futures::resolve(p, values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt);
    });
    return p->future();
  }
  QFuture<void> write(const QString& key, const QString& value) override {
    return gated([this, key, value] { values.insert(key, value); });
  }
  QFuture<void> remove(const QString& key) override {
    return gated([this, key] { values.remove(key); });
  }
  // Opens the waiting operations, in the order they were asked, until `f` is done, and
  // answers its result.
  template <class T>
  T resultOpeningGates(QFuture<T> f) {
    while (testutil::waitUntil([&] { return f.isFinished() || !gates.isEmpty(); }) && !f.isFinished()) {
      auto next = gates.takeFirst();
      next();
    }
    return await(f);
  }
  QHash<QString, QString> values;
  QList<std::function<void()>> gates;

 private:
  QFuture<void> gated(std::function<void()> effect) {
    auto p = vorlenta::futures::makePromise<void>();
    gates.append([effect, p] {
      effect();
      vorlenta::futures::resolve(p);
    });
    return p->future();
  }
};

// Each login has its number. The writes of logins run one after another in the order
// they were called, a token read sees a whole login (the one stored by the writes
// called before it) and tells which, and a renewal lands only on its own login.
TEST(TokenStoreLogins, ReadsAndRenewalsBelongToOneLogin) {
  GatedSecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock;
  TokenStore store(secrets, prefs, clock);

  auto savedA = store.save(QStringLiteral("a-access"), QStringLiteral("a-refresh"), 7, QStringLiteral("uuid-a"));
  const quint64 loginA = store.login();
  auto readA = store.accessTokenOfLogin();       // called after the save: sees it whole
  auto renewA = store.saveRenewal(QStringLiteral("a2-access"), QStringLiteral("a2-refresh"), loginA);
  auto cleared = store.clear();                  // the logout, called while A's renewal waits
  const quint64 loggedOut = store.login();
  auto lateRenewA = store.saveRenewal(QStringLiteral("a3-access"), QStringLiteral("a3-refresh"), loginA);
  auto readOut = store.refreshTokenOfLogin();
  auto savedB = store.save(QStringLiteral("b-access"), QStringLiteral("b-refresh"), 8, QStringLiteral("uuid-b"));
  const quint64 loginB = store.login();
  auto readB = store.refreshTokenOfLogin();

  EXPECT_NE(loginA, loggedOut);
  EXPECT_NE(loggedOut, loginB);
  secrets.resultOpeningGates(savedA);
  const auto a = secrets.resultOpeningGates(readA);
  EXPECT_EQ(a.token, QStringLiteral("a-access"));
  EXPECT_EQ(a.login, loginA);
  EXPECT_TRUE(secrets.resultOpeningGates(renewA)) << "the renewal of the login that was current when it came";
  secrets.resultOpeningGates(cleared);
  EXPECT_FALSE(secrets.resultOpeningGates(lateRenewA)) << "a renewal after its login ended";
  const auto out = secrets.resultOpeningGates(readOut);
  EXPECT_FALSE(out.token.has_value()) << "neither A's renewed tokens nor B's yet";
  EXPECT_EQ(out.login, loggedOut);
  secrets.resultOpeningGates(savedB);
  const auto b = secrets.resultOpeningGates(readB);
  EXPECT_EQ(b.token, QStringLiteral("b-refresh"));
  EXPECT_EQ(b.login, loginB);
  EXPECT_EQ(store.userId(), 8);
  EXPECT_EQ(store.cachedUserUUID(), QStringLiteral("uuid-b"));
  EXPECT_EQ(secrets.values.value(keys::kSecureAccess), QStringLiteral("b-access"));
  EXPECT_TRUE(secrets.gates.isEmpty());
}

// A secret store whose writes fail while told to, like a full disk.
class RefusingSecrets : public MemorySecrets {
 public:
  QFuture<void> write(const QString& key, const QString& value) override {
    if (!refuse) return MemorySecrets::write(key, value);
    auto p = vorlenta::futures::makePromise<void>();
    vorlenta::futures::reject(p, std::make_exception_ptr(std::runtime_error("disk full")));
    return p->future();
  }
  bool refuse = false;
};

// Whether the current login is the one a save of these values stored (so that a second
// step of the same login need not store it again): a renewal keeps it so; another save,
// a clear, or a save whose writes failed do not.
TEST(TokenStoreLogins, TellsWhetherTheCurrentLoginIsTheOneASaveStored) {
  RefusingSecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock;
  TokenStore store(secrets, prefs, clock);
  const QString a = QStringLiteral("a-access"), ar = QStringLiteral("a-refresh"), uuid = QStringLiteral("uuid-a");
  EXPECT_FALSE(store.holdsSavedLogin(a, ar, 7, uuid)) << "nothing stored yet";

  await(store.save(a, ar, 7, uuid));
  const quint64 loginA = store.login();
  struct Case { QString access, refresh; qint64 user; QString uuid; bool held; } cases[] = {
      {a, ar, 7, uuid, true},
      {QStringLiteral("other"), ar, 7, uuid, false},
      {a, QStringLiteral("other"), 7, uuid, false},
      {a, ar, 8, uuid, false},
      {a, ar, 7, QStringLiteral("uuid-b"), false},
      {a, ar, 7, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store.holdsSavedLogin(c.access, c.refresh, c.user, c.uuid), c.held)
        << c.access.toStdString() << " " << c.refresh.toStdString() << " " << c.user << " " << c.uuid.toStdString();
  EXPECT_TRUE(await(store.saveRenewal(QStringLiteral("a2-access"), QStringLiteral("a2-refresh"), loginA)));
  EXPECT_TRUE(store.holdsSavedLogin(a, ar, 7, uuid)) << "a renewal goes on with the same login";
  EXPECT_EQ(store.login(), loginA);

  await(store.save(QStringLiteral("b-access"), QStringLiteral("b-refresh"), 8));
  EXPECT_FALSE(store.holdsSavedLogin(a, ar, 7, uuid));
  EXPECT_TRUE(store.holdsSavedLogin(QStringLiteral("b-access"), QStringLiteral("b-refresh"), 8));
  await(store.clear());
  EXPECT_FALSE(store.holdsSavedLogin(QStringLiteral("b-access"), QStringLiteral("b-refresh"), 8));

  secrets.refuse = true;
  EXPECT_ANY_THROW(await(store.save(a, ar, 7, uuid)));
  EXPECT_FALSE(store.holdsSavedLogin(a, ar, 7, uuid)) << "a save that failed stored no whole login";
  secrets.refuse = false;
  await(store.save(a, ar, 7, uuid));
  EXPECT_TRUE(store.holdsSavedLogin(a, ar, 7, uuid));
}

// A new login takes the old tokens away before it stores its user id, and stores its
// own tokens last: at no step do tokens sit beside another login's user id.
TEST(TokenStoreLogins, ANewLoginNeverPairsTokensWithAnotherUserId) {
  GatedSecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock;
  TokenStore store(secrets, prefs, clock);
  secrets.resultOpeningGates(store.save(QStringLiteral("a-access"), QStringLiteral("a-refresh"), 7));

  auto saved = store.save(QStringLiteral("b-access"), QStringLiteral("b-refresh"), 8);
  QStringList seen;
  while (testutil::waitUntil([&] { return saved.isFinished() || !secrets.gates.isEmpty(); }) && !saved.isFinished()) {
    secrets.gates.takeFirst()();
    const QString access = secrets.values.value(keys::kSecureAccess, QStringLiteral("-"));
    const QString refresh = secrets.values.value(keys::kSecureRefresh, QStringLiteral("-"));
    const qint64 user = store.userId().value_or(0);
    seen << QStringLiteral("%1/%2/%3").arg(access, refresh).arg(user);
    if (access.startsWith(QLatin1Char('a')) || refresh.startsWith(QLatin1Char('a'))) {
      EXPECT_EQ(user, 7) << seen.join(QLatin1Char(' ')).toStdString();
    }
    if (access.startsWith(QLatin1Char('b')) || refresh.startsWith(QLatin1Char('b'))) {
      EXPECT_EQ(user, 8) << seen.join(QLatin1Char(' ')).toStdString();
    }
  }
  await(saved);
  EXPECT_EQ(seen.last(), QStringLiteral("b-access/b-refresh/8"));
}

// The real secure store and preferences complete their futures on worker threads;
// the client must still run on the main thread, through a renewal as well.
TEST(TokenStoreRealStores, ClientRunsOverTheRealStores) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  app::SecureStore secure([path = root.path()] { return path; },
                          app::ProtectedData(root.filePath(QStringLiteral("config/userkey"))));
  auto prefsStore = app::SharedPreferences::load(root.filePath(QStringLiteral("shared_preferences.json")));
  app::api::SecureStoreBackend secrets(secure);
  app::api::SharedPreferencesBackend prefs(*prefsStore);
  TokenStore tokens(secrets, prefs, vorlenta::Clock::system());

  // A plain token left by an older version moves into the secure store.
  await(prefsStore->setString(QString::fromLatin1(keys::kLegacyRefresh), QStringLiteral("legacy-refresh")));
  await(tokens.migrateLegacyTokens());
  EXPECT_FALSE(prefsStore->getString(QString::fromLatin1(keys::kLegacyRefresh)));
  EXPECT_EQ(await(tokens.refreshToken()), QStringLiteral("legacy-refresh"));

  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listen());
  const QString email = QStringLiteral("real@example.com");
  server.addUser(email, QStringLiteral("secret1"));
  app::device::DeviceFingerprint fp(fixedSources(kMachineId));
  app::api::ApiClient client(tokens, fp, {server.baseUrl(), 5000, 5000, {}, {}});

  const auto result = await(client.login(email, QStringLiteral("secret1")));
  await(client.persistAuth(result));
  server.expireAllAccessTokens();
  EXPECT_EQ(await(client.profile()).value("email", ""), email.toStdString());
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 1);
  const QString access = *await(tokens.accessToken());
  EXPECT_NE(access, result.accessToken);

  // At rest, no token is readable in any file of the data root.
  prefsStore->waitForPendingWrites();
  QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ++files;
    EXPECT_FALSE(bytes.contains(access.toUtf8())) << f.fileName().toStdString();
    EXPECT_FALSE(bytes.contains(result.refreshToken.toUtf8())) << f.fileName().toStdString();
    EXPECT_FALSE(bytes.contains("legacy-refresh")) << f.fileName().toStdString();
  }
  EXPECT_GE(files, 3);  // the two secrets and the preferences at least

  await(client.logout());
  EXPECT_FALSE(await(tokens.isLoggedIn()));
}

}  // namespace
}  // namespace apitest
