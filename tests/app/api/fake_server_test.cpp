// The fake server's own contract, which the sync and media tests build on: the push
// rule and its switches, the pull cursor and server clock, manifest and confirm-delete,
// per-user media dedupe and resumable uploads, and a lost push answer.
#include <QCryptographicHash>

#include "api_test_env.h"

namespace apitest {
namespace {

using app::api::ApiException;

// Two accounts, so that the tests can show that records and files of one are not visible to the
// other.
const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");

// Builds a record as push expects it. A deleted one carries its own updated_at as deleted_at, a
// live one an explicit null.
Json record(const std::string& type, const std::string& id, qint64 updatedAt, bool deleted = false) {
  return Json{{"entity_type", type},
              {"entity_id", id},
              {"updated_at", updatedAt},
              {"deleted_at", deleted ? Json(updatedAt) : Json(nullptr)},
              {"entity_data", {{"id", id}}}};
}

QString sha(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// These tests go through the real client, so they check the fake server and the calls to it
// together. Time on the server is a manual clock, which makes its stamps exact numbers. Ann is
// logged in at the start; a test changes account by storing a login for Bob.
class FakeServerTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server.addUser(kAnn, QStringLiteral("secret1"));
    server.addUser(kBob, QStringLiteral("secret2"));
    // The server gets a pointer to the clock, so advancing it in a test moves the server's time at
    // once.
    server.setClock(&serverClock);
    loginStored(kAnn);
  }
  // Maps each answered id to its accepted flag. A record the server left out of the answer is
  // absent from the map, which is how omission differs from rejection. Ids are the only key, so
  // one push should not use the same id for two types.
  static std::map<std::string, bool> results(const Json& answer) {
    std::map<std::string, bool> out;
    for (const Json& r : answer.at("results")) out[r.at("entity_id").get<std::string>()] = r.at("accepted").get<bool>();
    return out;
  }
  // The clock counts milliseconds, while the server reports seconds: this start shows up as
  // 1'800'000'000.
  vorlenta::ManualClock serverClock{1'800'000'000'000};
};

TEST_F(FakeServerTest, PushRuleSwitchesAndPullCursor) {
  Json first = await(client->push(Json::array({record("task", "t1", 100), record("task", "t2", 100)})));
  EXPECT_EQ(results(first), (std::map<std::string, bool>{{"t1", true}, {"t2", true}}));
  EXPECT_EQ(first.at("server_time"), 1'800'000'000);

  // An older edit loses; an equal or newer one wins; switches reject or omit.
  serverClock.advanceMs(10'000);
  server.setPushRejected({QStringLiteral("t3")});
  server.setPushOmitted({QStringLiteral("t4")});
  // Against the stored 100, t1 with 99 loses and t2 with an equal 100 wins. The switches decide
  // the other two: t3 is refused and t4 is left out of the answer, though it is stored, as the
  // pull below shows.
  const Json second = await(client->push(Json::array(
      {record("task", "t1", 99), record("task", "t2", 100), record("task", "t3", 1), record("task", "t4", 1)})));
  EXPECT_EQ(results(second), (std::map<std::string, bool>{{"t1", false}, {"t2", true}, {"t3", false}}));

  // Pull: records stamped after `since`, own pushes included; the stamp never goes back.
  const Json all = await(client->pull(0));
  EXPECT_EQ(all.at("entities").size(), 3u);  // t1, t2, t4 (t3 was rejected)
  // The cursor is exclusive: t1 was stamped at exactly this second and does not come again.
  const Json later = await(client->pull(1'800'000'000));
  ASSERT_EQ(later.at("entities").size(), 2u);  // t2 and t4, stamped 10 s later
  for (const Json& e : later.at("entities")) EXPECT_EQ(e.at("server_updated_at"), 1'800'000'010);
  // The clock now reads 50 s before the first push, yet t5 gets a stamp of at least 1'800'000'010.
  // Otherwise a client whose cursor is already there would miss it. The pull after 1'800'000'009
  // finds t2, t4 and t5.
  serverClock.advanceMs(-60'000);
  await(client->push(Json::array({record("task", "t5", 1)})));
  EXPECT_EQ(await(client->pull(1'800'000'009)).at("entities").size(), 3u);
  EXPECT_EQ(await(client->pullAll()).at("entities").size(), 4u);

  // Another account sees none of it.
  loginStored(kBob);
  EXPECT_TRUE(await(client->pullAll()).at("entities").empty());
}

TEST_F(FakeServerTest, ManifestAndConfirmDelete) {
  await(client->push(Json::array({record("task", "live", 5), record("task", "gone", 5, true),
                                  record("task", "changed", 5), record("task", "server-only", 5)})));
  // The client's view is set against the server's: "live" agrees and appears in no list, "changed"
  // is newer here (6 against 5), and "gone" is deleted on the server and so counts as missing
  // there.
  const Json m = await(client->syncManifest(Json::array({
      Json{{"entity_type", "task"}, {"entity_id", "live"}, {"updated_at", 5}},
      Json{{"entity_type", "task"}, {"entity_id", "gone"}, {"updated_at", 5}},
      Json{{"entity_type", "task"}, {"entity_id", "changed"}, {"updated_at", 6}},
      Json{{"entity_type", "task"}, {"entity_id", "local-only"}, {"updated_at", 1}},
  })));
  // Collected into a set, so the order in which the server lists its entries does not matter.
  const auto ids = [](const Json& list) {
    std::set<std::string> out;
    for (const Json& e : list) out.insert(e.at("entity_id").get<std::string>());
    return out;
  };
  EXPECT_EQ(ids(m.at("missing_on_server")), (std::set<std::string>{"gone", "local-only"}));
  EXPECT_EQ(ids(m.at("missing_on_client")), (std::set<std::string>{"server-only"}));
  EXPECT_EQ(ids(m.at("outdated")), (std::set<std::string>{"changed"}));

  // The answer splits the ids three ways. An id the server has no record of is "unknown" and is
  // kept apart from one it knows as deleted, so a client does not drop data that was simply not
  // pushed yet.
  const Json c = await(client->confirmDelete(Json::array({"live", "gone", "never"}), QStringLiteral("task")));
  EXPECT_EQ(c.at("to_delete"), Json::array({"gone"}));
  EXPECT_EQ(c.at("unknown"), Json::array({"never"}));
  EXPECT_EQ(c.at("keep"), Json::array({"live"}));
  // Ids are per type.
  EXPECT_EQ(await(client->confirmDelete(Json::array({"live"}), QStringLiteral("document"))).at("unknown"),
            Json::array({"live"}));
}

TEST_F(FakeServerTest, LostPushAnswerKeepsTheCommit) {
  fakeapi::Fault lost;
  // The server stores the push and then drops the connection, so the client cannot tell it from a
  // push that failed. The exception has status 0, as no answer came.
  lost.dropAfterCommit = true;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), lost);
  EXPECT_EQ(awaitError<ApiException>(client->push(Json::array({record("task", "t1", 7)}))).status, 0);
  // The HTTP client tried more than once; every attempt was committed, to one record.
  EXPECT_GE(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")), 1);
  EXPECT_EQ(server.records(kAnn).size(), 1u);
  server.clearFaults();
  // The same push again is harmless: an equal updated_at is accepted and lands on the same record,
  // so the count stays at one.
  await(client->push(Json::array({record("task", "t1", 7)})));
  EXPECT_EQ(server.records(kAnn).size(), 1u);
}

TEST_F(FakeServerTest, UploadsResumeAndDedupePerUser) {
  // Small chunks split the ten bytes into 4 + 4 + 2, which leaves a middle chunk to hold back.
  server.setChunkSize(4);
  const QByteArray data = "0123456789";  // chunks of 4: 3 chunks
  const QString hash = sha(data);

  Json init = await(client->uploadInit(hash, data.size(), QStringLiteral("a.txt")));
  EXPECT_FALSE(init.at("done").get<bool>());
  EXPECT_EQ(init.at("chunk_size"), 4);
  const QString id = QString::fromStdString(init.at("upload_id").get<std::string>());
  await(client->uploadChunk(data.mid(0, 4), 0, id));
  // Chunk 2 is sent before chunk 1 to show that the server places chunks by index and not by
  // arrival.
  await(client->uploadChunk(data.mid(8), 2, id));

  // A later init resumes the same upload and tells what arrived.
  init = await(client->uploadInit(hash, data.size(), QStringLiteral("a.txt")));
  EXPECT_EQ(QString::fromStdString(init.at("upload_id").get<std::string>()), id);
  EXPECT_EQ(init.at("received"), Json::array({0, 2}));
  await(client->uploadChunk(data.mid(4, 4), 1, id));
  const Json done = await(client->uploadComplete(id));
  const QString uuid = QString::fromStdString(done.at("uuid").get<std::string>());
  EXPECT_EQ(server.blob(kAnn, uuid), data);

  // The same content again: already held, for this user only.
  init = await(client->uploadInit(hash, data.size(), QStringLiteral("b.txt")));
  EXPECT_TRUE(init.at("done").get<bool>());
  EXPECT_EQ(init.at("uuid"), uuid.toStdString());
  loginStored(kBob);
  // Bob has to upload the same bytes himself, and Ann's uuid is a 404 for him, so neither call
  // shows him that the content is already held.
  EXPECT_FALSE(await(client->uploadInit(hash, data.size(), QStringLiteral("a.txt"))).at("done").get<bool>());
  EXPECT_EQ(awaitError<ApiException>(client->downloadAttachmentRange(uuid, 0, QStringLiteral("/dev/null"), 1 << 20)).status,
            404);
}

TEST_F(FakeServerTest, UploadRefusals) {
  struct Case {
    const char* name;
    QString filename;
    QByteArray sent;
    QString error;
  };
  const QByteArray data = "payload";
  // The two refusals come at different stages: the file type at init, the content at complete.
  // "PAYLOAD" has the same 7 bytes of length as the declared data, so the hash alone gives it
  // away.
  const Case cases[] = {
      {"type not on the list", QStringLiteral("tool.exe"), data, QStringLiteral("file type not allowed")},
      {"content differs from the declared hash", QStringLiteral("a.txt"), "PAYLOAD", QStringLiteral("file content mismatch")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto init = client->uploadInit(sha(data), data.size(), c.filename);
    // The refused type ends at init with no upload id, so there is nothing to send a chunk to.
    if (c.error == QLatin1String("file type not allowed")) {
      EXPECT_EQ(awaitError<ApiException>(init).error, c.error);
      continue;
    }
    const QString id = QString::fromStdString(await(init).at("upload_id").get<std::string>());
    await(client->uploadChunk(c.sent, 0, id));
    EXPECT_EQ(awaitError<ApiException>(client->uploadComplete(id)).error, c.error);
  }
}

}  // namespace
}  // namespace apitest
