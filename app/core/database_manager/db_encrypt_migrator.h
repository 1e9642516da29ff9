#pragma once
// Converting an account's plain database file into a SQLCipher file in place.
//
// Files next to the database file F ("vorlenta.db" of an account folder), each with
// its own "-wal"/"-shm"/"-journal" companions, which always move with it:
//   F.enc-tmp    the encrypted copy while it is made and checked;
//   F.plain-bak  the plain file after a successful conversion, kept until the
//                encrypted F has opened with its key and shown its core tables.
//
// upgradeIfPlain: open F plain (bringing it to the current schema), export it into
// F.enc-tmp under the key (ATTACH ... KEY with the key bound as a parameter, then
// sqlcipher_export), check the copy opens with the key and holds the core tables
// "tasks", "documents" and "phrases", then swap: F → F.plain-bak, F.enc-tmp → F.
// Any failure leaves the plain F as the database file.
//
// A start that finds F missing but F.enc-tmp or F.plain-bak present (a crash between
// the two moves of the swap) recovers: a checked F.enc-tmp becomes F, otherwise
// F.plain-bak goes back to F.
//
// Keys are the key texts of DbKeyStore; they reach SQLCipher only as raw keys
// through sqlite3_key_v2 or a bound parameter, and never appear in a log line.

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/database/database_key.h"

namespace app {

class DbEncryptMigrator {
 public:
  // Points inside the conversion, for tests that stop it there as a crash would.
  enum class Step { Exported, Checked, PlainMovedAside, EncryptedMovedIn };
  // Answers false to stop the conversion dead at that point (no clean-up at all).
  using StepHook = std::function<bool(Step)>;

  // True when F was converted; false when there was nothing to do or the
  // conversion failed (then F is the unchanged plain file). Runs on a pool thread;
  // never fails.
  static QFuture<bool> upgradeIfPlain(const QString& file, const std::optional<QString>& dekText);
  static bool upgradeIfPlainNow(const QString& file, const std::optional<QString>& dekText,
                                const StepHook& hook = {});

  // When F is missing: moves a checked F.enc-tmp, else F.plain-bak, back to F.
  // True when F was restored. Blocking; never fails.
  static bool recoverInterruptedUpgrade(const QString& file, const std::optional<QString>& dekText);

  // Deletes F.plain-bak (with its companions) once F is encrypted, opens with the key
  // and shows the core tables; keeps it otherwise. Blocking; never fails.
  static void cleanupPlainBak(const QString& file, const std::optional<QString>& dekText);

  // Opens `file` with `key` and counts the core tables. True with all three;
  // otherwise false and `error` says why (no key material in it).
  static bool checkEncryptedCopy(const QString& file, const db::DatabaseKey& key, QString* error);

  // The key to open F with: none when F exists and is still a plain SQLite file
  // (it is then opened plain and converted at a later start); else the parsed key
  // text, none when there is none or it is not a key.
  static std::optional<db::DatabaseKey> openKeyFor(const QString& file, const std::optional<QString>& dekText);

  static QString encTmpPath(const QString& file) { return file + QStringLiteral(".enc-tmp"); }
  static QString plainBakPath(const QString& file) { return file + QStringLiteral(".plain-bak"); }
};

// Parses a key text (DbKeyStore::parseDek) into a database key; none with `error`
// set (length only) when it is not a key.
std::optional<db::DatabaseKey> databaseKeyFromText(const QString& dekText, QString* error = nullptr);

}  // namespace app
