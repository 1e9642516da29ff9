// The checker: rollout, cache, back-off, automatic and manual checks.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/core/device/device_fingerprint.h"
#include "app/core/update/update_checker.h"
#include "update_test_env.h"

namespace {

using app::update::UpdateChecker;
using app::update::UpdateCheckResult;
using app::update::UpdateState;
using updatetest::await;
using updatetest::goodEntries;

// Drives UpdateChecker against a test server and compares three things after a check: the returned
// result, the UpdateState saved in the preferences, and the number of package requests the server
// saw. The fixture serves one 1.0.2 package; a test steers the outcome by changing the announced
// entry, the running version or the stored state before it calls check. Without an argument, check
// obeys the back-off counters, while check(true) is the manual check that goes past them. The
// tests ahead of the fixture pin the rollout weights and back-off figures that its cases rely on.
const QString kFingerprint = QStringLiteral("3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9");

// The machine id is the one source a caller can vary. With nullopt neither identifier is
// available, and that gives a device without a fingerprint even though the computer name is still
// there.
app::device::DeviceFingerprint::Sources machine(std::optional<QString> id) {
  app::device::DeviceFingerprint::Sources s;
  s.boardUuid = [] { return std::optional<QString>(); };
  s.machineId = [id] { return id; };
  s.computerName = [] { return QStringLiteral("pc"); };
  return s;
}

TEST(Rollout, WeightVectors) {
  app::device::DeviceFingerprint fp(machine(QStringLiteral("0123456789abcdef0123456789abcdef")));
  // The fixture below uses this same machine id, so the weight of 54 for 1.0.2 holds there as
  // well.
  EXPECT_EQ(await(fp.get()).value_or(QString()), kFingerprint);
  // The weight depends on the fingerprint and on the exact version text: one trailing blank turns
  // 54 into 14. A change to the calculation would move devices into or out of a rollout, so the
  // numbers are fixed here.
  EXPECT_EQ(app::update::rolloutWeightFor(kFingerprint, QStringLiteral("1.0.2")), 54);
  EXPECT_EQ(app::update::rolloutWeightFor(kFingerprint, QStringLiteral("1.0.2 ")), 14);
  EXPECT_EQ(app::update::rolloutWeightFor(kFingerprint, QStringLiteral("2.0.0")), 80);
  EXPECT_EQ(app::update::rolloutWeightFor(QStringLiteral("fallback-999"), QStringLiteral("1.0.2")), 14);

  updatetest::MemoryPrefs prefs;
  UpdateChecker withFp(prefs, {.fingerprint = &fp});
  EXPECT_EQ(await(withFp.rolloutWeight(QStringLiteral("1.0.2"))), 54);
  // No fingerprint: one identity for the whole run.
  app::device::DeviceFingerprint none(machine(std::nullopt));
  // One checker has a fingerprint source that yields nothing, the other has no source at all. Both
  // must fall back to the same randomStable value and so reach equal weights.
  UpdateChecker a(prefs, {.fingerprint = &none});
  UpdateChecker b(prefs, {});
  EXPECT_TRUE(UpdateChecker::randomStable().startsWith(QStringLiteral("fallback-")));
  EXPECT_EQ(await(a.rolloutWeight(QStringLiteral("3.1"))), await(b.rolloutWeight(QStringLiteral("3.1"))));
  EXPECT_EQ(await(a.rolloutWeight(QStringLiteral("3.1"))),
            app::update::rolloutWeightFor(UpdateChecker::randomStable(), QStringLiteral("3.1")));
}

TEST(Backoff, Sequence) {
  // The wait doubles with each failure, 2^(n-1) cycles, up to 64 at n = 7; n = 8 would give 128
  // and is cut to 72.
  const int64_t expected[] = {0, 1, 2, 4, 8, 16, 32, 64, 72, 72};
  for (int64_t n = 0; n < 10; ++n) EXPECT_EQ(app::update::backoffCycles(n), expected[n]) << n;
  // From n = 64 on, 2^(n-1) no longer fits int64_t, so the cap has to apply before the power is
  // formed. The range ends at 71 because the next failure makes the checker give up.
  for (int64_t n = 8; n <= 71; ++n) EXPECT_EQ(app::update::backoffCycles(n), 72) << n;
  // A negative count is treated like no failures.
  EXPECT_EQ(app::update::backoffCycles(-3), 0);
}

class CheckerTest : public updatetest::HttpsFixture {
 protected:
  // The served package and the announced entry come from the same bytes, so the declared hash
  // matches unless a test changes one side. makeChecker goes last because it hands info to the
  // checker.
  void SetUp() override {
    HttpsFixture::SetUp();
    pkg = updatetest::zipBytes(tmp.path(), goodEntries(QStringLiteral("1.0.2"), updatetest::noise(64 * 1024)));
    server.putPackage(QStringLiteral("/pkg/1.0.2.zip"), pkg);
    info = entry(QStringLiteral("1.0.2"), QStringLiteral("/pkg/1.0.2.zip"), pkg);
    makeChecker();
  }

