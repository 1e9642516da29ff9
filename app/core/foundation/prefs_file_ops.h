#pragma once
// File operations of the preferences store (reading at load, the write-and-swap
// of each save). The default works on the real file system through the shared file
// helpers (common/atomic_file.h); tests replace single operations to provoke failures.

#include <QByteArray>
#include <QString>

namespace app {

class PrefsFileOps {
 public:
  // Error: the file is there but cannot be read (no permission, an I/O error, not a
  // regular file). TooLarge: longer than any JSON text the store would parse.
  enum class ReadStatus { Ok, Missing, TooLarge, Error };

  virtual ~PrefsFileOps() = default;

  virtual ReadStatus read(const QString& path, QByteArray* data, QString* error);
  // Creates or truncates `path`, writes `data` and syncs it to the disk.
  virtual bool writeSynced(const QString& path, const QByteArray& data, QString* error);
  // Atomically replaces `to` (when it exists) by `from`.
  virtual bool rename(const QString& from, const QString& to, QString* error);
  // A missing file counts as removed.
  virtual bool remove(const QString& path, QString* error);
  virtual bool exists(const QString& path);
  // Makes renames inside `dir` durable.
  virtual void syncDir(const QString& dir);
};

}  // namespace app
