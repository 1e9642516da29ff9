#pragma once
// One entry of a rich-text detail's attachment list, and the list's stored JSON form
// (the attachments column of task and document details, also carried by sync):
//   [{"localRef":…,"serverRef":…(only when set),"name":…,"mime":…,"size":…,"sort":…}, …]
// written compactly in that key order. The in-memory `dataUri` is never stored.

#include <QList>
#include <QString>
#include <optional>

#include "common/json.h"

namespace app::media {

class AttachmentItem {
 public:
  AttachmentItem() = default;
  AttachmentItem(QString localRef, QString name, QString mime, qint64 size, qint64 sort,
                 std::optional<QString> serverRef = std::nullopt, std::optional<QString> dataUri = std::nullopt);

  const QString& localRef() const { return localRef_; }
  const std::optional<QString>& serverRef() const { return serverRef_; }
  const QString& name() const { return name_; }
  const QString& mime() const { return mime_; }
  qint64 size() const { return size_; }
  qint64 sort() const { return sort_; }
  const std::optional<QString>& dataUri() const { return dataUri_; }

  // The reference the attachment's file is stored under: serverRef when set (and not
  // empty), else localRef.
  QString fileRef() const;

  // Reads one stored object: missing or null keys take their defaults ("" for texts,
  // "application/octet-stream" for mime, 0 for numbers); a text key takes the text form
  // of any other JSON value; size and sort take any number, a fraction cut toward zero.
  // Throws std::invalid_argument when size or sort holds a text, a boolean, an array or
  // an object.
  static AttachmentItem fromJson(const vorlenta::json::Json& object);
  vorlenta::json::Json toJson() const;

  // Lenient list reading: text that is not a JSON array gives an empty list; elements
  // that are not objects, and objects that fromJson refuses, are skipped; the other
  // items are kept in their order.
  static QList<AttachmentItem> listFromJson(const QString& text);
  static QString listToJson(const QList<AttachmentItem>& items);

  // A copy in which only the given fields change (neither can be cleared this way).
  AttachmentItem copyWith(std::optional<QString> serverRef = std::nullopt,
                          std::optional<QString> dataUri = std::nullopt) const;

  // "1023 B", "1.0 KB" (from 1,024 bytes), "1.0 MB" (from 1,048,576 bytes).
  QString sizeLabel() const;
  static QString sizeLabelFor(qint64 size);

  friend bool operator==(const AttachmentItem&, const AttachmentItem&) = default;

 private:
  QString localRef_;
  std::optional<QString> serverRef_;
  QString name_;
  QString mime_ = QStringLiteral("application/octet-stream");
  qint64 size_ = 0;
  qint64 sort_ = 0;
  std::optional<QString> dataUri_;
};

}  // namespace app::media
