#pragma once
// Writing a task's rich-text detail: the stored form of the editor's text (new inline
// images into the image store, references mapped to the server's), the attachment
// files still held as data URIs written into the attachment store, the detail row, and
// the registration of the task's media for sync.

#include "app/core/database/executor.h"
#include "app/core/media/attachment_item.h"
#include "app/core/media/attachment_writes.h"
#include "app/core/richdoc/delta_image.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace app::alarm {
class AlarmDao;
}

namespace app::alarm::editing {

// What a detail write uses besides the DAO; each part may be missing (then its step is
// left out: no image conversion, no server references, no attachment files, no
// registration).
// Writes a detail with `writeDetail` and the task's media rows for it in one
// transaction; answers false when there is no media service to do so (nothing written:
// the detail is then written alone).
using RegisterTaskMedia =
    std::function<QFuture<bool>(const QString& taskId, const QStringList& imageRefs,
                                const QList<media::AttachmentItem>& attachments,
                                std::function<void(db::Executor&)> writeDetail)>;

struct DetailMedia {
  std::shared_ptr<richdoc::DeltaImageStore> imageStore;
  // local reference → server reference of the media known to the server.
  std::function<QFuture<QMap<QString, QString>>()> serverRefs;
  // Writes an attachment's content under a reference; false (or a failed future) when it could not.
  std::function<QFuture<bool>(const QString& ref, const QByteArray& bytes)> saveAttachment;
  // Writes the detail with `writeDetail` and brings the task's media rows in line with
  // it, in one transaction.
  RegisterTaskMedia registerTaskMedia;
  qint64 imageByteLimit = richdoc::DeltaImage::kImageByteLimit;
  // Told what the detail row now holds (the stored text and the attachments' JSON), on
  // the context's thread, once it is written.
  std::function<void(const QString& detail, const QString& attachments)> written;
};

// The whole write of a detail; continuations run on `ctx`'s thread. A failed attachment
// file does not stop it; any other failure fails the future.
QFuture<void> writeDetail(std::shared_ptr<AlarmDao> dao, const DetailMedia& media, QObject* ctx, const QString& taskId,
                          const QString& editorText, const QList<media::AttachmentItem>& attachments);

}  // namespace app::alarm::editing
