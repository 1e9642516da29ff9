/*
 * Adapts the engine's image store to the few image operations the phrases module needs. Reads and
 * copies are chained futures that answer none for an image that cannot be read, while deletion
 * runs at once and only logs its failures.
 */
#include "app/modules/phrase/data/phrase_media.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/media/image_store.h"
#include "common/futures.h"

namespace app::phrase {

QFuture<std::optional<qint64>> StorePhraseMedia::imageSize(const QString& ref) {
  return images_.readBytes(ref) | vorlenta::futures::then([](const std::optional<QByteArray>& bytes) {
    return bytes ? std::optional<qint64>(bytes->size()) : std::nullopt;
  });
}

QFuture<std::optional<StoredImage>> StorePhraseMedia::copyImage(const QString& ref) {
  // The continuation captures the store, not this object, so it is the store that must live until
  // the copy is done.
  const media::ImageStore* images = &images_;
  return images_.readBytesWithExt(ref)
      | vorlenta::futures::then([images](std::optional<media::ImageBytes> image) -> QFuture<std::optional<StoredImage>> {
        if (!image) return QtFuture::makeReadyFuture(std::optional<StoredImage>());
        const qint64 size = image->bytes.size();
        // Saving answers only the new reference, so the byte count is taken from the source and
        // carried along. This step returns a future itself, hence the unwrap at the end.
        return images->saveBytes(image->bytes, image->ext, qint64(0)) | vorlenta::futures::then([size](const QString& newRef) {
          return std::optional<StoredImage>(StoredImage{newRef, size});
        });
      })
      | vorlenta::futures::unwrap();
}

void StorePhraseMedia::deleteImages(const QStringList& refs) {
  for (const QString& ref : refs) {
    QString error;
    if (!images_.remove(ref, &error)) dlog(QStringLiteral("[phrase] deleting image %1 failed: %2").arg(ref, error));
  }
}

QFuture<std::optional<QString>> StorePhraseMedia::readAsDataUri(const QString& ref) {
  return images_.readAsDataUri(ref);
}

QFuture<QString> StorePhraseMedia::saveImage(const QByteArray& bytes, const QString& ext) {
  return images_.saveBytes(bytes, ext, media::ImageStore::kImageSizeLimit);
}

std::shared_ptr<media::MediaHolds> StorePhraseMedia::holds() const { return images_.holds(); }

}  // namespace app::phrase
