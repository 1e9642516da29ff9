// Media downloads (streamed into the part file, resumed, verified before the commit),
// the download's records, and the orphan clean-up.

#include "media_test_env.h"

#include <QFile>
#include <QFileInfo>

namespace synctest {
namespace {

using app::media::AttachmentItem;

const QString kGet = QStringLiteral("/api/v1/attachments/");

QByteArray reprDigest(const QByteArray& content) {
  return "sha-256=:" + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toBase64() + ":";
}

class DownloadTest : public MediaTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadTest, FetchesMissingFilesOfLiveContentAndRecordsThem) {
  auto m = media(GetParam());
  const QByteArray img = pngBytes(300'000, 'p');
  const QByteArray doc = QByteArray(120'000, 'r');
  const QString imgRef = server.putBlob(kEmail, img, QStringLiteral("image.png"));
  const QString attRef = server.putBlob(kEmail, doc, QStringLiteral("r.pdf"));
  const AttachmentItem item(QStringLiteral("other-device-local"), QStringLiteral("r.pdf"),
                            QStringLiteral("application/pdf"), doc.size(), 0, attRef);
  m->addTaskWithDetail(QStringLiteral("t1"), {imgRef}, {item});
  m->addTaskWithDetail(QStringLiteral("t2"), {imgRef});  // the same image: fetched once, owned by t1

  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->image(imgRef), img);
  EXPECT_EQ(m->attachment(attRef), doc);
  EXPECT_EQ(server.count(QStringLiteral("GET"), kGet + imgRef), 1);
  const auto rows = dev->rows(QStringLiteral("SELECT local_ref, server_ref, kind, task_id, entity_type, file_name, size "
                                             "FROM media_refs ORDER BY kind DESC"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at(0).toString(), imgRef);
  EXPECT_EQ(rows[0].at(1).toString(), imgRef);
  EXPECT_EQ(rows[0].at(3).toString(), QStringLiteral("t1"));
  EXPECT_TRUE(rows[0].at(5).isNull());
  EXPECT_EQ(rows[1].at(0).toString(), attRef);
  EXPECT_EQ(rows[1].at(5).toString(), QStringLiteral("r.pdf"));
  EXPECT_EQ(rows[1].at(6).toInt64(), doc.size());
  // With a media key the stored files are encrypted; no part file stays behind.
  QFile stored(m->images.find(imgRef));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.read(4) == "Q4EM", GetParam());
  EXPECT_EQ(m->images.partSize(imgRef), 0);

  server.clearJournal();
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(server.count(QStringLiteral("GET"), kGet + QLatin1Char('*')), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutMediaKey, DownloadTest, ::testing::Bool());

// A transfer cut mid-body keeps what arrived; the next pass asks for the rest only.
TEST_F(MediaTest, CutDownloadResumesFromItsPart) {
  auto m = media(true);
  const QByteArray img = pngBytes(400'000, 'c');
  const QString ref = server.putBlob(kEmail, img, QStringLiteral("image.png"));
  m->addTaskWithDetail(QStringLiteral("t1"), {ref});
  fakeapi::Fault cut;
  cut.cutAfterBytes = 150'000;
  server.setFault(QStringLiteral("GET"), kGet + ref, cut);
  await(m->service->pullMissingMedia(50));
  const qint64 kept = m->images.partSize(ref);
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, 150'000);
  EXPECT_FALSE(m->image(ref));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 0);

  server.clearFaults();
  server.clearJournal();
  await(m->service->pullMissingMedia(50));
  const auto gets = server.requests(QStringLiteral("GET"), kGet + ref);
  ASSERT_EQ(gets.size(), 1);
  EXPECT_EQ(gets[0].header("Range"), "bytes=" + QByteArray::number(kept) + "-");
  EXPECT_EQ(m->image(ref), img);
}

// Answers that must never become a committed file: a body that differs from the hash
// the answer declares, a resume whose tail belongs to other content, a 416 whose total
// is not the part's size. Once good bytes come, the file equals the server's.
TEST_F(MediaTest, CorruptOrStaleDownloadsAreNeverCommitted) {
  auto m = media();
  const QByteArray good = QByteArray(50'000, 'g') + QByteArray("tail");
  const QString ref = QStringLiteral("srv-file-1");
  m->addTaskWithDetail(QStringLiteral("t1"), {}, {AttachmentItem(QStringLiteral("l1"), QStringLiteral("a.pdf"), {},
                                                                  good.size(), 0, ref)});
  enum class Mode { WrongBody, Honest, Wrong416 };
  Mode mode = Mode::WrongBody;
  server.setHandler(QStringLiteral("GET"), kGet + ref, [&](const fakeapi::HttpRequest& req) {
    fakeapi::HttpResponse r;
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("Repr-Digest", reprDigest(good));
    const QByteArray range = req.header("Range");
    if (mode == Mode::Wrong416 && !range.isEmpty()) {
      r.status = 416;
      r.setHeader("Content-Range", "bytes */" + QByteArray::number(good.size()));
      return r;
    }
    if (!range.isEmpty()) {
      const qint64 from = range.mid(6, range.size() - 7).toLongLong();
      r.status = 206;
      r.setHeader("Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(good.size() - 1) +
                                       "/" + QByteArray::number(good.size()));
      r.body = good.mid(from);
      return r;
    }
    r.body = mode == Mode::WrongBody ? QByteArray(good.size(), 'w') : good;
    return r;
  });

  // A whole body that differs from its declared hash.
  await(m->service->pullMissingMedia(50));
  EXPECT_FALSE(m->attachment(ref));
  EXPECT_EQ(m->attachments.partSize(ref), 0);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 0);

  // A stale part from other content, resumed with the true tail: full size, wrong hash.
  mode = Mode::Honest;
  ASSERT_TRUE(m->attachments.writePart(ref, QByteArray(1000, 's'), false));
  await(m->service->pullMissingMedia(50));
  EXPECT_FALSE(m->attachment(ref));
  EXPECT_EQ(m->attachments.partSize(ref), 0);

  // A 416 whose total is not the part's size.
  mode = Mode::Wrong416;
  ASSERT_TRUE(m->attachments.writePart(ref, good.left(1000), false));
  await(m->service->pullMissingMedia(50));
  EXPECT_FALSE(m->attachment(ref));
  EXPECT_EQ(m->attachments.partSize(ref), 0);

  // Good bytes: committed, equal to the server's.
  mode = Mode::Honest;
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->attachment(ref), good);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE server_ref = ?"), {ref}), 1);
}

// The real server's 416 for a part that already holds the whole file commits it; one
// longer than the file is dropped and fetched again.
TEST_F(MediaTest, Answer416CommitsOnlyWhenTheSizesMatch) {
  auto m = media();
  const QByteArray doc = QByteArray(10'000, 'k');
  const QString whole = server.putBlob(kEmail, doc, QStringLiteral("k.pdf"));
  const QString longer = server.putBlob(kEmail, doc + "x", QStringLiteral("k2.pdf"));
  m->addTaskWithDetail(QStringLiteral("t1"), {},
                       {AttachmentItem(QStringLiteral("l1"), QStringLiteral("k.pdf"), {}, doc.size(), 0, whole),
                        AttachmentItem(QStringLiteral("l2"), QStringLiteral("k2.pdf"), {}, doc.size() + 1, 1, longer)});
  ASSERT_TRUE(m->attachments.writePart(whole, doc, false));
  ASSERT_TRUE(m->attachments.writePart(longer, doc + "xyz", false));
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->attachment(whole), doc);
  EXPECT_FALSE(m->attachment(longer));
  EXPECT_EQ(m->attachments.partSize(longer), 0);
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->attachment(longer), doc + "x");
}

// The disk fills while the part is written: nothing is committed or recorded, and a
// later pass fetches the file once there is room.
TEST_F(MediaTest, DiskFullDuringADownload) {
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  auto m = media(true);
  const QByteArray img = pngBytes(200'000, 'f');
  const QString ref = server.putBlob(kEmail, img, QStringLiteral("image.png"));
  m->addTaskWithDetail(QStringLiteral("t1"), {ref});
  const QString part = m->service->partPath(QStringLiteral("image"), ref);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), part));
  await(m->service->pullMissingMedia(50));
  EXPECT_FALSE(m->image(ref));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 0);

  ASSERT_TRUE(QFile::remove(part));
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->image(ref), img);
}

