// The image store: sniffing, shrinking, saving and reading (plain and encrypted),
// downloads, renames after upload and the reference checks.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "app/core/media/image_store.h"
#include "media_test_support.h"

using app::media::ImageStore;
using app::media::MediaCrypto;
using mediatest::await;
using mediatest::failureOf;
using mediatest::listFiles;
using mediatest::readFile;
using mediatest::testKey;
using mediatest::writeFile;

namespace {

QByteArray encode(const QImage& img, const char* format) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return out;
}

QImage noise(int w, int h, QImage::Format format = QImage::Format_RGB32, quint32 alpha = 0xff000000u) {
  QImage img(w, h, format);
  QRandomGenerator rng(42);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = (rng.generate() & 0x00ffffffu) | alpha;
  }
  return img;
}

QImage decode(const QByteArray& bytes) { return QImage::fromData(bytes); }

class ImageStoreTest : public ::testing::Test {
 protected:
  mediatest::ScopeFolder folder;
  MediaCrypto crypto{nullptr, {}, [](const QString&) {}};
  ImageStore store{crypto, folder.fn()};
  QString dir() const { return folder.scope + "/alarm_images"; }
  QString path(const QString& name) const { return dir() + "/" + name; }
};

TEST(ImageStoreRules, SniffsTheExtensionFromTheFirstBytes) {
  struct Case {
    QByteArray bytes;
    const char* ext;
  };
  const Case cases[] = {
      {QByteArray::fromHex("89504e470d0a1a0a"), "png"},
      {QByteArray::fromHex("89504e470d0a1a"), "png"},  // 7 bytes: too short, falls to the default
      {QByteArray::fromHex("ffd8ff"), "jpg"},
      {QByteArray::fromHex("ffd8"), "png"},
      {QByteArray("GIF89a"), "gif"},
      {QByteArray("GIF89"), "png"},
      {QByteArray("RIFF\0\0\0\0ANYT", 12), "webp"},  // only "RIFF" counts
      {QByteArray("RIFF\0\0\0\0WEB", 11), "png"},
      {QByteArray("plain text"), "png"},
      {QByteArray(), "png"},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageStore::sniffExt(c.bytes), c.ext) << c.bytes.toHex().toStdString();
}

TEST(ImageStoreRules, ExtensionFromDataUriAndStrictBase64) {
  EXPECT_EQ(ImageStore::extFromMime("data:image/JPEG;base64,xx"), std::optional<QString>("jpg"));
  EXPECT_EQ(ImageStore::extFromMime("data:image/x-icon,xx"), std::optional<QString>("ico"));
  EXPECT_EQ(ImageStore::extFromMime("data:image/svg+xml;utf8,<svg"), std::optional<QString>("svg"));
  EXPECT_EQ(ImageStore::extFromMime("data:image/webp;base64,"), std::optional<QString>("webp"));
  EXPECT_EQ(ImageStore::extFromMime("data:text/plain;base64,xx"), std::nullopt);
  EXPECT_EQ(ImageStore::extFromMime("data:image/png"), std::nullopt);

  EXPECT_EQ(ImageStore::decodeBase64("data:image/png;base64,aGVsbG8="), QByteArray("hello"));
  EXPECT_EQ(ImageStore::decodeBase64("aGVsbG8="), QByteArray("hello"));
  EXPECT_THROW(ImageStore::decodeBase64("data:image/png;base64,a$b"), app::media::MediaError);
}

TEST(ImageStoreRules, ShrinkingScalesTheDecodedInputAndStopsAtTheLimit) {
  const QByteArray png = encode(noise(200, 200), "png");
  ASSERT_GT(png.size(), 100000);
  // Never within 100 bytes: eight encodings, the last one at 0.7^8 of the original size.
  const QByteArray tiny = ImageStore::compressToLimit(png, 100);
  EXPECT_EQ(ImageStore::sniffExt(tiny), "jpg");
  EXPECT_EQ(decode(tiny).size(), QSize(12, 12));
  // Within reach at the first step: 0.7 of 200 is 140.
  const QByteArray first = ImageStore::compressToLimit(png, png.size() - 1);
  EXPECT_EQ(decode(first).size(), QSize(140, 140));
  // Not shrunk unless 0 < limit < length; undecodable bytes come back unchanged.
  EXPECT_EQ(ImageStore::compressToLimit(png, 0), png);
  EXPECT_EQ(ImageStore::compressToLimit(png, -1), png);
  EXPECT_EQ(ImageStore::compressToLimit(png, png.size()), png);
  const QByteArray junk(5000, 'j');
  EXPECT_EQ(ImageStore::compressToLimit(junk, 10), junk);
  // Transparent parts become white, not black.
  const QByteArray clear = encode(noise(300, 300, QImage::Format_ARGB32, 0u), "png");
  const QImage flat = decode(ImageStore::compressToLimit(clear, 1000));
  ASSERT_FALSE(flat.isNull());
  EXPECT_GT(qGray(flat.pixel(flat.width() / 2, flat.height() / 2)), 240);
}

