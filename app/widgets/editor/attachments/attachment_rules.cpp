/*
 * Holds the stateless rules for attachments: which files may be added, what item a file becomes,
 * how its chip looks and where its menu opens. A list cleaned by allowedAttachmentExtensions can
 * feed both the file dialog, through attachmentTypeGroups and fileDialogFilter, and the summary
 * shown in a refusal. checkNewAttachment judges a file by name and size alone, and
 * makeAttachmentItem then needs its content; both read the type from the file name's extension.
 */
#include "app/widgets/editor/attachments/attachment_rules.h"

#include <QHash>
#include <algorithm>

#include "app/core/editor/media/attachment_limit.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

namespace app::widgets::editor {

using app::media::AttachmentItem;

// Only the part after the last dot counts: "a.tar.GZ" gives "gz". A name without a dot, or ending
// in one, gives an empty string.
QString attachmentExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

QString mimeByExt(const QString& extension) {
  // Built once, on the first call. Keys must be lower case, since the lookup folds the extension
  // before searching.
  static const QHash<QString, QString> table = {
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"tar", "application/x-tar"},
      {"gz", "application/gzip"},
      {"tgz", "application/gzip"},
      {"bz2", "application/x-bzip2"},
      {"iso", "application/x-iso9660-image"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"rtf", "application/rtf"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"heic", "image/heic"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},
  };
  return table.value(extension.toLower(), QStringLiteral("application/octet-stream"));
}

QStringList allowedAttachmentExtensions(const QStringList& extensions) {
  QStringList out;
  for (const QString& e : extensions) {
    const QString ext = e.trimmed().toLower();
    // The first occurrence keeps its place: " PDF ", "zip", "pdf" becomes "pdf", "zip".
    if (!ext.isEmpty() && !out.contains(ext)) out.append(ext);
  }
  return out;
}

QList<FileTypeGroup> attachmentTypeGroups(const QStringList& allowed) {
  // Without allowed types there are no groups, and fileDialogFilter makes an empty filter of them.
  if (allowed.isEmpty()) return {};
  return {{QStringLiteral("支持的文件类型"), allowed}, {QStringLiteral("所有文件"), {QStringLiteral("*")}}};
}

QString fileDialogFilter(const QList<FileTypeGroup>& groups) {
  QStringList filters;
  for (const FileTypeGroup& g : groups) {
    QStringList patterns;
    // "*" stays bare so that it also matches names without a dot. For pdf and zip the whole filter
    // reads "支持的文件类型 (*.pdf *.zip);;所有文件 (*)", with ";;" as Qt's separator between entries.
    for (const QString& e : g.extensions) patterns.append(e == QLatin1String("*") ? e : QStringLiteral("*.") + e);
    filters.append(g.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

QString supportedExtSummary(const QStringList& allowed) {
  if (allowed.isEmpty()) return QStringLiteral("无");
  QStringList sorted = allowed;
  std::sort(sorted.begin(), sorted.end());
  constexpr qsizetype kShown = 40;
  if (sorted.size() <= kShown) return sorted.join(QLatin1Char('/'));
  // The number is the total, not the remainder: 41 types list the first 40 in sorted order, then "
  // 等 41 种".
  return sorted.mid(0, kShown).join(QLatin1Char('/')) + QStringLiteral(" 等 ") + QString::number(sorted.size()) +
         QStringLiteral(" 种");
}

// The checks run in the order type, size, duplicate, and the first that fails decides the message.
AttachmentAddCheck checkNewAttachment(const QString& fileName, qint64 size, const QList<AttachmentItem>& current,
                                      const std::function<bool(const QString&)>& allows,
                                      const QString& supportedSummary, qint64 limit) {
  const QString ext = attachmentExtension(fileName);
  // A file without an extension skips the type check, while an empty allows function refuses every
  // extension.
  if (!ext.isEmpty() && !(allows && allows(ext))) {
    return {AttachmentAddCheck::Outcome::refusedType,
            QStringLiteral("不支持的文件类型：.") + ext + QStringLiteral("\n支持的格式：") + supportedSummary};
  }
  // A limit of 0 or less means no limit, and a file of exactly the limit passes.
  if (limit > 0 && size > limit) {
    return {AttachmentAddCheck::Outcome::tooLarge, app::editor::attachmentTooLargeText(size, limit)};
  }
  for (const AttachmentItem& item : current) {
    // Both must match: the same name with another size can be added.
    if (item.name() == fileName && item.size() == size)
      return {AttachmentAddCheck::Outcome::duplicate, QStringLiteral("该附件已在文档中！")};
  }
  return {};
}

AttachmentItem makeAttachmentItem(const QString& localRef, const QString& fileName, const QByteArray& content,
                                  qint64 sort) {
  const QString ext = attachmentExtension(fileName);
  const QString mime = ext.isEmpty() ? QStringLiteral("application/octet-stream") : mimeByExt(ext);
  // The size is that of the raw bytes; the data URL carries them as base64, about a third longer.
  return AttachmentItem(localRef, fileName, mime, content.size(), sort, std::nullopt,
                        QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
                            QString::fromLatin1(content.toBase64()));
}

ChipLook attachmentChipLook(const AttachmentItem& item, const QSet<QString>& missing,
                            const MediaStatusMap& statusByLocalRef, bool dark) {
  const QColor amber = ThemeTints::of(dark).warning;
  const QColor green = ThemeTints::of(dark).success;
  const QColor red = ThemeColors::of(dark ? Brightness::dark : Brightness::light).error;
  const QString key = item.fileRef();
  // Missing is tested first, so it outranks even an attachment that has a server reference.
  if (missing.contains(key)) return {ChipState::missing, QStringLiteral("附件尚未同步到本机，等待同步下载"), amber};
  // Statuses are keyed by localRef, unlike the missing set above, which is keyed by fileRef.
  const auto status = statusByLocalRef.constFind(item.localRef());
  const bool hasStatus = status != statusByLocalRef.constEnd();
  const auto nonEmpty = [](const std::optional<QString>& ref) { return ref && !ref->isEmpty(); };
  // A non-empty server reference from either the item or its status is enough, and any failReason
  // is then ignored.
  if (nonEmpty(item.serverRef()) || (hasStatus && nonEmpty(status->serverRef))) return {ChipState::synced, QStringLiteral("已同步"), green};
  // Past this line a status with a failReason exists, which the dereference below relies on.
  if (!hasStatus || !status->failReason) return {ChipState::waiting, QStringLiteral("等待同步中…"), amber};
  return {ChipState::uploadFailed, QStringLiteral("上传失败：") + *status->failReason, red};
}

QPointF attachmentMenuPosition(QPointF pointer, QSizeF window) {
  constexpr qreal kMenuWidth = 160;
  constexpr qreal kMenuHeight = 100;
  qreal x = pointer.x() + 8;
  // Keeps 8 px to the right edge: in a window 800 wide, a pointer at 700 gives 708, and 708 + 160
  // passes 792, so x becomes 632.
  if (x + kMenuWidth > window.width() - 8) x = window.width() - 8 - kMenuWidth;
  // Runs last so that the left edge wins: a window 150 wide gives −18 above, which becomes 8, and
  // the menu overhangs on the right. The same order holds for y.
  if (x < 8) x = 8;
  qreal y = pointer.y() + 8;
  if (y + kMenuHeight > window.height() - 8) y = window.height() - 8 - kMenuHeight;
  if (y < 8) y = 8;
  return {x, y};
}

}  // namespace app::widgets::editor
