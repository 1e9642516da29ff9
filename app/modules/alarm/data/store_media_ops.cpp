/*
 * Copies and deletes the media files behind reminder details: a copy is an asynchronous read
 * followed by a save, while deletions run file by file against the store each entry names.
 */
#include "app/modules/alarm/data/store_media_ops.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "common/futures.h"

namespace app::alarm {

QFuture<std::optional<QString>> StoreMediaOps::copyImage(const QString& ref) {
  // The continuation holds the store itself, not this object, so it may run after this object is
  // gone as long as the store lives.
  const media::ImageStore* images = &images_;
  return images_.readBytesWithExt(ref)
      | vorlenta::futures::then([images](std::optional<media::ImageBytes> image) -> QFuture<std::optional<QString>> {
        if (!image) return QtFuture::makeReadyFuture(std::optional<QString>());
        return images->saveBytes(image->bytes, image->ext, qint64(0)) | vorlenta::futures::then([](QString newRef) {
          return std::optional<QString>(newRef);
        });
      })
      | vorlenta::futures::unwrap();
}

void StoreMediaOps::queueDelete(const MediaFiles& files) {
  for (const MediaFile& f : files) {
    if (f.store == MediaFile::Store::image) {
      QString error;
      if (!images_.remove(f.ref, &error)) dlog(QStringLiteral("[alarm] deleting image %1 failed: %2").arg(f.ref, error));
    } else {
      attachments_.remove(f.ref);
    }
  }
}

}  // namespace app::alarm
