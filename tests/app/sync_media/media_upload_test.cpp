// Media upload and server deletes against the fake API server, with the real image and
// attachment stores (plain and encrypted).

#include "media_test_env.h"

#include "app/core/sync/sync_service.h"

namespace synctest {
namespace {

using app::media::AttachmentItem;

class UploadTest : public MediaTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UploadTest, UploadsRewritesContentAndRenamesTheFiles) {
  auto m = media(GetParam());
  const QByteArray img = pngBytes(5000, 'i');
  const QByteArray doc = QByteArray(3000, 'd');
  const QString imgRef = m->saveImage(img);
  const QString attRef = m->saveAttachment(doc);
  const AttachmentItem item(attRef, QStringLiteral("notes.pdf"), QStringLiteral("application/pdf"), doc.size(), 0);
  m->addTaskWithDetail(QStringLiteral("t1"), {imgRef}, {item});
  dev->exec(QStringLiteral("INSERT INTO phrases (id, group_id, content, image_file, sort, created_at, updated_at, "
                           "sync_state) VALUES ('p1', NULL, 'hi', ?, 1, 1, 1, 0)"),
            {imgRef});
  await(m->service->registerTaskMedia(QStringLiteral("t1"), {imgRef}, {item}));
  ASSERT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 2);

  await(m->service->mediaSync());

  const auto imgServer = m->serverRefOf(imgRef);
  const auto attServer = m->serverRefOf(attRef);
  ASSERT_TRUE(imgServer && attServer);
  EXPECT_EQ(server.blob(kEmail, *imgServer), img);
  EXPECT_EQ(server.blob(kEmail, *attServer), doc);
  // The content names the server references and its owners are pending.
  EXPECT_TRUE(m->detail(QStringLiteral("t1")).contains(*imgServer));
  EXPECT_FALSE(m->detail(QStringLiteral("t1")).contains(imgRef));
  const auto items = AttachmentItem::listFromJson(m->attachmentsOf(QStringLiteral("t1")));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].serverRef(), attServer);
  EXPECT_EQ(dev->value<QString>(QStringLiteral("SELECT image_file FROM phrases WHERE id = 'p1'")), imgServer);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT sync_state FROM tasks WHERE id = 't1'")), 1);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT sync_state FROM phrases WHERE id = 'p1'")), 1);
  // The files moved to the server references.
  EXPECT_EQ(m->image(*imgServer), img);
  EXPECT_EQ(m->attachment(*attServer), doc);
  EXPECT_FALSE(m->image(imgRef));
  // The upload's file names follow the content and the item.
  const auto inits = server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init"));
  ASSERT_EQ(inits.size(), 2);
  QStringList names;
  for (const auto& r : inits) names << QString::fromStdString(Json::parse(r.body.toStdString()).value("filename", ""));
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("image.png"), QStringLiteral("notes.pdf")}));

  // Nothing is sent again.
  server.clearJournal();
  await(m->service->mediaSync());
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init")), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutMediaKey, UploadTest, ::testing::Bool());