  void makeChecker() {
    app::update::CheckerOptions o;
    o.fingerprint = &fingerprint;
    // Reads the member at the time of the call, so a test can change the running version without
    // building another checker.
    o.runningVersion = [this] { return running; };
    o.downloader = downloaderOptions();
    checker = std::make_unique<UpdateChecker>(prefs, o);
    checker->setUpdateInfo(info);
  }

  // Loads the record from the preferences, so expectations see what was saved and not what the
  // checker may hold in memory.
  UpdateState state() const { return UpdateState::load(prefs); }
  // Waits for the save to finish, so the next check starts from this state.
  void store(const UpdateState& s) { await(s.save(prefs)); }
  // The pattern takes in missing packages too, so a request answered with 404 counts.
  int requests() const { return server.count(QStringLiteral("GET"), QStringLiteral("/pkg/*")); }
  QString pkgPath() const { return versionFolder(QStringLiteral("1.0.2")) + QStringLiteral("/pkg.zip"); }

  updatetest::MemoryPrefs prefs;
  app::device::DeviceFingerprint fingerprint{machine(QStringLiteral("0123456789abcdef0123456789abcdef"))};
  QString running = QStringLiteral("1.0.1");
  QByteArray pkg;
  app::update::UpdateInfo info;
  // Declared last and so destroyed first, while the fingerprint its options point to still exists.
  std::unique_ptr<UpdateChecker> checker;
};

TEST_F(CheckerTest, DownloadsAndRecordsTheReadyPackage) {
  std::vector<app::update::DownloadProgress> seen;
  QObject::connect(checker.get(), &UpdateChecker::progress,
                   [&](const app::update::DownloadProgress& p) { seen.push_back(p); });
  const UpdateCheckResult r = await(checker->check());
  EXPECT_TRUE(r.ready);
  EXPECT_EQ(r.update, info);
  EXPECT_EQ(checker->lastResult(), r);
  EXPECT_FALSE(checker->downloading());
  const UpdateState s = state();
  EXPECT_EQ(s.latest, QStringLiteral("1.0.2"));
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(s.pkgPath, pkgPath());
  EXPECT_EQ(s.pkgSha256, updatetest::sha256Hex(pkg));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().received, pkg.size());

  // The next check finds the recorded package valid without any request.
  const UpdateCheckResult again = await(checker->check());
  EXPECT_TRUE(again.ready);
  EXPECT_EQ(requests(), 1);
}

TEST_F(CheckerTest, NothingNewerResetsFailureTracking) {
  UpdateState s;
  s.latest = QStringLiteral("1.0.2");
  s.lastFailedVersion = QStringLiteral("1.0.2");
  s.failCount = 4;
  s.skipCycles = 8;
  // An equal and a higher running version both mean nothing newer. The state is stored afresh in
  // each round, since the check clears it.
  for (const QString& runningVersion : {QStringLiteral("1.0.2"), QStringLiteral("1.0.3")}) {
    store(s);
    running = runningVersion;
    EXPECT_EQ(await(checker->check()), UpdateCheckResult::nothingNewer());
    EXPECT_EQ(state(), s.cleared());
  }
  // Unknown running version: every announced version counts as newer.
  running = QStringLiteral("0.0.0");
  EXPECT_TRUE(await(checker->check()).ready);

  // No entry and an entry of the wrong JSON kind, an array, end alike: nothing newer and no error.
  checker->setUpdateEntry(std::nullopt);
  EXPECT_EQ(await(checker->check()), UpdateCheckResult::nothingNewer());
  checker->setUpdateEntry(vorlenta::json::Json::array());
  EXPECT_EQ(await(checker->check()), UpdateCheckResult::nothingNewer());
}

