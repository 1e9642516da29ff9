#pragma once
// The attachment size rule: a file longer than the limit (2 MiB) is refused with a
// message naming its size in KB and the limit in MB.

#include <QString>

namespace app::editor {

inline constexpr qint64 kAttachmentSizeLimit = 2097152;

bool attachmentTooLarge(qint64 size, qint64 limit = kAttachmentSizeLimit);
// "附件 <size / 1024> KB 超限（上限 <limit / 1048576> MB）", no decimals.
QString attachmentTooLargeText(qint64 size, qint64 limit = kAttachmentSizeLimit);

// A file name to show and to suggest when saving: the last path part, without control
// characters; "附件" when nothing is left.
QString safeAttachmentName(const QString& name);

}  // namespace app::editor
