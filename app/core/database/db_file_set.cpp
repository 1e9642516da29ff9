/*
 * Moves, removes, finds and creates a database file together with its companions, by running the
 * same step over kDbCompanionSuffixes and the main file. Moving is the one operation that undoes
 * its finished steps on failure.
 */
#include "app/core/database/db_file_set.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/core/foundation/app_paths.h"
#include "common/atomic_file.h"

#include <sys/stat.h>

namespace app::db {

namespace fileio = vorlenta::fileio;

bool moveDbFileSet(const QString& from, const QString& to, QString* error) {
  if (!fileio::exists(from)) {
    if (error) *error = QStringLiteral("missing: %1").arg(from);
    return false;
  }
  for (const char* s : kDbCompanionSuffixes) {
    if (!fileio::removeFile(to + QLatin1String(s), error)) return false;
  }
  QStringList moved;
  auto rollBack = [&] {
    // Takes back just the renames that succeeded. The null error argument keeps the text of the
    // failure that led here.
    for (const QString& s : moved) fileio::renameFile(to + s, from + s, nullptr);
  };
  for (const char* s : kDbCompanionSuffixes) {
    const QString suffix = QLatin1String(s);
    if (!fileio::exists(from + suffix)) continue;
    if (!fileio::renameFile(from + suffix, to + suffix, error)) {
      rollBack();
      return false;
    }
    moved << suffix;
  }
  if (!fileio::renameFile(from, to, error)) {
    rollBack();
    return false;
  }
  // A rename is lasting only once its directory is synced; a move between directories changes two
  // of them.
  fileio::syncDir(QFileInfo(to).path());
  if (QFileInfo(from).path() != QFileInfo(to).path()) fileio::syncDir(QFileInfo(from).path());
  return true;
}

bool removeDbFileSet(const QString& path, QString* error) {
  bool ok = fileio::removeFile(path, error);
  // removeFile() stands left of &&, so the remaining files are still tried after a failure.
  for (const char* s : kDbCompanionSuffixes) ok = fileio::removeFile(path + QLatin1String(s), error) && ok;
  return ok;
}

bool anyDbFileExists(const QString& path) {
  if (fileio::exists(path)) return true;
  for (const char* s : kDbCompanionSuffixes)
    if (fileio::exists(path + QLatin1String(s))) return true;
  return false;
}

bool ensurePrivateDbFile(const QString& path, QString* error) {
  // An existing file keeps its mode here; makeDbFileSetPrivate() is the one that changes it.
  if (fileio::exists(path)) return true;
  switch (fileio::createFileExclusive(path, QByteArray(), kPrivateFileMode, error)) {
    case fileio::CreateResult::Created:
      // The mode of a new file is cut by the umask; set it as it must be.
      ::chmod(QFile::encodeName(path).constData(), kPrivateFileMode);
      return true;
    // Another process or thread can create the file between the check above and the exclusive
    // create; the file is there, so this is a success.
    case fileio::CreateResult::Exists:
      return true;
    case fileio::CreateResult::Failed:
      break;
  }
  return false;
}

void makeDbFileSetPrivate(const QString& path) {
  ::chmod(QFile::encodeName(path).constData(), kPrivateFileMode);
  for (const char* s : kDbCompanionSuffixes) {
    const QString companion = path + QLatin1String(s);
    if (fileio::exists(companion)) ::chmod(QFile::encodeName(companion).constData(), kPrivateFileMode);
  }
}

}  // namespace app::db
