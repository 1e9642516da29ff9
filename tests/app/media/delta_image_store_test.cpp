// Stored rich text over the real image store: images leave the editor text as files
// of the store (encrypted when the engine has a key) and come back as data URIs.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/core/media/delta_image_store.h"
#include "media_test_support.h"

using app::media::ImageStore;
using app::media::ImageStoreDeltaImages;
using app::media::MediaCrypto;
using app::richdoc::DeltaImage;

namespace {

// PNG is lossless, so the tests can compare size and colour exactly after a round trip.
QString pngDataUri(const QColor& color) {
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(color);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Expects a JSON array of operations whose first insert is an object. On malformed or empty text
// each step yields an empty value, so callers see an empty object and fail in their own checks.
QJsonObject firstInsert(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).array().at(0).toObject().value("insert").toObject();
}

}  // namespace

TEST(ImageStoreDeltaImages, ImagesRoundTripThroughTheEncryptedStore) {
  mediatest::ScopeFolder folder;
  MediaCrypto crypto{nullptr, {}, [](const QString&) {}};
  // The key must be set before the text is encoded, or the image file would be stored plain and
  // the encryption check below would fail.
  crypto.setKey(mediatest::testKey());
  ImageStore store{crypto, folder.fn()};
  auto images = std::make_shared<ImageStoreDeltaImages>(store);

  const QString uri = pngDataUri(Qt::red);
  const QString editorText = QStringLiteral(R"([{"insert":{"image":"%1","width":0.5}},{"insert":"\n"}])").arg(uri);
  const QString stored = mediatest::await(DeltaImage::encodeForStorage(editorText, {}, DeltaImage::kImageByteLimit, images));

  const QJsonObject storedImage = firstInsert(stored);
  const QString ref = storedImage.value("vorlenta_image").toString();
  // This has to stop the test: every file name starts with an empty string, so the prefix check
  // below would pass without proving anything.
  ASSERT_FALSE(ref.isEmpty()) << stored.toStdString();
  EXPECT_FALSE(stored.contains("base64")) << "the picture lives in the store, not in the text";
  const QStringList files = QDir(folder.scope + "/alarm_images").entryList(QDir::Files);
  // One image gives exactly one file, and first() below needs the list not to be empty.
  ASSERT_EQ(files.size(), 1);
  // Only the beginning is compared, which leaves room for more after the reference in the file
  // name.
  EXPECT_TRUE(files.first().startsWith(ref));
  EXPECT_TRUE(MediaCrypto::isEncryptedBytes(mediatest::readFile(folder.scope + "/alarm_images/" + files.first())));

  const QString back = mediatest::await(DeltaImage::decodeForEditor(stored, images));
  const QJsonObject editorImage = firstInsert(back);
  // The decoded image carries its reference next to the data URI, and the width set in the editor
  // text survives both directions.
  EXPECT_EQ(editorImage.value("ref").toString(), ref);
  EXPECT_DOUBLE_EQ(editorImage.value("width").toDouble(), 0.5);
  const QString backUri = editorImage.value("image").toString();
  ASSERT_TRUE(backUri.startsWith("data:image/png;base64,"));
  QImage decoded;
  // Everything after the first comma is the payload, and base64 itself contains no comma.
  ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(backUri.section(',', 1).toLatin1())));
  EXPECT_EQ(decoded.size(), QSize(8, 6));
  EXPECT_EQ(decoded.pixelColor(3, 3), QColor(Qt::red));
}

TEST(ImageStoreDeltaImages, AReferenceWithoutAFileOrUnsafeIsMissing) {
  mediatest::ScopeFolder folder;
  MediaCrypto crypto{nullptr, {}, [](const QString&) {}};
  ImageStore store{crypto, folder.fn()};
  auto images = std::make_shared<ImageStoreDeltaImages>(store);
  // The first reference is well formed but the folder holds no image for it; the second would
  // climb out of the folder. Both must decode to the same marker, without an error.
  for (const char* ref : {"0b7f1c2e-aaaa-4bbb-8ccc-000000000001", "../../etc/passwd"}) {
    // The stored text is written by hand, because encoding a real image would create the file this
    // test needs to be absent.
    const QString stored = QStringLiteral(R"([{"insert":{"vorlenta_image":"%1"}},{"insert":"\n"}])").arg(ref);
    const QJsonObject image = firstInsert(mediatest::await(DeltaImage::decodeForEditor(stored, images)));
    EXPECT_EQ(image.value("image").toString(), "missing") << ref;
    EXPECT_EQ(image.value("ref").toString(), ref) << "the reference is kept";
  }
}
