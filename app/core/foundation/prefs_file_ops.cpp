/*
 * Passes each preference file operation on to the shared fileio helpers, adding a size cap and a
 * status for reads and a fixed mode for writes.
 */
#include "app/core/foundation/prefs_file_ops.h"

#include "common/atomic_file.h"
#include "common/json.h"

namespace app {

namespace fileio = vorlenta::fileio;

PrefsFileOps::ReadStatus PrefsFileOps::read(const QString& path, QByteArray* data, QString* error) {
  bool missing = false;
  bool tooLarge = false;
  std::optional<QByteArray> bytes = fileio::readSmallFile(
      path, static_cast<qint64>(vorlenta::json::kMaxTextBytes), &missing, error, &tooLarge);
  // Missing is tested before TooLarge, and Error covers what is left; in all three cases *data
  // stays untouched.
  if (!bytes) return missing ? ReadStatus::Missing : tooLarge ? ReadStatus::TooLarge : ReadStatus::Error;
  if (data) *data = std::move(*bytes);
  return ReadStatus::Ok;
}

bool PrefsFileOps::writeSynced(const QString& path, const QByteArray& data, QString* error) {
  // Mode 0600 lets only the file's owner read and write it.
  return fileio::writeFileSynced(path, data, 0600, error);
}

bool PrefsFileOps::rename(const QString& from, const QString& to, QString* error) {
  return fileio::renameFile(from, to, error);
}

bool PrefsFileOps::remove(const QString& path, QString* error) { return fileio::removeFile(path, error); }

bool PrefsFileOps::exists(const QString& path) { return fileio::exists(path); }

void PrefsFileOps::syncDir(const QString& dir) { fileio::syncDir(dir); }

}  // namespace app