// An answer without end (chunked, no length) for an attachment the content says is
// 1,000 bytes: the transfer stops at the bound of a stored file, the part goes and the
// reason is said; nothing is committed or recorded. A part an older version left past
// the bound is dropped and the file fetched afresh.
TEST_F(MediaTest, DownloadsStopAtTheFileBound) {
  auto m = media();
  const QByteArray doc(1000, 'e');
  const QString ref = server.putBlob(kEmail, doc, QStringLiteral("e.bin"));
  m->addTaskWithDetail(QStringLiteral("t1"), {},
                       {AttachmentItem(QStringLiteral("other-local"), QStringLiteral("e.bin"), {}, doc.size(), 0, ref)});
  const QString part = m->service->partPath(QStringLiteral("attachment"), ref);
  fakeapi::Fault endless;
  endless.endlessChunked = true;
  server.setFault(QStringLiteral("GET"), kGet + ref, endless);
  await(m->service->pullMissingMedia(50));
  EXPECT_FALSE(QFileInfo::exists(part));
  EXPECT_FALSE(m->attachment(ref));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 0);
  EXPECT_EQ(m->console.filter(QStringLiteral("[media] 下载放弃 ") + ref).size(), 1) << m->console.join('\n').toStdString();

  server.clearFaults();
  {
    QFile left(part);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    ASSERT_TRUE(left.resize(app::media::kMaxMediaFileBytes + 1));  // sparse
  }
  await(m->service->pullMissingMedia(50));
  EXPECT_EQ(m->attachment(ref), doc);
  EXPECT_FALSE(QFileInfo::exists(part));
}

