#pragma once
// Where the app keeps its files.
//
// The data root holds what all accounts share (preferences, debug log, secure
// store, updates); below it each account has a scope folder "accounts/<uuid>" and
// the guest has "guest". The root is
//   VRLNT_DATA_DIR (trimmed)          when set and not blank,
//   vorlenta::localDataFolder()       otherwise (the host's and updater's folder too).
// There is one resolution for the "asynchronous" and the synchronous root; the
// system temporary folder is never used. Roots are resolved on every call, so a
// change of the environment or the account scope is seen at once.
//
// An answer of std::nullopt means "no usable folder"; callers degrade (no debug
// log, in-memory database) instead of failing.

#include <QString>
#include <functional>
#include <optional>

namespace app {

// Modes of what the app keeps under the data root, whatever the umask: the root and
// the scope folders are the user's alone, and so are the database files, their
// companions and backups.
inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

class AppPaths {
 public:
  // VRLNT_DATA_DIR trimmed, or empty when it is unset or blank.
  static QString overrideDir();

  // The data root; not created.
  static std::optional<QString> dataRootDir();
  // The data root, created (with parents, 0700) when missing. A creation failure is
  // reported once on stderr and the folder is returned anyway.
  static std::optional<QString> globalDirSync();

  // The scope folder under the root: "guest" or "accounts/<uuid>"; not created.
  // None without a root, or when the account scope is not a safe folder name.
  static std::optional<QString> dataDir();
  // The same folder, created (0700) when missing (errors ignored).
  static std::optional<QString> dataDirSync();

  // Sets the account scope; an empty text or none means guest. A uuid that is not
  // a plain folder name ([A-Za-z0-9_-], at most 64) is kept as the scope, but it
  // has no scope folder (dataDir answers none) and one line is logged.
  static void setAccountScope(const std::optional<QString>& uuid);
  static std::optional<QString> accountScope();

  // The rule for a user uuid that names a scope folder: [A-Za-z0-9_-], 1 to 64
  // characters. A uuid is checked with it before it is stored or used.
  static bool isSafeScopeName(const QString& uuid);
};

}  // namespace app
