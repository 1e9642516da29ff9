/*
 * Prepares attachment lists for saving and stores an owner's text, together with its media rows
 * where possible. File names come from fileRef, so applying withServerRefs before attachmentWrites
 * makes the files go under their server references.
 */
#include "app/core/media/attachment_writes.h"

#include "app/core/richdoc/delta_image.h"
#include "common/futures.h"

#include <QSet>

namespace app::media {

QList<AttachmentItem> withServerRefs(const QList<AttachmentItem>& items,
                                            const QMap<QString, QString>& serverRefs) {
  QList<AttachmentItem> out;
  out.reserve(items.size());
  for (const AttachmentItem& item : items) {
    const QString mapped = serverRefs.value(item.localRef());
    // A server reference already set is kept. A local reference the map lacks yields an empty
    // string, so it is treated like an empty entry.
    if ((!item.serverRef() || item.serverRef()->isEmpty()) && !mapped.isEmpty()) {
      out << item.copyWith(mapped);
    } else {
      out << item;
    }
  }
  return out;
}

QList<AttachmentWrite> attachmentWrites(const QList<AttachmentItem>& items) {
  QList<AttachmentWrite> out;
  for (const AttachmentItem& item : items) {
    if (!item.dataUri()) continue;
    const qsizetype comma = item.dataUri()->indexOf(QLatin1Char(','));
    if (comma < 0) continue;
    out << AttachmentWrite{item.fileRef(), QByteArray::fromBase64(item.dataUri()->mid(comma + 1).toLatin1())};
  }
  return out;
}

QFuture<void> writeWithMediaRows(const RegisterOwnerMedia& registerMedia, const QString& ownerId,
                                 const QString& storedText, const QList<AttachmentItem>& items,
                                 std::function<void(db::Executor&)> ownerWrite,
                                 std::function<QFuture<void>()> writeAlone) {
  if (!registerMedia) return writeAlone();
  const QSet<QString> refs = richdoc::DeltaImage::collectRefUuids(storedText);
  QStringList imageRefs(refs.begin(), refs.end());
  // A QSet has no defined order; sorting gives the same list for the same set of references.
  imageRefs.sort();
  // A false answer means nothing was written, so writeAlone then stores the text. That step
  // returns a future of its own, which unwrap flattens so the caller also waits for the fallback.
  return registerMedia(ownerId, imageRefs, items, std::move(ownerWrite))
      | vorlenta::futures::then([writeAlone = std::move(writeAlone)](bool done) {
          return done ? QtFuture::makeReadyFuture() : writeAlone();
        })
      | vorlenta::futures::unwrap();
}

}  // namespace app::media