// Which references a pass asks for: unsafe ones never, files waiting for upload never,
// and at most `cap` attempts (failures count).
TEST_F(MediaTest, WhatAPassRequests) {
  auto m = media();
  const QString waiting = m->saveImage(pngBytes(100));
  dev->exec(QStringLiteral("DELETE FROM media_refs"));
  m->addRow(waiting, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  QFile::remove(m->images.find(waiting));  // not on this device, not on the server
  const QString a = server.putBlob(kEmail, pngBytes(100, 'a'), QStringLiteral("image.png"));
  const QString b = server.putBlob(kEmail, pngBytes(100, 'b'), QStringLiteral("image.png"));
  m->addTaskWithDetail(QStringLiteral("t1"),
                       {QStringLiteral("../../x"), waiting, QStringLiteral("unknown-on-server"), a, b});
  await(m->service->pullMissingMedia(2));
  for (const auto& e : server.journal()) EXPECT_FALSE(e.path.contains(QStringLiteral(".."))) << e.path.toStdString();
  EXPECT_EQ(server.count(QStringLiteral("GET"), kGet + waiting), 0);
  EXPECT_EQ(server.count(QStringLiteral("GET"), kGet + QLatin1Char('*')), 2);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE local_ref = '../../x'")), 0);
  // The walk starts from the beginning each pass; present files are skipped for free.
  await(m->service->pullMissingMedia(50));
  EXPECT_TRUE(m->image(a));
  EXPECT_TRUE(m->image(b));
}

// The images of one detail are walked in document order (not sorted): the cap reaches the
// first picture of the text first, and a repeated picture counts once.
TEST_F(MediaTest, ImagesAreFetchedInDocumentOrder) {
  auto m = media();
  const QString x = server.putBlob(kEmail, pngBytes(100, 'x'), QStringLiteral("image.png"));
  const QString y = server.putBlob(kEmail, pngBytes(100, 'y'), QStringLiteral("image.png"));
  const QString first = std::max(x, y);  // sorted order would take the other one first
  const QString second = std::min(x, y);
  m->addTaskWithDetail(QStringLiteral("t1"), {first, second, first});
  await(m->service->pullMissingMedia(1));
  EXPECT_TRUE(m->image(first));
  EXPECT_FALSE(m->image(second));
  await(m->service->pullMissingMedia(1));
  EXPECT_TRUE(m->image(second));
  EXPECT_EQ(server.count(QStringLiteral("GET"), kGet + QLatin1Char('*')), 2);
}

// Rows of content that is gone (here an owner deleted by another device) lose their files;
// the server copy stays for the device that let it go.
TEST_F(MediaTest, OrphanCleanUp) {
  auto m = media();
  const QString kept = m->saveImage(pngBytes(100, 'k'));
  const QString dropped = m->saveImage(pngBytes(100, 'd'));
  m->addTaskWithDetail(QStringLiteral("t1"), {kept});
  m->addTaskWithDetail(QStringLiteral("t2"), {dropped});
  m->addRow(kept, std::nullopt, QStringLiteral("image"), QStringLiteral("t1"));
  m->addRow(dropped, QStringLiteral("srv-d"), QStringLiteral("image"), QStringLiteral("t2"));
  dev->exec(QStringLiteral("UPDATE tasks SET deleted_at = 5 WHERE id = 't2'"));
  await(m->service->gcOrphanMediaRefs());
  EXPECT_TRUE(m->image(kept));
  EXPECT_FALSE(m->image(dropped));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs")), 1);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes")), 0) << "no server copy is deleted";
  EXPECT_TRUE(m->debug.join('\n').contains(QStringLiteral("[MEDIA] gc 孤立引用 kind=image local=") + dropped));
}

