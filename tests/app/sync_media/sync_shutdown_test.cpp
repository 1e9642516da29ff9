// The owner of a sync cycle goes while the cycle waits on the server: the cycle ends as
// failed, nothing crashes and nothing is written after the shutdown. The API client,
// destroyed with requests in flight, settles their futures.

#include "media_test_env.h"

#include "app/core/sync/sync_service.h"

#include <QElapsedTimer>

namespace synctest {
namespace {

using app::sync::SyncHooks;
using app::sync::SyncService;

void waitUntil(const std::function<bool()>& done, int timeoutMs = 60'000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(MediaTest, ShutDownDuringThePushWritesNothingAfterwards) {
  auto other = makeDevice(QStringLiteral("b"));
  addCategory(*other, QStringLiteral("from-b"));
  other->sync();  // the server now holds a record the pull would apply

  addCategory(*dev, QStringLiteral("mine"));
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1500;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), slow);
  auto service = std::make_shared<SyncService>(dev->engine, nullptr, SyncHooks{}, &clock,
                                               [](const QString&) {});
  auto cycle = service->sync();
  waitUntil([&] { return server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")) > 0; });
  ASSERT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")), 1);

  service->shutDown();
  dev->client.reset();  // the owner's client goes with the request in flight
  EXPECT_FALSE(await(cycle));
  EXPECT_FALSE(service->busy());
  spin(2000);  // the delayed answer would have come by now

  EXPECT_EQ(dev->count(QStringLiteral("SELECT sync_state FROM categories WHERE id = 'mine'")), 1);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM categories WHERE id = 'from-b'")), 0);
  EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull")), 0);
}

TEST_F(MediaTest, ShutDownDuringAnUploadWritesNothingAfterwards) {
  auto m = media();
  const QString ref = m->saveImage(pngBytes(20'000));
  m->addTaskWithDetail(QStringLiteral("t1"), {ref});
  m->addRow(ref, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1500;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete"), slow);
  SyncHooks hooks;
  hooks.mediaSync = [svc = m->service] { return svc->mediaSync(); };
  auto service = std::make_shared<SyncService>(dev->engine, nullptr, hooks, &clock, [](const QString&) {});
  auto cycle = service->sync();
  waitUntil([&] {
    return server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete")) > 0;
  });
  service->shutDown();
  m->service->shutDown();
  dev->client.reset();
  EXPECT_FALSE(await(cycle));
  spin(2000);
  EXPECT_FALSE(m->serverRefOf(ref));
  EXPECT_TRUE(m->detail(QStringLiteral("t1")).contains(ref));
  EXPECT_EQ(m->image(ref), pngBytes(20'000));
}

// Every kind of call still running when the client goes ends with ApiStateError.
TEST_F(MediaTest, ClientDestroyedWithCallsInFlightSettlesThem) {
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1000;
  server.setFault({}, QStringLiteral("/api/v1/*"), slow);
  auto pull = dev->client->pull(0);
  auto init = dev->client->uploadInit(QStringLiteral("ab").repeated(32), 3, QStringLiteral("a.png"));
  auto chunk = dev->client->uploadChunk("abc", 0, QStringLiteral("u"));
  auto download =
      dev->client->downloadAttachmentRange(QStringLiteral("ref"), 0, dir.filePath(QStringLiteral("p")), 1 << 20);
  waitUntil([&] { return server.journal().size() >= 4; });
  dev->client.reset();
  apitest::awaitError<app::api::ApiStateError>(pull);
  apitest::awaitError<app::api::ApiStateError>(init);
  apitest::awaitError<app::api::ApiStateError>(chunk);
  apitest::awaitError<app::api::ApiStateError>(download);
  spin(1500);
}

}  // namespace
}  // namespace synctest