TEST_F(ImageStoreTest, ThreeMiBPngIsStoredAsJpegWithinTwoMiB) {
  const QByteArray png = encode(noise(1024, 1100), "png");
  ASSERT_GE(png.size(), 3 * 1024 * 1024);
  QFuture<QString> saving = store.saveBytes(png);
  EXPECT_FALSE(saving.isFinished());  // shrinking runs on a worker, the GUI thread goes on
  const QString ref = await(saving);
  EXPECT_TRUE(app::media::isValidMediaRef(ref));
  EXPECT_EQ(listFiles(dir()), QStringList({ref + ".jpg"}));
  const auto read = await(store.readBytesWithExt(ref));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ext, "jpg");
  EXPECT_LE(read->bytes.size(), 2 * 1024 * 1024);
  EXPECT_EQ(decode(read->bytes).size(), QSize(717, 770));
}

TEST_F(ImageStoreTest, StoredExtensionFollowsTheContent) {
  const QByteArray png = encode(noise(20, 20), "png");
  const QByteArray junk(3 * 1024 * 1024, 'j');
  struct Case {
    QByteArray bytes;
    QString ext;
    std::optional<qint64> maxBytes;
    QString storedExt;
  };
  const Case cases[] = {
      {png, "gif", std::nullopt, "png"},
      {"ten bytes!", "jpg", std::nullopt, "png"},
      {junk, "png", std::nullopt, "png"},  // cannot be decoded: stored as it is
      {encode(noise(200, 200), "png"), "png", 0, "png"},
      {encode(noise(200, 200), "png"), "png", -5, "png"},
  };
  for (const Case& c : cases) {
    const QString ref = await(store.saveBytes(c.bytes, c.ext, c.maxBytes));
    EXPECT_TRUE(QFileInfo::exists(path(ref + "." + c.storedExt)));
    EXPECT_EQ(await(store.readBytes(ref)), std::optional<QByteArray>(c.bytes));
  }
}

TEST_F(ImageStoreTest, ReadsPlainAndEncryptedFilesAndDataUris) {
  const QByteArray png = encode(noise(8, 8), "png");
  const QString plainRef = await(store.saveBytes(png));
  crypto.setKey(testKey());
  const QString encRef = await(store.saveBase64("data:image/png;base64," + QString::fromLatin1(png.toBase64())));
  EXPECT_FALSE(MediaCrypto::isEncryptedBytes(readFile(path(plainRef + ".png"))));
  EXPECT_TRUE(MediaCrypto::isEncryptedBytes(readFile(path(encRef + ".png"))));
  // Files written before the key was set stay readable.
  EXPECT_EQ(await(store.readBytes(plainRef)), std::optional<QByteArray>(png));
  EXPECT_EQ(await(store.readBytes(encRef)), std::optional<QByteArray>(png));

  // Both a png and a jpg of one reference: the png is read; jpg files say "jpg".
  writeFile(path("both.jpg"), "jpeg bytes");
  writeFile(path("both.png"), "png bytes");
  EXPECT_EQ(await(store.readAsDataUri("both")), std::optional<QString>("data:image/png;base64,cG5nIGJ5dGVz"));
  writeFile(path("onlyjpg.jpg"), "x");
  EXPECT_EQ(await(store.readAsDataUri("onlyjpg")), std::optional<QString>("data:image/jpg;base64,eA=="));
  EXPECT_EQ(await(store.readAsDataUri("absent")), std::nullopt);

  // A reader without the key gets the key error; a damaged file gets the tag error.
  MediaCrypto keyless(nullptr, {}, [](const QString&) {});
  ImageStore other(keyless, folder.fn());
  EXPECT_EQ(failureOf(other.readBytes(encRef)), app::media::kErrNoKey);
  QByteArray damaged = readFile(path(encRef + ".png"));
  damaged[damaged.size() - 3] = char(damaged.at(damaged.size() - 3) ^ 1);
  writeFile(path(encRef + ".png"), damaged);
  EXPECT_TRUE(failureOf(store.readBytes(encRef)).startsWith("媒体文件校验失败"));
  EXPECT_EQ(readFile(path(encRef + ".png")), damaged);  // nothing rewritten
}