// A phrase removed with its group is purged once the server has its deletion: its image
// file goes with its media record (and the server copy is queued for deletion), unless
// another phrase still shows the same picture.
TEST_F(MediaTest, PurgedPhraseTakesItsImage) {
  auto m = media();
  dev->images = &m->images;
  dev->makeEngine();
  const QString own = m->saveImage(pngBytes(100, 'o'));
  const QString shared = m->saveImage(pngBytes(100, 's'));
  const auto phrase = [&](const QString& id, const QString& image, bool purge) {
    dev->exec(QStringLiteral("INSERT INTO phrases (id, category_id, content, image_file, shortcut, sort, created_at, "
                             "updated_at, deleted_at, sync_state) VALUES (?, 'phrase_sys_default', 'x', ?, ?, 1, 1, 1, ?, 1)"),
              {id, image, purge ? app::db::SqlValue("__phrase_purge__") : app::db::SqlValue(),
               purge ? app::db::SqlValue(5) : app::db::SqlValue()});
  };
  phrase(QStringLiteral("gone"), own, true);
  phrase(QStringLiteral("gone-too"), shared, true);
  phrase(QStringLiteral("live"), shared, false);
  m->addRow(own, QStringLiteral("srv-own"), QStringLiteral("image"), QStringLiteral("gone"), QStringLiteral("phrase"));
  m->addRow(shared, std::nullopt, QStringLiteral("image"), QStringLiteral("gone-too"), QStringLiteral("phrase"));

  await(dev->engine->push());
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM phrases WHERE id IN ('gone', 'gone-too')")), 0);
  EXPECT_FALSE(m->image(own));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE local_ref = ?"), {own}), 0);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'srv-own'")), 1);
  // the picture the live phrase still shows stays, with its record
  EXPECT_TRUE(m->image(shared));
  EXPECT_EQ(dev->value<QString>(QStringLiteral("SELECT task_id FROM media_refs WHERE local_ref = ?"), {shared}),
            QStringLiteral("live"));
}

}  // namespace
}  // namespace synctest
