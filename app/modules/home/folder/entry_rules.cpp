/*
 * Works out names for renaming entries, creates new folders on disk, and formats the rows that
 * describe a file. A rename starts from renameStartText, and renameTarget compares the typed text
 * with that same start to tell an edit from none. Checking the resulting name is a separate step,
 * isValidEntryName. Only createNewFolderIn touches the file system; the other functions work on
 * their arguments alone.
 */
#include "app/modules/home/folder/entry_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/modules/home/folder/folder_texts.h"

namespace app::home {

QString renameStartText(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot at index 0 does not start an extension: ".bashrc" stays whole, while "a.tar.gz" gives
  // "a.tar".
  return dot > 0 ? name.left(dot) : name;
}

std::optional<QString> renameTarget(const QString& oldName, const QString& typed) {
  // The field as it started: no edit, no rename (names with a final dot, outer blanks or
  // a line break would otherwise come out changed).
  if (typed == withoutLineBreaks(renameStartText(oldName))) return std::nullopt;
  QString next = typed.trimmed();
  if (next.isEmpty()) return std::nullopt;
  const qsizetype dot = oldName.lastIndexOf(QLatin1Char('.'));
  // A name such as "notes." has nothing after its dot, and ".bashrc" has its only dot in front, so
  // neither has an extension to restore.
  if (dot > 0 && dot < oldName.size() - 1) {
    const QString ext = oldName.mid(dot + 1);
    // For "photo.JPG", typing "trip" gives "trip.JPG", while "trip.jpg" is kept as typed, so the
    // letter case of an extension can be changed.
    if (!next.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive)) next += QLatin1Char('.') + ext;
  }
  if (next == oldName) return std::nullopt;
  return next;
}

// A slash would turn the name into a path to another place, and a NUL would cut the native path
// short.
bool isValidEntryName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar ch : name)
    if (ch == QLatin1Char('/') || ch == QChar(0) || ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) return false;
  return true;
}

QString rememberedDisplayName(const FolderItem& entry, const QString& newName) {
  return entry.isApp() ? renameStartText(newName) : newName;
}

// Breaks are dropped without a space in their place, so text on two lines is joined directly. The
// Unicode line and paragraph separators count as breaks too.
QString withoutLineBreaks(QString text) {
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  text.remove(QChar(QChar::LineSeparator));
  text.remove(QChar(QChar::ParagraphSeparator));
  return text;
}

QString newFolderName(int attempt) {
  const QString base = QString::fromUtf8(texts::kNewFolder);
  return attempt <= 1 ? base : base + QStringLiteral(" (%1)").arg(attempt);
}

std::optional<QString> createNewFolderIn(const QString& folder, QString* error) {
  if (folder.isEmpty()) return std::nullopt;
  const QDir dir(folder);
  for (int attempt = 1; attempt < 100000; ++attempt) {
    const QString path = dir.filePath(newFolderName(attempt));
    const QByteArray native = QFile::encodeName(path);
    // Creating directly, with no existence test before it, leaves no gap in which another program
    // could take the name. No other call may come between mkdir and the errno test, since it could
    // overwrite errno.
    if (::mkdir(native.constData(), 0777) == 0) return path;
    // Only a taken name is worth another attempt; a missing parent or a lack of permission would
    // fail the same way for every number.
    if (errno != EEXIST) {
      if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
      return std::nullopt;
    }
  }
  if (error) *error = QStringLiteral("no free name");
  return std::nullopt;
}

std::optional<QString> singleNewEntry(const QSet<QString>& before, const std::vector<FolderItem>& after) {
  std::optional<QString> found;
  for (const FolderItem& item : after) {
    if (before.contains(item.path)) continue;
    // A second new path ends the search with none, so the caller never gets an arbitrary one of
    // several.
    if (found) return std::nullopt;
    found = item.path;
  }
  return found;
}

// Units step by 1024: 1023 stays in bytes, 1536 gives "1.5 KB" and 1610612736 gives "1.50 GB". The
// GB test comes before the MB line, which takes whatever is left.
QString fileSizeText(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QString::fromUtf8(texts::kBytesSuffix);
  if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes >= 1073741824) return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString fileKindText(const FolderItem& entry) {
  // Tested before isDir because an app is itself a folder and would otherwise be shown as one.
  if (entry.isApp()) return QString::fromUtf8(texts::kKindApp);
  if (entry.isDir) return QString::fromUtf8(texts::kKindFolder);
  if (!entry.ext.isEmpty()) return entry.ext.toUpper() + QStringLiteral(" ") + QString::fromUtf8(texts::kKindDocument);
  return QString::fromUtf8(texts::kKindDocument);
}

QString fileLocationText(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash > 0 ? path.left(slash) : path;
}

QString fileModifiedText(qint64 modifiedMs) {
  if (modifiedMs <= 0) return {};
  return QDateTime::fromMSecsSinceEpoch(modifiedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace app::home
