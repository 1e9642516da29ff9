#pragma once
// Moving data out of the old single-folder layout.
//
// Before accounts existed the database ("vorlenta.db" with its "-wal" and "-shm")
// and the media folders ("alarm_images", "alarm_attachments", "alarm_sounds") lay
// directly in the data root. runIfNeeded (start-up) and migrateAfterLogin (login)
// move them once into a scope folder ("accounts/<uuid>" or "guest"); the preference
// "vorlenta_scope_migrated" marks the move as done. After a guest's rows were merged
// into a new account, moveGuestMediaToAccount moves the guest's media folders into
// the account folder (encrypted with the account's media key when there is one) and
// renames the guest database to "vorlenta.db.migrated".
//
// A database file always moves together with its "-wal", "-shm" and "-journal"
// companions, as one unit, byte for byte: when the target already holds its main
// file, or a companion the source has too, nothing of it moves. Companions alone at
// the target are the rest of an interrupted move, which the next run completes. Media files are replaced in the target; a rename that
// crosses file systems falls back to copy, compare length, delete.
//
// The static operations run on a pool thread and never fail; their futures finish
// there (continue with `| futures::then(context, ...)`). Instances with explicit data root and
// preferences are the same operations, blocking, for tests and worker code.
//
// The media file format belongs to the media module: the move reaches it through the
// MediaFileCipher its caller gives.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>
#include "common/futures.h"

namespace app {

class SharedPreferences;

// What the move needs of the encrypted media file format. Without it (either function
// empty) a media key cannot be applied and files move unchanged.
struct MediaFileCipher {
  // True when the file image is already encrypted.
  std::function<bool(const QByteArray& file)> isEncrypted;
  // The encrypted file image of `plain` under the 32-byte `key`; throws on failure.
  std::function<QByteArray(const QByteArray& plain, const QByteArray& key)> encrypt;

  explicit operator bool() const { return isEncrypted && encrypt; }
};

class LegacyDataMigrator {
 public:
  // The data root from AppPaths and the process-wide preferences; media files are
  // encrypted through `cipher`.
  static QFuture<bool> runIfNeeded(const std::optional<QString>& uuid, const MediaFileCipher& cipher);
  static QFuture<bool> migrateAfterLogin(const QString& uuid, const MediaFileCipher& cipher);
  // `mediaKey`: the account's 32-byte media key when it has one, else empty (files move
  // unchanged).
  static QFuture<void> moveGuestMediaToAccount(const QString& uuid, bool merged, const QByteArray& mediaKey,
                                               const MediaFileCipher& cipher);

  LegacyDataMigrator(QString dataRoot, SharedPreferences& prefs, MediaFileCipher cipher = {});

  // Blocking forms of the operations above.
  bool runIfNeededNow(const std::optional<QString>& uuid);
  bool migrateAfterLoginNow(const QString& uuid);
  void moveGuestMediaToAccountNow(const QString& uuid, bool merged, const QByteArray& mediaKey);

  static inline const char* const kMediaDirs[] = {"alarm_images", "alarm_attachments", "alarm_sounds"};

 private:
  bool alreadyMigrated() const;
  void markMigrated();
  bool hasLoginState() const;
  bool hasLegacyMedia() const;
  QString accountDir(const QString& uuid) const;
  void moveLegacy(const QString& target);  // throws std::runtime_error

  QString root_;
  SharedPreferences& prefs_;
  MediaFileCipher cipher_;
};

}  // namespace app