// A connection dropped after the server took chunk 0: the next cycle's "init" lists it
// as received and only the missing chunks go out; the server ends with the file.
TEST_F(MediaTest, DropAfterTheFirstChunkResumesAtTheSecondNextCycle) {
  auto m = media();
  server.setChunkSize(1000);
  const QByteArray doc = QByteArray(2500, 'q') + QByteArray("end");
  const QString ref = m->saveAttachment(doc);
  m->addTaskWithDetail(QStringLiteral("t1"), {}, {AttachmentItem(ref, QStringLiteral("a.bin"), {}, doc.size(), 0)});
  m->addRow(ref, std::nullopt, QStringLiteral("attachment"), QStringLiteral("t1"), QStringLiteral("task"),
            QStringLiteral("a.bin"));
  fakeapi::Fault drop;
  drop.dropAfterCommit = true;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk"), drop);
  await(m->service->mediaSync());  // chunk 0 committed, its answer lost
  EXPECT_FALSE(m->serverRefOf(ref));
  EXPECT_FALSE(m->failReasonOf(ref));
  EXPECT_EQ(server.blobCount(kEmail), 0);

  server.clearFaults();
  server.clearJournal();
  await(m->service->mediaSync());
  QList<int> sent;
  for (const auto& r : server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk")))
    sent << r.part("index")->data.toInt();
  EXPECT_EQ(sent, (QList<int>{1, 2}));
  const auto serverRef = m->serverRefOf(ref);
  ASSERT_TRUE(serverRef);
  EXPECT_EQ(server.blob(kEmail, *serverRef), doc);
  EXPECT_EQ(server.blobCount(kEmail), 1);
}

// A chunk's answer that sends its headers and then stalls, or drips without end: the
// exchange is bounded as a whole, so the cycle ends (not busy any more) with the
// failure said, and the row waits for the next cycle, which uploads it.
TEST_F(MediaTest, StallingOrDrippingChunkAnswerEndsTheCycle) {
  fakeapi::Fault stall;
  stall.status = 200;
  stall.body = R"({"ok":true})";
  stall.pauseAfterBytes = 1;
  stall.pauseMs = 600'000;
  fakeapi::Fault drip;
  drip.status = 200;
  drip.body = " ";
  drip.endlessChunked = true;
  drip.endlessEveryMs = 50;
  const std::pair<const char*, fakeapi::Fault> cases[] = {{"headers, then a stall", stall},
                                                          {"headers, then a byte now and then", drip}};
  app::api::ApiClientOptions o = dev->client->options();
  o.transferTimeoutMs = 1500;
  dev->client = std::make_unique<app::api::ApiClient>(dev->tokens, dev->fingerprint, o);
  dev->makeEngine();
  auto m = media();
  app::sync::SyncHooks hooks;
  hooks.mediaSync = [&m] { return m->service->mediaSync(); };
  auto service = std::make_shared<app::sync::SyncService>(dev->engine, nullptr, hooks, &clock,
                                                          [&m](const QString& line) { m->console << line; });
  int round = 0;
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    const QByteArray doc = QByteArray(2500, char('a' + round));
    const QString ref = m->saveAttachment(doc);
    const QString task = QStringLiteral("t%1").arg(round++);
    m->addTaskWithDetail(task, {}, {AttachmentItem(ref, QStringLiteral("a.bin"), {}, doc.size(), 0)});
    m->addRow(ref, std::nullopt, QStringLiteral("attachment"), task, QStringLiteral("task"), QStringLiteral("a.bin"));
    server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk"), fault);
    m->console.clear();
    EXPECT_TRUE(await(service->sync(), 120'000)) << service->lastError().toStdString();
    EXPECT_FALSE(service->busy());
    const QString said = QStringLiteral("[media] 上传异常 ") + ref + QStringLiteral(": chunk upload: time limit reached");
    EXPECT_TRUE(m->console.join('\n').contains(said)) << m->console.join('\n').toStdString();
    EXPECT_FALSE(m->serverRefOf(ref));

    server.clearFaults();
    EXPECT_TRUE(await(service->sync(), 120'000)) << service->lastError().toStdString();
    const auto serverRef = m->serverRefOf(ref);
    ASSERT_TRUE(serverRef);
    EXPECT_EQ(server.blob(kEmail, *serverRef), doc);
  }
}

// Several files waiting and a server that stalls in one step of every upload (its start,
// a chunk, its end): the first step that runs out of time ends the cycle's uploads, so
// the stall costs one limit per cycle, not one per file. The other files stay waiting,
// untouched, and the next cycle sends them all.
TEST_F(MediaTest, ATimedOutUploadStepLeavesTheCyclesOtherUploadsForTheNext) {
  const QString init = QStringLiteral("/api/v1/attachments/upload/init");
  const QString chunk = QStringLiteral("/api/v1/attachments/upload/chunk");
  const QString complete = QStringLiteral("/api/v1/attachments/upload/complete");
  struct Case {
    const char* what;
    QString stalled;
    QString said;  // the failure line of the first file
    int inits, chunks, completes;  // the calls of the stalled cycle
  };
  const Case cases[] = {
      {"a chunk", chunk, QStringLiteral(": chunk upload: time limit reached"), 1, 1, 0},
      {"the upload's start", init, QStringLiteral(": 0 连接服务器失败 code=null"), 1, 0, 0},
      {"the upload's end", complete, QStringLiteral(": 0 连接服务器失败 code=null"), 1, 1, 1},
  };
  app::api::ApiClientOptions o = dev->client->options();
  o.transferTimeoutMs = 1500;
  o.requestTimeoutMs = 1500;
  dev->client = std::make_unique<app::api::ApiClient>(dev->tokens, dev->fingerprint, o);
  dev->makeEngine();
  auto m = media();
  app::sync::SyncHooks hooks;
  hooks.mediaSync = [&m] { return m->service->mediaSync(); };
  auto service = std::make_shared<app::sync::SyncService>(dev->engine, nullptr, hooks, &clock,
                                                          [&m](const QString& line) { m->console << line; });
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 3; ++i, ++round) {
      const QByteArray doc = QByteArray(2500, char('a' + round));
      const QString ref = m->saveAttachment(doc);
      const QString task = QStringLiteral("t%1").arg(round);
      m->addTaskWithDetail(task, {}, {AttachmentItem(ref, QStringLiteral("a.bin"), {}, doc.size(), 0)});
      m->addRow(ref, std::nullopt, QStringLiteral("attachment"), task, QStringLiteral("task"), QStringLiteral("a.bin"));
      files.insert(ref, doc);
    }
    fakeapi::Fault stall;
    stall.delayBeforeHeadersMs = 600'000;
    server.clearFaults();
    server.clearJournal();
    server.setFault(QStringLiteral("POST"), c.stalled, stall);
    m->console.clear();

    EXPECT_TRUE(await(service->sync(), 120'000)) << service->lastError().toStdString();
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(server.count(QStringLiteral("POST"), init), c.inits);
    EXPECT_EQ(server.count(QStringLiteral("POST"), chunk), c.chunks);
    EXPECT_EQ(server.count(QStringLiteral("POST"), complete), c.completes);
    const QString log = m->console.join('\n');
    EXPECT_TRUE(log.contains(c.said)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[media] 上传超时，本轮余下 2 个文件留待下一轮"))) << log.toStdString();
    for (const QString& ref : files.keys()) {
      EXPECT_FALSE(m->serverRefOf(ref));
      EXPECT_FALSE(m->failReasonOf(ref));
    }

    server.clearFaults();
    server.clearJournal();
    EXPECT_TRUE(await(service->sync(), 120'000)) << service->lastError().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("POST"), init), 3);
    for (const QString& ref : files.keys()) {
      const auto serverRef = m->serverRefOf(ref);
      ASSERT_TRUE(serverRef);
      EXPECT_EQ(server.blob(kEmail, *serverRef), files.value(ref));
    }
  }
}

// What the client sends when the server's answers leave fields out or give odd values:
// custom routes record the exchange.
TEST_F(MediaTest, InitAnswerVariants) {
  struct Case {
    const char* name;
    Json init;
    QString completeUuid;
    QList<qint64> chunkLengths;
    bool shaAsUploadId;
    bool stored;  // the row ends on the server
  };
  const QByteArray doc = QByteArray(5'000'000, 'z');
  const std::vector<Case> cases = {
      {"no upload_id, no chunk_size", Json{{"done", false}}, "srv-a", {2'097'152, 2'097'152, 805'696}, true, true},
      {"chunk_size 0", Json{{"done", false}, {"upload_id", "u"}, {"chunk_size", 0}}, "srv-b",
       {2'097'152, 2'097'152, 805'696}, false, true},
      {"chunk_size -1", Json{{"done", false}, {"upload_id", "u"}, {"chunk_size", -1}}, "srv-c",
       {2'097'152, 2'097'152, 805'696}, false, true},
      {"received covers all", Json{{"upload_id", "u"}, {"chunk_size", 2'097'152}, {"received", {0, 1, 2}}}, "srv-d",
       {}, false, true},
      {"done without size", Json{{"done", true}, {"uuid", "srv-e"}}, "", {}, false, true},
      {"unsafe server reference", Json{{"done", true}, {"uuid", "../../x"}}, "", {}, false, false},
      {"unsafe reference from complete", Json{{"upload_id", "u"}}, "a/b", {2'097'152, 2'097'152, 805'696}, false,
       false},
      // 5,000,000 chunks of one byte: no plan is made and nothing is sent; the row waits.
      {"chunk_size 1", Json{{"upload_id", "u"}, {"chunk_size", 1}}, "srv-f", {}, false, false},
  };
  const Case* current = nullptr;
  QList<qint64> lengths;
  QStringList ids;
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init"),
                    [&](const fakeapi::HttpRequest&) {
                      fakeapi::HttpResponse r;
                      r.setHeader("Content-Type", "application/json");
                      r.body = QByteArray::fromStdString(current->init.dump());
                      return r;
                    });
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/chunk"),
                    [&](const fakeapi::HttpRequest& req) {
                      lengths << req.part("file")->data.size();
                      ids << QString::fromUtf8(req.part("upload_id")->data);
                      return fakeapi::HttpResponse{200, {{"Content-Type", "application/json"}}, "{}"};
                    });
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete"),
                    [&](const fakeapi::HttpRequest& req) {
                      ids << QString::fromStdString(Json::parse(req.body.toStdString()).value("upload_id", ""));
                      fakeapi::HttpResponse r;
                      r.setHeader("Content-Type", "application/json");
                      r.body = QByteArray::fromStdString(Json{{"uuid", current->completeUuid.toStdString()}}.dump());
                      return r;
                    });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    lengths.clear();
    ids.clear();
    auto m = media(false, QStringLiteral("scope-") + QString::fromLatin1(c.name).replace(' ', '_'));
    const QString ref = m->saveAttachment(doc);
    const QString task = QStringLiteral("t-") + ref;
    m->addTaskWithDetail(task, {}, {AttachmentItem(ref, QStringLiteral("a.bin"), {}, doc.size(), 0)});
    m->addRow(ref, std::nullopt, QStringLiteral("attachment"), task);
    await(m->service->mediaSync());
    EXPECT_EQ(lengths, c.chunkLengths);
    if (c.shaAsUploadId) {
      for (const QString& id : ids) EXPECT_EQ(id, sha256Of(doc));
    }
    EXPECT_EQ(m->serverRefOf(ref).has_value(), c.stored);
    // A refused plan is said in the cycle's log, with the size that was refused.
    if (c.init.value("chunk_size", 0) == 1) {
      EXPECT_EQ(m->console.filter(QStringLiteral("chunk_size 1 would cut 5000000 bytes")).size(), 1)
          << m->console.join(QLatin1Char('\n')).toStdString();
      EXPECT_FALSE(m->failReasonOf(ref)) << "waits for the next cycle's init";
    }
    // An unsafe reference names no file: the local file stays where it was.
    if (!c.stored) {
      EXPECT_EQ(m->attachment(ref), doc);
      EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    }
    dev->exec(QStringLiteral("DELETE FROM media_refs"));
  }
}

TEST_F(MediaTest, RefusalsAndMissingFiles) {
  auto m = media();
  const QString typeRef = m->saveAttachment("MZ....");
  m->addTaskWithDetail(QStringLiteral("t1"), {});
  m->addRow(typeRef, std::nullopt, QStringLiteral("attachment"), QStringLiteral("t1"), QStringLiteral("task"),
            QStringLiteral("tool.exe"));
  m->addRow(QStringLiteral("gone-ref"), std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  const QString waitRef = m->saveAttachment("later");
  m->addRow(waitRef, std::nullopt, QStringLiteral("attachment"), QStringLiteral("t1"), QStringLiteral("task"),
            QStringLiteral("x.pdf"));
  fakeapi::Fault busy;
  busy.status = 503;
  busy.body = QByteArray(R"({"error":"busy"})");
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete"), busy);

  await(m->service->mediaSync());
  EXPECT_EQ(m->failReasonOf(typeRef), QStringLiteral("附件类型不允许"));
  EXPECT_EQ(m->failReasonOf(QStringLiteral("gone-ref")), QStringLiteral("本地文件缺失，无法上传"));
  EXPECT_FALSE(m->failReasonOf(waitRef));  // stays waiting
  EXPECT_FALSE(m->serverRefOf(waitRef));
  EXPECT_TRUE(m->console.join('\n').contains(QStringLiteral("[media] 上传失败 ") + waitRef + QStringLiteral(": 503 busy")));

  server.clearFaults();
  server.clearJournal();
  await(m->service->mediaSync());
  EXPECT_TRUE(m->serverRefOf(waitRef));
  // A stopped upload is not tried again.
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init")), 1);
}

// An encrypted file and no media key: the row stays waiting, nothing is sent.
TEST_F(MediaTest, UndecryptableFileStaysWaiting) {
  auto keyed = media(true);
  const QString ref = keyed->saveImage(pngBytes(100));
  keyed->addTaskWithDetail(QStringLiteral("t1"), {ref});
  keyed->addRow(ref, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  auto plain = media(false);  // the same scope folder, no key
  await(plain->service->mediaSync());
  EXPECT_FALSE(plain->serverRefOf(ref));
  EXPECT_FALSE(plain->failReasonOf(ref));
  EXPECT_TRUE(plain->console.join('\n').contains(QStringLiteral("[media] 上传异常 ") + ref));
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init")), 0);
}

// Killed after "complete": either before the row took the server reference (the server
// holds the file, the next cycle's "init" answers "done" with the same file) or after it
// but before the content rewrite. Every image stays readable through the content's
// reference at every point, and the server ends with one file.
TEST_F(MediaTest, KillAfterCompleteKeepsEveryImageReadable) {
  const QByteArray a = pngBytes(4000, 'a');
  const QByteArray b = pngBytes(4000, 'b');
  QString refA, refB, serverB;
  {
    auto m = media(true);
    refA = m->saveImage(a);
    refB = m->saveImage(b);
    m->addTaskWithDetail(QStringLiteral("t1"), {refA, refB});
    m->addRow(refA, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
    // A: the server completed the upload, the app never learnt it.
    fakeapi::Fault lost;
    lost.dropAfterCommit = true;
    server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete"), lost);
    await(m->service->mediaSync());
    server.clearFaults();
    ASSERT_EQ(server.blobCount(kEmail), 1);
    // B: uploaded and its row updated, then the process ended before the rewrite.
    serverB = server.putBlob(kEmail, b, QStringLiteral("image.png"));
    m->addRow(refB, serverB, QStringLiteral("image"), QStringLiteral("t1"));
  }
  auto m = media(true);  // after the restart
  for (const QString& ref : app::richdoc::DeltaImage::collectRefUuids(m->detail(QStringLiteral("t1"))))
    EXPECT_TRUE(m->image(ref)) << ref.toStdString();

  await(m->service->mediaSync());
  const auto serverA = m->serverRefOf(refA);
  ASSERT_TRUE(serverA);
  EXPECT_EQ(server.blobCount(kEmail), 2);  // one file per content
  const auto refs = app::richdoc::DeltaImage::collectRefUuids(m->detail(QStringLiteral("t1")));
  EXPECT_EQ(refs, (QSet<QString>{*serverA, serverB}));
  EXPECT_EQ(m->image(*serverA), a);
  EXPECT_EQ(m->image(serverB), b);
}

TEST_F(MediaTest, RowDeletedDuringTheUploadQueuesTheServerCopy) {
  auto m = media();
  const QString ref = m->saveImage(pngBytes(3000));
  m->addTaskWithDetail(QStringLiteral("t1"), {});
  m->addRow(ref, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init"),
                    [&](const fakeapi::HttpRequest&) {
                      dev->exec(QStringLiteral("DELETE FROM media_refs WHERE local_ref = ?"), {ref});
                      return fakeapi::HttpResponse{200, {{"Content-Type", "application/json"}},
                                          R"({"done":true,"uuid":"srv-late"})"};
                    });
  await(m->service->mediaSync());
  // Queued, and sent by the delete pass of the same run.
  EXPECT_EQ(server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/srv-late")), 1);
  EXPECT_TRUE(m->console.join('\n').contains(QStringLiteral("[media] 上传期间引用已被删除 → 入待删队回删 srv-late")));
  EXPECT_TRUE(m->image(ref));  // the local file is left alone
}

// Server deletes: only when no live owner names the file; 404 counts as done; other
// failures keep the row; an unsafe reference never reaches a URL.
TEST_F(MediaTest, ServerDeletes) {
  auto m = media();
  const QByteArray shared = pngBytes(2000, 's');
  const QString sharedRef = server.putBlob(kEmail, shared, QStringLiteral("image.png"));
  const QString soloRef = server.putBlob(kEmail, pngBytes(2000, 'o'), QStringLiteral("image.png"));
  const QString failRef = server.putBlob(kEmail, pngBytes(2000, 'f'), QStringLiteral("image.png"));
  for (const QString& r : {sharedRef, soloRef}) {
    ASSERT_TRUE(m->images.writePart(r, shared, false));
    ASSERT_TRUE(await(m->images.commitPart(r)));
  }
  m->addTaskWithDetail(QStringLiteral("t1"), {sharedRef});
  m->addTaskWithDetail(QStringLiteral("t2"), {sharedRef});
  m->addRow(sharedRef, sharedRef, QStringLiteral("image"), QStringLiteral("t1"));

  // t1 drops the image; t2 still shows it: no server delete is queued, the file stays.
  m->setDetail(QStringLiteral("t1"), {});
  await(m->service->registerTaskMedia(QStringLiteral("t1"), {}, {}));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 0);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes")), 0);
  EXPECT_TRUE(m->image(sharedRef));
  EXPECT_TRUE(m->debug.join('\n').contains(QStringLiteral("[MEDIA] diff 判消失 kind=image local=") + sharedRef));

  for (const QString& r : {sharedRef, soloRef, failRef, QStringLiteral("missing-on-server"), QStringLiteral("../x")})
    dev->exec(QStringLiteral("INSERT OR IGNORE INTO pending_deletes (server_ref, kind) VALUES (?, 'image')"), {r});
  dev->exec(QStringLiteral("INSERT OR IGNORE INTO pending_deletes (server_ref, kind) VALUES (?, 'image')"), {soloRef});
  fakeapi::Fault refuse;
  refuse.status = 500;
  server.setFault(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + failRef, refuse);
  await(m->service->mediaSync());

  EXPECT_TRUE(server.blob(kEmail, sharedRef));  // t2 still uses it
  EXPECT_TRUE(m->image(sharedRef));
  EXPECT_FALSE(server.blob(kEmail, soloRef));
  EXPECT_FALSE(m->image(soloRef));
  EXPECT_TRUE(server.blob(kEmail, failRef));
  QStringList left;
  for (const auto& r : dev->rows(QStringLiteral("SELECT server_ref FROM pending_deletes"))) left << r.at(0).toString();
  EXPECT_EQ(left, QStringList{failRef});
  EXPECT_EQ(server.count(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + sharedRef), 0);
  for (const auto& e : server.journal()) EXPECT_FALSE(e.path.contains(QStringLiteral(".."))) << e.path.toStdString();
}

}  // namespace
}  // namespace synctest
