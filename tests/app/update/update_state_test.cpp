// The update record, version comparison and the update entry of the public configuration.
#include <gtest/gtest.h>

#include "app/core/update/update_info.h"
#include "app/core/update/update_state.h"
#include "update_test_env.h"

namespace {

using app::update::compareVersions;
using app::update::UpdateInfo;
using app::update::UpdateState;
using updatetest::await;
using updatetest::MemoryPrefs;

// Checks the stored update state, the version comparison it relies on and the parsing of an update
// entry. State tests put JSON text under this key in a MemoryPrefs, or save a state there, then
// load it and compare whole UpdateState values. Unusable text must load as the defaults without
// being overwritten, while a failed write must surface as an exception. The later tests cover the
// reset after an upgrade and the conditions under which an entry is offered.
const QString kKey = QStringLiteral("vorlenta_update_state");

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Missing, empty and non-numeric parts count as zero, so "1.2" equals "1.2.0", "1..2" equals
  // "1.0.2" and "v2.0" is below "1.0" because "v2" gives 0. A suffix after the digits is ignored,
  // as in "3-beta". The last row exceeds 64 bits: if both first parts were clamped or rounded to
  // the same number, .1 against .9 would decide and give -1 instead of 1.
  const Case cases[] = {
      {"1.10", "1.9", 1},        {"1.2", "1.2.0", 0},       {" 2.0 ", "1.9.9", 1},     {"v2.0", "1.0", -1},
      {"1.0.3", "1.0.2", 1},     {"1.0.2", "1.0.3", -1},    {"1.2.x", "1.2", 0},       {"1.2.x", "1.2.1", -1},
      {"", "", 0},               {"", "0", 0},              {"", "0.0.1", -1},         {"3-beta", "3", 0},
      {"1.2.3-rc1", "1.2.3", 0}, {"01.2", "1.2", 0},        {"1..2", "1.0.2", 0},      {"1.2", "1.2.0.0.1", -1},
      {"99999999999999999999.1", "99999999999999999998.9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which also tests each row in the other direction.
    EXPECT_EQ(compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected) << c.b << " vs " << c.a;
  }
  EXPECT_TRUE(app::update::hasNewerVersion(QStringLiteral("1.0.3"), QStringLiteral("1.0.2")));
  // The added ".0" makes the versions equal, and equal is not newer.
  EXPECT_FALSE(app::update::hasNewerVersion(QStringLiteral("1.0.2"), QStringLiteral("1.0.2.0")));
}

TEST(UpdateStateLoad, Table) {
  struct Case {
    const char* stored;  // nullptr: key absent
    UpdateState expected;
  };
  UpdateState full;
  full.latest = QStringLiteral("1.0.2");
  full.lastFailedVersion = QStringLiteral("1.0.1");
  full.pkgPath = QStringLiteral("/d/updates/1.0.2/pkg.zip");
  full.ready = true;
  full.failCount = 3;
  full.skipCycles = 4;
  full.pkgSha256 = QString(64, QLatin1Char('a'));
  // Fractions are cut towards zero, 3.7 to 3 and -2.9 to -2, and a negative count is kept rather
  // than raised to 0.
  UpdateState truncated;
  truncated.failCount = 3;
  truncated.skipCycles = -2;
  // Numbers and booleans in text fields become their text, 3 to "3" and true to "true", while null
  // leaves the field at its default.
  UpdateState textForms;
  textForms.latest = QStringLiteral("3");
  textForms.pkgPath = QStringLiteral("true");
  // Text fields are lenient but counts and flags are not: "3" is not read as the count 3, nor 1 or
  // "true" as a set flag. JSON that is valid but not an object also gives the defaults.
  const Case cases[] = {
      {nullptr, UpdateState::defaults()},
      {"", UpdateState::defaults()},
      {"not json", UpdateState::defaults()},
      {"[1,2]", UpdateState::defaults()},
      {"\"text\"", UpdateState::defaults()},
      {R"({"failCount":"3"})", UpdateState::defaults()},
      {R"({"skipCycles":true})", UpdateState::defaults()},
      {R"({"ready":"true"})", UpdateState::defaults()},
      {R"({"ready":1})", UpdateState::defaults()},
      {R"({"failCount":3.7,"skipCycles":-2.9})", truncated},
      {R"({"latest":3,"pkgPath":true,"lastFailedVersion":null,"failCount":null})", textForms},
      {R"({"latest":"1.0.2","lastFailedVersion":"1.0.1","pkgPath":"/d/updates/1.0.2/pkg.zip","ready":true,)"
       R"("failCount":3,"skipCycles":4,"pkgSha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
       full},
  };
  for (const Case& c : cases) {
    MemoryPrefs prefs;
    if (c.stored) prefs.strings.insert(kKey, QString::fromUtf8(c.stored));
    EXPECT_EQ(UpdateState::load(prefs), c.expected) << (c.stored ? c.stored : "(absent)");
    // A stored value that cannot be read stays as it is.
    if (c.stored) EXPECT_EQ(prefs.strings.value(kKey), QString::fromUtf8(c.stored));
    // Loading must not repair or rewrite the store, even when it falls back to the defaults.
    EXPECT_EQ(prefs.writes, 0);
  }
}

TEST(UpdateStateSave, ExactKeysInOrderAndRoundTrip) {
  MemoryPrefs prefs;
  UpdateState s;
  s.latest = QStringLiteral("1.0.2");
  s.pkgPath = QStringLiteral("/x/pkg.zip");
  s.ready = true;
  s.failCount = 2;
  s.skipCycles = 1;
  s.pkgSha256 = QStringLiteral("ab");
  await(s.save(prefs));
  // Empty fields are written too, and the key order is fixed. The two-character hash passes
  // through unchanged, so saving and loading do not check its length.
  EXPECT_EQ(prefs.strings.value(kKey),
            QStringLiteral(R"({"latest":"1.0.2","lastFailedVersion":"","pkgPath":"/x/pkg.zip","ready":true,)"
                           R"("failCount":2,"skipCycles":1,"pkgSha256":"ab"})"));
  EXPECT_EQ(UpdateState::load(prefs), s);

  prefs.failWrites = true;
  // MemoryPrefs reports the failure as a false result, and save has to turn that into an exception
  // for the caller to notice.
  EXPECT_THROW(await(s.save(prefs)), std::exception);
}

TEST(UpdateStateCopy, ClearedKeepsThePackage) {
  UpdateState s;
  s.latest = QStringLiteral("1.0.2");
  s.lastFailedVersion = QStringLiteral("1.0.2");
  s.pkgPath = QStringLiteral("/x/pkg.zip");
  s.ready = true;
  s.failCount = 5;
  s.skipCycles = 16;
  s.pkgSha256 = QStringLiteral("ab");
  // Only the failure bookkeeping is reset; the downloaded package stays ready to install.
  const UpdateState c = s.cleared();
  EXPECT_EQ(c.latest, s.latest);
  EXPECT_EQ(c.pkgPath, s.pkgPath);
  EXPECT_TRUE(c.ready);
  EXPECT_EQ(c.pkgSha256, s.pkgSha256);
  EXPECT_TRUE(c.lastFailedVersion.isEmpty());
  EXPECT_EQ(c.failCount, 0);
  EXPECT_EQ(c.skipCycles, 0);
  // Fields that the initialiser does not name keep their values, so failCount remains 5 below.
  EXPECT_EQ(s.copyWith({.skipCycles = 2}).skipCycles, 2);
  EXPECT_EQ(s.copyWith({.skipCycles = 2}).failCount, 5);
}

TEST(MarkInstalledIfUpgraded, Table) {
  struct Case {
    const char* running;
    const char* latest;
    bool ready;
    bool reset;
  };
  // A reset needs a ready package, a known latest version and a known running version that is at
  // least as new. The first row would pass on comparison alone, as 0.0.0 equals 0.0.0, and so
  // would the last, as an empty version compares as zero; both need their own check.
  const Case cases[] = {
      {"0.0.0", "0.0.0", true, false},  // running version unknown: nothing changes
      {"", "1.0.2", true, false},
      {"1.0.3", "1.0.2", true, true},
      {"1.0.2", "1.0.2", true, true},
      {"1.0.1", "1.0.2", true, false},
      {"1.0.3", "1.0.2", false, false},
      {"1.0.3", "", true, false},
  };
  for (const Case& c : cases) {
    MemoryPrefs prefs;
    UpdateState s;
    s.latest = QString::fromUtf8(c.latest);
    s.lastFailedVersion = QStringLiteral("1.0.1");
    s.pkgPath = QStringLiteral("/x/pkg.zip");
    s.ready = c.ready;
    s.failCount = 2;
    s.skipCycles = 2;
    s.pkgSha256 = QStringLiteral("ab");
    await(s.save(prefs));
    await(app::update::markInstalledIfUpgraded(prefs, QString::fromUtf8(c.running)));
    UpdateState expected = s;
    if (c.reset) {
      // After a reset only the latest version survives; path, hash, flag and counts return to
      // their defaults.
      expected = UpdateState();
      expected.latest = s.latest;
    }
    EXPECT_EQ(UpdateState::load(prefs), expected) << c.running << " / " << c.latest;
  }
}

TEST(UpdateInfoEntry, ReadsLenientlyAndOffersOnlyTrustedPackages) {
  using vorlenta::json::Json;
  const QString sha(64, QLatin1Char('a'));
  // The parse result is dereferenced unchecked, so each text passed in must be valid JSON.
  const auto parse = [](const char* text) { return UpdateInfo::fromJson(*vorlenta::json::parse(text)); };

  const auto u = parse(R"({"version":" 1.0.2","url":"https://h/p.zip","force":"TRUE",)"
                       R"("sha256":"  AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA ","rollout":"150","changelog":" x "})");
  ASSERT_TRUE(u);
  // The version keeps its leading blank, whereas the hash and changelog are trimmed and the hash
  // is put in lower case.
  EXPECT_EQ(u->version, QStringLiteral(" 1.0.2"));
  EXPECT_TRUE(u->force);
  EXPECT_EQ(u->sha256, sha);
  // Rollout is clamped to 0 through 100, so "150" gives 100 and -5 gives 0. Unreadable text such
  // as "abc" counts as 100, and 42.9 is cut to 42.
  EXPECT_EQ(u->rollout, 100);
  EXPECT_EQ(u->changelog, QStringLiteral("x"));
  EXPECT_TRUE(u->isOffered());
  EXPECT_FALSE(UpdateInfo::fromJson(Json::array()));
  EXPECT_EQ(parse(R"({"rollout":"abc"})")->rollout, 100);
  EXPECT_EQ(parse(R"({"rollout":-5})")->rollout, 0);
  EXPECT_EQ(parse(R"({"rollout":42.9})")->rollout, 42);
  EXPECT_EQ(parse(R"({"version":1.5})")->version, QStringLiteral("1.5"));

  struct Case {
    const char* url;
    QString sha256;
    bool offered;
  };
  const Case cases[] = {
      {"https://cdn.example/p.zip", sha, true},
      {"http://cdn.example/p.zip", sha, false},
      {"HTTPS://cdn.example/p.zip", sha, true},
      {"ftp://cdn.example/p.zip", sha, false},
      {"https:///p.zip", sha, false},
      {"", sha, false},
      {"https://cdn.example/p.zip", QString(), false},
      {"https://cdn.example/p.zip", QString(63, QLatin1Char('a')), false},
      {"https://cdn.example/p.zip", QString(65, QLatin1Char('a')), false},
      {"https://cdn.example/p.zip", QString(63, QLatin1Char('a')) + QLatin1Char('g'), false},
  };
  for (const Case& c : cases) {
    UpdateInfo e;
    // The version is the same in every case, so only the address and the hash decide the result.
    e.version = QStringLiteral("1.0.2");
    e.url = QString::fromUtf8(c.url);
    e.sha256 = c.sha256;
    EXPECT_EQ(e.isOffered(), c.offered) << c.url << " " << c.sha256.toStdString();
  }
}

}  // namespace
