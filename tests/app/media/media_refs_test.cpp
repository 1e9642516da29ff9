// References reach the file system only when they look like media references: every
// store operation treats anything else as a missing file and touches nothing.
#include <QMap>
#include <gtest/gtest.h>

#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "media_test_support.h"

using app::media::AttachmentStore;
using app::media::ImageStore;
using app::media::MediaCrypto;
using mediatest::await;
using mediatest::writeFile;

namespace {

// Checks which names count as media references, that the stores change nothing on disk when given
// other names, and that very large files are refused. snapshot maps each file's relative path to
// its content, so comparing two maps reveals an added, removed or changed file. The reference test
// plants files where bad names could lead, runs the operations of both stores and compares the
// tree before and after. The size test reads small files to check their buffers, then sparse ones
// to reach the limit.
QMap<QString, QByteArray> snapshot(const QString& root) {
  QMap<QString, QByteArray> out;
  for (const QString& rel : mediatest::listFiles(root)) out[rel] = mediatest::readFile(root + "/" + rel);
  return out;
}

TEST(MediaRefs, OnlyReferenceShapedNamesAreAccepted) {
  EXPECT_TRUE(app::media::isValidMediaRef("3f2a1c9e-7b4d-4e21-9c55-0a1b2c3d4e5f"));
  EXPECT_TRUE(app::media::isValidMediaRef("A_z-09"));
  // The longest accepted reference; the list below has the same text with 65 characters.
  EXPECT_TRUE(app::media::isValidMediaRef(QString(64, 'a')));
  // Besides path characters, the list covers a dot, a space, a letter outside ASCII and a trailing
  // newline. The newline matters because a regular expression ending in $ also matches just before
  // a final one.
  for (const QString& bad : {QString(), QString("."), QString(".."), QString("../x"), QString("a/b"),
                             QString("a\\b"), QString("x.png"), QString("x y"), QString(65, 'a'), QString("é"),
                             QString("/etc/passwd"), QString("x\n")}) {
    EXPECT_FALSE(app::media::isValidMediaRef(bad)) << bad.toStdString();
  }
}

TEST(MediaRefs, EveryStoreOperationIgnoresBadReferences) {
  mediatest::ScopeFolder folder;
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  crypto.setKey(mediatest::testKey());
  ImageStore images(crypto, folder.fn());
  AttachmentStore attachments(crypto, folder.fn());
  const QString root = folder.tmp.path();
  // Files where a path built from "../x", "../../x" and the like would land.
  for (const char* f : {"accounts/x", "accounts/x.png", "accounts/x.part", "accounts/u1/x", "accounts/u1/x.png",
                           "accounts/u1/x.part", "accounts/u1/alarm_images/good.png",
                           "accounts/u1/alarm_attachments/good", "accounts/u1/alarm_images/good.part",
                           "accounts/u1/alarm_attachments/good.part", "victim.db"})
    writeFile(root + "/" + f, "keep " + QByteArray(f));
  // Taken once all files are planted and before the first operation, so it holds exactly what must
  // survive.
  const auto before = snapshot(root);

  // Seen from alarm_images, "../x" leads to accounts/u1/x and "../../x" to accounts/x. "good.png"
  // names a file that does exist there, but the dot rules it out as a reference.
  for (const QString& bad : {QString(""), QString(".."), QString("../x"), QString("../../x"), QString("../../../victim"),
                             QString("a/../good"), QString("good.png"), QString(root + "/victim")}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_EQ(await(images.readBytes(bad)), std::nullopt);
    EXPECT_EQ(await(images.readAsDataUri(bad)), std::nullopt);
    EXPECT_EQ(await(images.readBytesWithExt(bad)), std::nullopt);
    // Deleting a missing image counts as success, and a bad reference is treated the same way.
    EXPECT_TRUE(images.remove(bad));
    EXPECT_FALSE(images.writePart(bad, "evil", false));
    EXPECT_FALSE(images.writePart(bad, "evil", true));
    EXPECT_EQ(images.partSize(bad), 0);
    EXPECT_FALSE(await(images.commitPart(bad)));
    EXPECT_FALSE(images.renameToServerRef(bad, "good2"));
    // The source is a valid reference with a file behind it, so only the bad target can make this
    // fail.
    EXPECT_FALSE(images.renameToServerRef("good", bad));

    EXPECT_EQ(await(attachments.readBytes(bad)), std::nullopt);
    EXPECT_EQ(await(attachments.readAsDataUri(bad, "text/plain")), std::nullopt);
    EXPECT_FALSE(await(attachments.saveAsRef(bad, "evil")));
    // The result is not looked at here; the final snapshot would show a deleted file.
    attachments.remove(bad);
    EXPECT_FALSE(attachments.writePart(bad, "evil", false));
    EXPECT_EQ(attachments.partSize(bad), 0);
    EXPECT_FALSE(await(attachments.commitPart(bad)));
    EXPECT_FALSE(attachments.renameToServerRef(bad, "good2"));
    EXPECT_FALSE(attachments.renameToServerRef("good", bad));
  }
  // Also catches new files, such as a "good2" left by one of the renames.
  EXPECT_EQ(snapshot(root), before);
}

// Stored files are read into buffers of their own size, and a file too large to hold
// in memory is refused before it is read: the read fails, nothing is changed.
TEST(MediaFiles, ReadsAreSizedToTheFileAndHugeFilesAreRefused) {
  mediatest::ScopeFolder folder;
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  ImageStore images(crypto, folder.fn());
  AttachmentStore attachments(crypto, folder.fn());
  const QString imgDir = folder.scope + "/alarm_images/";
  const QString attDir = folder.scope + "/alarm_attachments/";
  writeFile(imgDir + "small.png", "ten bytes!");
  writeFile(attDir + "small", "ten bytes!");
  const QString picked = folder.tmp.path() + "/picked.txt";
  writeFile(picked, "ten bytes!");

  const std::optional<QByteArray> img = await(images.readBytes("small"));
  const std::optional<QByteArray> att = await(attachments.readBytes("small"));
  const AttachmentStore::PickedFile pick = AttachmentStore::readPickedFile(picked, 0);
  // Both values are dereferenced in the loop below, so the test has to stop here if one is
  // missing.
  ASSERT_TRUE(img && att);
  for (const QByteArray& b : {*img, *att, pick.bytes}) {
    EXPECT_EQ(b, QByteArray("ten bytes!"));
    EXPECT_LT(b.capacity(), 4096);  // not the in-memory cap of many MiB
  }

  // Sparse 3 GB files where a stored image, attachment and download would be.
  auto sparse = [](const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The ll suffix is needed: the product is 3221225472, more than a 32-bit int can hold.
    ASSERT_TRUE(f.resize(3ll * 1024 * 1024 * 1024));
  };
  sparse(imgDir + "huge.png");
  sparse(attDir + "huge");
  sparse(attDir + "huge2.part");
  // With a key set, committing a part has to encrypt its content, so the download meets the size
  // limit as well.
  crypto.setKey(mediatest::testKey());
  EXPECT_TRUE(mediatest::failureOf(images.readBytes("huge")).startsWith("媒体文件过大"));
  EXPECT_TRUE(mediatest::failureOf(attachments.readBytes("huge")).startsWith("媒体文件过大"));
  // A refused commit answers false, while the refused reads above fail with an error text.
  EXPECT_FALSE(await(attachments.commitPart("huge2")));
  // The part keeps its full length and no finished file appears, so the refused commit has changed
  // nothing.
  EXPECT_EQ(QFileInfo(attDir + "huge2.part").size(), 3ll * 1024 * 1024 * 1024);
  EXPECT_FALSE(QFileInfo::exists(attDir + "huge2"));
}

}  // namespace