TEST_F(CheckerTest, UntrustedEntriesAreNotOffered) {
  struct Case {
    const char* what;
    QString url;
    QString sha256;
  };
  // Each row spoils one field of a good entry; left(63) is one digit short of a SHA-256 in hex.
  // The checks are manual, so back-off cannot be the reason that nothing is offered.
  const Case cases[] = {
      {"http package", QString(info.url).replace(QStringLiteral("https:"), QStringLiteral("http:")), info.sha256},
      {"no sha256", info.url, QString()},
      {"short sha256", info.url, info.sha256.left(63)},
  };
  for (const Case& c : cases) {
    auto e = info;
    e.url = c.url;
    e.sha256 = c.sha256;
    checker->setUpdateInfo(e);
    EXPECT_EQ(await(checker->check(true)), UpdateCheckResult::nothingNewer()) << c.what;
  }
  EXPECT_EQ(requests(), 0);
}

TEST_F(CheckerTest, RolloutZeroAndHundred) {
  info.rollout = 0;
  checker->setUpdateInfo(info);
  // The rollout binds manual checks too: nothing is requested, yet the result still names the
  // update. A device is inside when its weight is below the rollout figure.
  const UpdateCheckResult out = await(checker->check(true));
  EXPECT_TRUE(out.notInRollout);
  EXPECT_EQ(out.update, info);
  EXPECT_EQ(requests(), 0);
  // The weight of this device for 1.0.2 is 54: 54 is outside, 55 inside.
  info.rollout = 54;
  checker->setUpdateInfo(info);
  EXPECT_TRUE(await(checker->check(true)).notInRollout);
  info.rollout = 55;
  checker->setUpdateInfo(info);
  EXPECT_TRUE(await(checker->check(true)).ready);
  info.rollout = 100;
  checker->setUpdateInfo(info);
  EXPECT_TRUE(await(checker->check(true)).ready);
}

TEST_F(CheckerTest, BackoffAfterEachFailureAndGivingUp) {
  info.url = server.baseUrl() + QStringLiteral("/pkg/missing.zip");
  checker->setUpdateInfo(info);
  struct Case {
    int64_t before;  // failures so far
    int64_t failCount;
    int64_t skip;
    bool gaveUp;
  };
  // With 3 failures before, this one makes 4 and sets 8 cycles to skip. The 72nd failure gives up:
  // the stored counters return to 0, while the result still reports 72.
  const Case cases[] = {{0, 1, 1, false},  {1, 2, 2, false},   {2, 3, 4, false},   {3, 4, 8, false},
                        {4, 5, 16, false}, {5, 6, 32, false},  {6, 7, 64, false},  {7, 8, 72, false},
                        {20, 21, 72, false}, {70, 71, 72, false}, {71, 0, 0, true}};
  for (const Case& c : cases) {
    // skipCycles keeps its default here, so the automatic check really tries the download instead
    // of counting down.
    UpdateState s;
    s.latest = info.version;
    s.failCount = c.before;
    store(s);
    const UpdateCheckResult r = await(checker->check());
    EXPECT_TRUE(r.failed) << c.before;
    EXPECT_EQ(r.error, QStringLiteral("HTTP 404"));
    EXPECT_EQ(r.gaveUp, c.gaveUp) << c.before;
    EXPECT_EQ(r.failCount, c.gaveUp ? 72 : c.failCount) << c.before;
    EXPECT_EQ(state().failCount, c.failCount) << c.before;
    EXPECT_EQ(state().skipCycles, c.skip) << c.before;
    EXPECT_EQ(state().lastFailedVersion, info.version);
  }
}

TEST_F(CheckerTest, AutomaticChecksSkipManualChecksDownload) {
  info.url = server.baseUrl() + QStringLiteral("/pkg/missing.zip");
  checker->setUpdateInfo(info);
  UpdateState s;
  s.latest = info.version;
  s.failCount = 3;
  s.skipCycles = 3;
  store(s);
  // With cycles left, an automatic check just spends one: 3 becomes 2, the failures stay at 3, and
  // no request goes out.
  const UpdateCheckResult skipped = await(checker->check());
  EXPECT_FALSE(skipped.failed);
  EXPECT_FALSE(skipped.ready);
  EXPECT_EQ(skipped.update, info);
  EXPECT_EQ(state().skipCycles, 2);
  EXPECT_EQ(state().failCount, 3);
  EXPECT_EQ(requests(), 0);

  s.skipCycles = 5;
  store(s);
  const UpdateCheckResult manual = await(checker->check(true));
  EXPECT_EQ(requests(), 1);
  EXPECT_TRUE(manual.failed);
  // A manual check starts the count anew: this failure is number 1 with 1 cycle to skip, not
  // number 4 with 8.
  EXPECT_EQ(manual.failCount, 1);
  EXPECT_EQ(state().failCount, 1);
  EXPECT_EQ(state().skipCycles, 1);
}

