#pragma once
// The rules of a rich-text detail's attachments as pure functions: media types by
// extension, the allowed-type list for the file dialog and its summary, the checks a
// new file goes through, the state a chip shows, and where the chip menu opens.

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/media/attachment_item.h"

namespace app::widgets::editor {

// The lower-case text after the last "." of a file name; empty without a dot.
QString attachmentExtension(const QString& fileName);
// The media type of an extension ("application/octet-stream" for unknown ones).
QString mimeByExt(const QString& extension);

// The allowed extensions, trimmed and lower case, without empty ones and repeats, in
// list order.
QStringList allowedAttachmentExtensions(const QStringList& extensions);

struct FileTypeGroup {
  QString label;
  QStringList extensions;  // without dots; "*" for all files
  friend bool operator==(const FileTypeGroup&, const FileTypeGroup&) = default;
};
// "支持的文件类型" with the allowed extensions, then "所有文件" with "*"; no groups when
// nothing is allowed.
QList<FileTypeGroup> attachmentTypeGroups(const QStringList& allowed);
// A file dialog filter text for the groups ("支持的文件类型 (*.pdf *.zip);;所有文件 (*)").
QString fileDialogFilter(const QList<FileTypeGroup>& groups);
// Sorted, joined by "/": up to 40 in full, more as the first 40 + " 等 N 种"; "无"
// when there are none.
QString supportedExtSummary(const QStringList& allowed);

// What adding a picked file comes to, checked before its content is read (the size is
// the file's length on disk).
struct AttachmentAddCheck {
  enum class Outcome { ok, refusedType, tooLarge, duplicate };
  Outcome outcome = Outcome::ok;
  QString message;  // the hint for a refusal
};
AttachmentAddCheck checkNewAttachment(const QString& fileName, qint64 size,
                                      const QList<app::media::AttachmentItem>& current,
                                      const std::function<bool(const QString&)>& allows,
                                      const QString& supportedSummary, qint64 limit);

// A new attachment held in memory: "data:<mime>;base64,<content>", no server reference.
app::media::AttachmentItem makeAttachmentItem(const QString& localRef, const QString& fileName,
                                              const QByteArray& content, qint64 sort);

// The synchronisation state of a media reference row: its server reference and the
// reason its upload failed.
struct MediaStatus {
  std::optional<QString> serverRef;
  std::optional<QString> failReason;
};
using MediaStatusMap = QHash<QString, MediaStatus>;

enum class ChipState { missing, synced, waiting, uploadFailed };
struct ChipLook {
  ChipState state = ChipState::waiting;
  QString text;  // the tooltip
  QColor color;
};
ChipLook attachmentChipLook(const app::media::AttachmentItem& item, const QSet<QString>& missing,
                            const MediaStatusMap& statusByLocalRef, bool dark);

// The chip menu (160 × 100) at a pointer inside a window: 8 right of and below the
// pointer, kept 8 inside the window's edges.
QPointF attachmentMenuPosition(QPointF pointer, QSizeF window);

}  // namespace app::widgets::editor
