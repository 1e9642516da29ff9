#pragma once
// The files behind a rich text's attachments: the server references the attachments
// take, and the attachment files still held as data URIs that a save writes into the
// attachment store (reminders' details and documents).

#include "app/core/media/attachment_item.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace app::db {
class Executor;
}

namespace app::media {

// Attachments without a server reference whose local reference the map knows take the
// server reference; the others stay as they are.
QList<AttachmentItem> withServerRefs(const QList<AttachmentItem>& items,
                                            const QMap<QString, QString>& serverRefs);

struct AttachmentWrite {
  QString ref;       // the server reference, or the local one when there is none
  QByteArray bytes;  // the content: the Base64 text after the data URI's first comma
  friend bool operator==(const AttachmentWrite&, const AttachmentWrite&) = default;
};
// The files to write: one per attachment that still carries its content as a data URI
// with a comma; in list order.
QList<AttachmentWrite> attachmentWrites(const QList<AttachmentItem>& items);

// Writes an owner's text and brings the owner's media rows in line with it, in one
// transaction (no rows when the owner's write found it deleted and wrote nothing);
// answers false when there is no media service to do so (nothing written).
using RegisterOwnerMedia =
    std::function<QFuture<bool>(const QString& ownerId, const QStringList& imageRefs,
                                const QList<AttachmentItem>& attachments,
                                std::function<void(db::Executor&)> ownerWrite)>;

// Stores a rich text of an owner (a task's detail, a document's body): with its media
// rows in one transaction through `registerMedia` (the images the text refers to and
// its attachments), else by `writeAlone` when there is no media service or it declined.
QFuture<void> writeWithMediaRows(const RegisterOwnerMedia& registerMedia, const QString& ownerId,
                                 const QString& storedText, const QList<AttachmentItem>& items,
                                 std::function<void(db::Executor&)> ownerWrite,
                                 std::function<QFuture<void>()> writeAlone);

}  // namespace app::media