TEST_F(CheckerTest, RecordedPackageValidity) {
  // Declared hash equals the recorded one: ready without reading the file.
  updatetest::writeAll(pkgPath(), "not even a zip");
  UpdateState s;
  s.latest = info.version;
  s.pkgPath = pkgPath();
  s.ready = true;
  s.pkgSha256 = info.sha256;
  store(s);
  EXPECT_TRUE(await(checker->check()).ready);
  EXPECT_EQ(requests(), 0);

  // Declared hash differs from the recorded one but equals the file's: the record takes it.
  updatetest::writeAll(pkgPath(), pkg);
  s.pkgSha256 = QString(64, QLatin1Char('0'));
  store(s);
  EXPECT_TRUE(await(checker->check()).ready);
  EXPECT_EQ(state().pkgSha256, info.sha256);
  EXPECT_EQ(requests(), 0);

  // A file that does not match: deleted and downloaded again.
  updatetest::writeAll(pkgPath(), "stale package");
  s.pkgSha256 = QString(64, QLatin1Char('0'));
  store(s);
  EXPECT_TRUE(await(checker->check()).ready);
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(updatetest::readAll(pkgPath()), pkg);

  // localPackageUsable needs the full verification as well.
  EXPECT_TRUE(await(checker->localPackageUsable(state(), info)));
  // The file on disk is good in both refusals: one lacks a declared hash to verify against, the
  // other has its record marked not ready.
  auto noSha = info;
  noSha.sha256.clear();
  EXPECT_FALSE(await(checker->localPackageUsable(state(), noSha)));
  EXPECT_FALSE(await(checker->localPackageUsable(state().copyWith({.ready = false}), info)));
}

TEST_F(CheckerTest, CancelKeepsCountersAndClearsThePackage) {
  fakeapi::Fault stall;
  // The server pauses after 1000 bytes and the progress handler cancels at that count, so the part
  // has an exact size to compare.
  stall.pauseAfterBytes = 1000;
  stall.pauseMs = 3000;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), stall);
  UpdateState s;
  s.latest = info.version;
  s.failCount = 2;
  s.skipCycles = 0;
  // A path is stored so that its clearing can be seen, and the failure count of 2 shows that a
  // cancel is not counted.
  s.pkgPath = QStringLiteral("/old/pkg.zip");
  store(s);
  QObject::connect(checker.get(), &UpdateChecker::progress, [this](const app::update::DownloadProgress& p) {
    if (p.received >= 1000) checker->cancelDownload();
  });
  // Not awaited yet, because the second check has to start while this one is downloading.
  auto first = checker->check();
  // A second caller meanwhile: the download is already running.
  ASSERT_TRUE(testutil::waitUntil([&] { return checker->downloading(); }));
  const UpdateCheckResult second = await(checker->check());
  EXPECT_EQ(second.update, info);
  EXPECT_FALSE(second.ready || second.failed || second.cancelled);

  const UpdateCheckResult r = await(first);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.failed);
  // The error is filled in although failed is false, so a caller must go by the flags and not by
  // whether an error is present.
  EXPECT_TRUE(r.error.has_value());
  EXPECT_EQ(state().failCount, 2);
  EXPECT_EQ(state().skipCycles, 0);
  EXPECT_TRUE(state().pkgPath.isEmpty());
  EXPECT_FALSE(state().ready);
  EXPECT_EQ(QFileInfo(versionFolder(QStringLiteral("1.0.2")) + QStringLiteral("/pkg.zip.part")).size(), 1000);
  EXPECT_EQ(requests(), 1);
}

TEST_F(CheckerTest, FailedSavePassesOnAndOpensTheLatch) {
  info.url = server.baseUrl() + QStringLiteral("/pkg/missing.zip");
  checker->setUpdateInfo(info);
  UpdateState s;
  s.latest = info.version;
  store(s);
  // Switched on after store, which writes through the same preferences.
  prefs.failWrites = true;  // the failure record cannot be saved
  EXPECT_THROW(await(checker->check()), std::exception);
  // Were the latch to stay closed, later checks would be taken for second callers and would never
  // download. The manual check below proves otherwise with a second request.
  EXPECT_FALSE(checker->downloading());
  EXPECT_EQ(requests(), 1);
  prefs.failWrites = false;
  EXPECT_TRUE(await(checker->check(true)).failed);
  EXPECT_EQ(requests(), 2);
}

}  // namespace
