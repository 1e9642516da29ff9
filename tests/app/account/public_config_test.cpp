// The public configuration: lenient reading, apply, cache and refresh.
#include "account_test_env.h"
#include "app/core/account/public_config.h"

namespace accounttest {
namespace {

using app::account::PublicConfig;
using app::account::UpdateInfo;

// Counts emissions of the changed signal. The connected lambdas hold it by reference, so it must
// outlive every emission that can reach it.
struct Counter {
  int n = 0;
  int count() const { return n; }
};

class PublicConfigTest : public HttpsApiTest {
 protected:
  void SetUp() override {
    HttpsApiTest::SetUp();
    // Built after the base SetUp because it takes the raw client pointer. As a member of the
    // derived class it is also destroyed before the client.
    config = std::make_unique<PublicConfig>(prefs, client.get());
  }
  std::optional<QString> cache() { return prefs.getString(QStringLiteral("vorlenta_public_config")); }

  std::unique_ptr<PublicConfig> config;
};

TEST_F(PublicConfigTest, UpdateFieldsAreReadLeniently) {
  struct Case {
    const char* json;
    bool force;
    int rollout;
  };
  // A rollout is cut to a whole number and held within 0 to 100: 42.9 gives 42 and -3 gives 0.
  // Text must be a whole number once trimmed, so " 7 " gives 7 while "4.5" and "abc" fall back to
  // 100. For force, a non-zero number or "true" in any case counts, but "yes" does not.
  const Case cases[] = {
      {R"({"version":"1.2.3","rollout":"abc"})", false, 100}, {R"({"version":"1.2.3","rollout":150})", false, 100},
      {R"({"version":"1.2.3","rollout":-3})", false, 0},      {R"({"version":"1.2.3","rollout":42.9})", false, 42},
      {R"({"force":"TRUE "})", true, 100},                    {R"({"force":"yes"})", false, 100},
      {R"({"force":2})", true, 100},                          {R"({"force":0,"rollout":" 7 "})", false, 7},
      {R"({"rollout":null})", false, 100},                    {R"({"rollout":"4.5"})", false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json j = *vorlenta::json::parse(c.json);
    const auto u = UpdateInfo::fromJson(&j);
    // The result is optional: an object gives a value even when its fields are unusable, and only
    // the null pointer at the end of this test gives none.
    ASSERT_TRUE(u);
    EXPECT_EQ(u->force, c.force);
    EXPECT_EQ(u->rollout, c.rollout);
  }
  const Json j = *vorlenta::json::parse(R"({"version":"   ","sha256":"  ABCdef01 ","changelog":" x ","url":3})");
  const auto u = UpdateInfo::fromJson(&j);
  ASSERT_TRUE(u);
  // A version of blanks alone trims to nothing and does not count as an update, though the other
  // fields are still read. The checksum is also lowercased, and the numeric url becomes text.
  EXPECT_FALSE(u->hasUpdateInfo());
  EXPECT_EQ(u->sha256, QStringLiteral("abcdef01"));
  EXPECT_EQ(u->changelog, QStringLiteral("x"));
  EXPECT_EQ(u->url, QStringLiteral("3"));
  EXPECT_FALSE(UpdateInfo::fromJson(nullptr));
}

TEST_F(PublicConfigTest, ApplyTable) {
  Counter changed;
  QObject::connect(config.get(), &PublicConfig::changed, [&] { ++changed.n; });
  // All steps below work on this one config, so each starts from what the previous one left. This
  // first apply sets the values that later steps must keep or clear.
  config->apply(*vorlenta::json::parse(
      R"({"stats_interval_seconds":300,"reconcile_every_n":10,"announcements":[{"content":"a"}],"update":{"version":"2.0"}})"));
  ASSERT_EQ(changed.count(), 1);

  // Wrapped in "data"; absent members clear the list and the update.
  EXPECT_TRUE(config->apply(*vorlenta::json::parse(R"({"data":{"stats_interval_seconds":"600"}})")));
  // The number arrives as the text "600" and is still accepted.
  EXPECT_EQ(config->statsIntervalSeconds(), 600);
  // Absent numbers behave differently from absent lists: the 10 from the first apply stays, while
  // the announcements and the update are cleared.
  EXPECT_EQ(config->reconcileEveryN(), 10);
  EXPECT_TRUE(config->announcements().empty());
  EXPECT_FALSE(config->update());
  EXPECT_EQ(changed.count(), 2);

  // Values below 1 keep the previous ones.
  for (const char* text : {R"({"stats_interval_seconds":0})", R"({"stats_interval_seconds":-5,"reconcile_every_n":"x"})"}) {
    config->apply(*vorlenta::json::parse(text));
    // The 600 is still the one from the wrapped answer: 0, -5 and the text "x" are all passed over
    // without falling back to a default.
    EXPECT_EQ(config->statsIntervalSeconds(), 600);
    EXPECT_EQ(config->reconcileEveryN(), 10);
  }

  // Announcements sorted, empty content dropped, defaults.
  config->apply(*vorlenta::json::parse(
      R"({"announcements":[{"sort":3,"content":"c"},{"sort":1,"content":"a","link":" http://x "},{"sort":2,"content":""},
                            7,{"sort":2,"content":"b","color":"red","duration_seconds":"9"}]})"));
  // Five elements go in and three remain: the one with empty content and the bare 7 are skipped
  // without failing the apply. Sorting by 1, 2, 3 then gives a, b, c.
  ASSERT_EQ(config->announcements().size(), 3u);
  EXPECT_EQ(config->announcements()[0].content, QStringLiteral("a"));
  EXPECT_TRUE(config->announcements()[0].clickable());
  EXPECT_EQ(config->announcements()[0].color, QStringLiteral("default"));
  // This entry names no duration and gets 5 seconds, whereas the "9" given as text for the next
  // one is read as 9.
  EXPECT_EQ(config->announcements()[0].durationSeconds, 5);
  EXPECT_EQ(config->announcements()[1].content, QStringLiteral("b"));
  EXPECT_EQ(config->announcements()[1].durationSeconds, 9);
  EXPECT_FALSE(config->announcements()[2].clickable());

  // A list of the wrong kind stops the apply after the two numbers: no notice.
  const int before = changed.count();
  EXPECT_FALSE(config->apply(*vorlenta::json::parse(R"({"stats_interval_seconds":900,"announcements":{}})")));
  // The 900 is already in place when the announcements turn out to be an object. The apply returns
  // there, so the three old announcements survive.
  EXPECT_EQ(config->statsIntervalSeconds(), 900);
  EXPECT_EQ(config->announcements().size(), 3u);
  EXPECT_EQ(changed.count(), before);
  // The update is read after the announcements. Here they are absent and therefore already cleared
  // when the text "1.0" is refused as an update, and again no signal follows.
  EXPECT_FALSE(config->apply(*vorlenta::json::parse(R"({"update":"1.0"})")));
  EXPECT_TRUE(config->announcements().empty());
  EXPECT_EQ(changed.count(), before);
}

// A withdrawn update or announcement list may come as null: the apply goes through
// (the update is gone, listeners are told) and the answer is cached.
TEST_F(PublicConfigTest, NullMembersCountAsAbsent) {
  const char* before = R"({"announcements":[{"content":"a"}],"update":{"version":"3.1"}})";
  // The three answers mix null with absent members, with and without the "data" wrapper, and must
  // all end in the same state.
  const char* answers[] = {
      R"({"stats_interval_seconds":700,"announcements":null,"update":null})",
      R"({"data":{"stats_interval_seconds":700,"update":null}})",
      R"({"stats_interval_seconds":700,"announcements":null})",
  };
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    // Each round first puts an announcement and an update in place, otherwise there would be
    // nothing for the answer to withdraw.
    ASSERT_TRUE(config->apply(*vorlenta::json::parse(before)));
    ASSERT_TRUE(config->update());
    server.setPublicConfig(QStringLiteral("linux"), *vorlenta::json::parse(answer));
    Counter changed;
    // Connected only after the preparing apply, so the count of 1 belongs to the refresh alone.
    const auto link = QObject::connect(config.get(), &PublicConfig::changed, [&] { ++changed.n; });
    await(config->refresh());
    // The counter lives for one round only while config lasts the whole test, so the connection
    // must be cut before the lambda's reference dangles.
    QObject::disconnect(link);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(config->statsIntervalSeconds(), 700);
    EXPECT_TRUE(config->announcements().empty());
    EXPECT_FALSE(config->update());
    // The entry is removed at the end of each round, so finding it here means that this round's
    // refresh wrote it.
    ASSERT_TRUE(cache());
    EXPECT_TRUE(cache()->contains(QStringLiteral("700")));
    (void)prefs.remove(QStringLiteral("vorlenta_public_config"));
  }
}

TEST_F(PublicConfigTest, RefreshCachesAndACacheComesBack) {
  server.setPublicConfig(QStringLiteral("linux"),
                         *vorlenta::json::parse(R"({"data":{"stats_interval_seconds":"600","update":{"version":"3.1"}}})"));
  Counter changed;
  QObject::connect(config.get(), &PublicConfig::changed, [&] { ++changed.n; });
  await(config->refresh());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(config->statsIntervalSeconds(), 600);
  ASSERT_TRUE(config->update());
  EXPECT_EQ(config->update()->version, QStringLiteral("3.1"));
  ASSERT_TRUE(cache());
  // The cache holds the object from inside "data" with its values as received: 600 is still text
  // here, although the field above reads as a number.
  EXPECT_EQ(*cache(), QStringLiteral(R"({"stats_interval_seconds":"600","update":{"version":"3.1"}})"));
  const auto requests = server.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/config/public"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));

  // Failures keep fields and cache: server error, not JSON, a list of the wrong kind.
  for (const QByteArray& body : {QByteArray("<html>"), QByteArray(R"({"stats_interval_seconds":5,"announcements":3})")}) {
    fakeapi::Fault f;
    // The status stays 200 so that the body alone causes the failure: the first is not JSON, the
    // second parses but has a number where the announcements belong.
    f.status = 200;
    f.body = body;
    server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/config/public"), f);
    await(config->refresh());
    // The cache is written only after an apply that went through, so the refused answer with its 5
    // never reaches it.
    EXPECT_EQ(*cache(), QStringLiteral(R"({"stats_interval_seconds":"600","update":{"version":"3.1"}})"));
  }
  fakeapi::Fault down;
  down.status = 503;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/config/public"), down);
  // A refresh that meets a server error ends without throwing, and the update from the first
  // answer stays.
  await(config->refresh());
  EXPECT_TRUE(config->update());

  // The next start: the cache brings the values back before the network answers.
  PublicConfig next(prefs, client.get());
  // This object never refreshes, so 600 and 3.1 can only come from the stored text, which is read
  // by the same lenient rules.
  next.loadCache();
  EXPECT_EQ(next.statsIntervalSeconds(), 600);
  ASSERT_TRUE(next.update());
  EXPECT_EQ(next.update()->version, QStringLiteral("3.1"));

  (void)prefs.setString(QStringLiteral("vorlenta_public_config"), QStringLiteral("{not json"));
  PublicConfig damaged(prefs, client.get());
  damaged.loadCache();
  // Unreadable cache text is passed over without an exception, which leaves the default interval
  // of a new object.
  EXPECT_EQ(damaged.statsIntervalSeconds(), PublicConfig::kDefaultStatsIntervalSeconds);
}

}  // namespace
}  // namespace accounttest