TEST_F(ImageStoreTest, SaveFailsWithoutAFolder) {
  ImageStore noScope(crypto, [] { return QString(); });
  EXPECT_FALSE(failureOf(noScope.saveBytes("x")).isEmpty());
  writeFile(folder.tmp.path() + "/file", "not a folder");
  ImageStore blocked(crypto, [&] { return folder.tmp.path() + "/file"; });
  EXPECT_FALSE(failureOf(blocked.saveBytes("x")).isEmpty());
}

TEST_F(ImageStoreTest, SavingBase64ShrinksToTheLimitAndReportsDecodingFirst) {
  const QByteArray png = encode(noise(200, 200), "png");
  const QString uri = "data:image/png;base64," + QString::fromLatin1(png.toBase64());
  // Over the limit: stored shrunk (0.7 of 200), as saveBytes stores it.
  const QString ref = await(store.saveBase64(uri, png.size() - 1));
  const auto read = await(store.readBytesWithExt(ref));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ext, "jpg");
  EXPECT_EQ(decode(read->bytes).size(), QSize(140, 140));

  ImageStore noScope(crypto, [] { return QString(); });
  struct Case {
    const char* name;
    const ImageStore* store;
    QString text;
    QString error;
  };
  const Case cases[] = {
      {"bad base64", &store, "data:image/png;base64,a$b", "base64 解码失败"},
      {"no folder", &noScope, uri, "无法创建图片文件夹"},
      {"bad base64 and no folder", &noScope, "data:image/png;base64,a$b", "base64 解码失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.store->saveBase64(c.text)), c.error);
  }
  EXPECT_EQ(listFiles(dir()), QStringList({ref + ".jpg"}));  // nothing else was written
}

TEST_F(ImageStoreTest, DownloadsCommitAndReplace) {
  const QByteArray png = encode(noise(10, 10), "png");
  const QByteArray jpg = encode(noise(10, 10), "jpg");
  // Append without an existing part starts the part; an empty chunk writes nothing.
  EXPECT_TRUE(store.writePart("r1", png.left(10), true));
  EXPECT_TRUE(store.writePart("r1", QByteArray(), true));
  EXPECT_TRUE(store.writePart("r1", png.mid(10), true));
  EXPECT_EQ(store.partSize("r1"), png.size());
  EXPECT_EQ(store.partSize("none"), 0);
  // Without a key the part becomes the plain image.
  EXPECT_TRUE(await(store.commitPart("r1")));
  EXPECT_EQ(listFiles(dir()), QStringList({"r1.png"}));
  EXPECT_EQ(readFile(path("r1.png")), png);

  // A newer download of the same reference replaces it, whatever its extension, and
  // with a key it is stored encrypted.
  crypto.setKey(testKey());
  EXPECT_TRUE(store.writePart("r1", jpg, false));
  EXPECT_TRUE(await(store.commitPart("r1")));
  EXPECT_EQ(listFiles(dir()), QStringList({"r1.jpg"}));
  EXPECT_TRUE(MediaCrypto::isEncryptedBytes(readFile(path("r1.jpg"))));
  EXPECT_EQ(await(store.readBytes("r1")), std::optional<QByteArray>(jpg));

  EXPECT_FALSE(await(store.commitPart("r1")));  // no part any more
  EXPECT_TRUE(store.writePart("r1", "restart", true));
  EXPECT_TRUE(store.writePart("r1", "again", false));  // not appending: truncates
  EXPECT_EQ(readFile(path("r1.part")), QByteArray("again"));
}

TEST_F(ImageStoreTest, RenameToServerReference) {
  writeFile(path("local.jpg"), "L");
  EXPECT_TRUE(store.renameToServerRef("local", "server"));
  EXPECT_EQ(listFiles(dir()), QStringList({"server.jpg"}));
  // The server-named file is already there: the local copy goes, the server one stays.
  writeFile(path("local2.jpg"), "L2");
  EXPECT_TRUE(store.renameToServerRef("local2", "server"));
  EXPECT_EQ(listFiles(dir()), QStringList({"server.jpg"}));
  EXPECT_EQ(readFile(path("server.jpg")), QByteArray("L"));
  // Missing local file: false, nothing made. Same name on both sides: the file stays.
  EXPECT_FALSE(store.renameToServerRef("missing", "server2"));
  EXPECT_TRUE(store.renameToServerRef("server", "server"));
  EXPECT_EQ(listFiles(dir()), QStringList({"server.jpg"}));
  // Deleting removes the image; a missing one is no error.
  EXPECT_TRUE(store.remove("server"));
  EXPECT_TRUE(store.remove("server"));
  EXPECT_TRUE(listFiles(dir()).isEmpty());
}

}  // namespace
