#pragma once
// The files behind a rich text's attachments: the server references the attachments
// take, and the attachment files still held as data URIs that a save writes into the
// attachment store (reminders' details and documents).

#include "app/core/media/attachment_item.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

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

}  // namespace app::media
