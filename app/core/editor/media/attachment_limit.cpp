/*
 * Decides whether an attachment is over the size limit, words the refusal, and cuts a path down to
 * a name that can be shown.
 */
#include "app/core/editor/media/attachment_limit.h"

#include <cmath>

namespace app::editor {

// A limit of 0 or less means no limit; a file of exactly the limit passes.
bool attachmentTooLarge(qint64 size, qint64 limit) { return limit > 0 && size > limit; }

QString attachmentTooLargeText(qint64 size, qint64 limit) {
  // Rounded to the nearest whole number: 3000000 bytes read as 2930 KB.
  const auto kb = qint64(std::llround(double(size) / 1024.0));
  const auto mb = qint64(std::llround(double(limit) / 1048576.0));
  return QStringLiteral("附件 %1 KB 超限（上限 %2 MB）").arg(kb).arg(mb);
}

QString safeAttachmentName(const QString& name) {
  QString n = name;
  // Makes Windows paths split the same way: "a\b.txt" gives "b.txt".
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  n = n.section(QLatin1Char('/'), -1);
  QString out;
  for (QChar c : n) {
    if (c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  out = out.trimmed();
  // Tested after the clean-up, since removing control characters and trimming can leave nothing or
  // just dots.
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("附件");
  return out;
}

}  // namespace app::editor
