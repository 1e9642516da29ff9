#pragma once
// Installed applications as the freedesktop specifications describe them: desktop
// entries found by their desktop ID in the applications folders ($XDG_DATA_HOME and
// $XDG_DATA_DIRS), the user's choices in the mimeapps.list files, and the programs
// that handle a MIME type.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "host/platform/linux/key_file.h"

namespace host::platform::linux_desktop {

inline constexpr char kEntryGroup[] = "Desktop Entry";
// Names are shown for a simplified-Chinese desktop.
inline constexpr char kDisplayLocale[] = "zh_CN";

struct DesktopApp {
  QString id;    // desktop ID, such as "org.gnome.Calculator.desktop" (empty for a loose file)
  QString path;  // the entry file
  KeyFile entry;

  std::string name() const;  // Name for kDisplayLocale
  std::string icon() const;  // Icon, as written (a theme name or an absolute path)
  std::string type() const;  // Type
};

// The entry file at `path`; nullopt when it cannot be read, is too large for an entry
// or has no [Desktop Entry] group.
std::optional<DesktopApp> loadDesktopFile(const QString& path);

// What the launcher rule looks at in a desktop entry file (links followed).
struct EntryFileFacts {
  bool regular = false;
  uid_t owner = 0;
  mode_t mode = 0;
};

// Whether a desktop entry file is a launcher: run when opened and shown by its Name
// and Icon. An entry in an applications folder (`path` at any depth below one of
// `applicationFolders`) is an installed program; any other is a launcher only when
// it is a regular file owned by `user` with the owner's execute bit set, as the
// desktops have it for launchers on the desktop or in a download folder. Any other
// ".desktop" file is an ordinary text file. `path` and the folders are canonical.
bool isTrustedEntryFile(std::string_view path, const std::vector<std::string>& applicationFolders,
                        const EntryFileFacts& facts, uid_t user);
// The same for the file at `path` as it is now, for the current user and the
// applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
bool isTrustedEntryFile(const std::string& path);
// The entry file at `path` when it is a launcher by that rule; nullopt otherwise.
std::optional<DesktopApp> loadTrustedDesktopFile(const std::string& path);

// The installed application of a desktop ID; an entry with Hidden=true counts as
// not installed.
std::optional<DesktopApp> findApp(const QString& desktopId);

// The mimeapps.list files in the order of precedence (desktop-specific ones first in
// each folder); only those that exist.
QStringList mimeAppsListFiles();

// The programs for any of `mimeTypes` in order of preference: the defaults of the
// mimeapps.list files, then their added associations, then every installed entry
// that lists the type in MimeType (minus removed associations). At most `limit`.
std::vector<DesktopApp> appsFor(const QStringList& mimeTypes, size_t limit = 64);

// The user's web browser: the first program for x-scheme-handler/http, then https.
std::optional<DesktopApp> defaultBrowser();

}  // namespace host::platform::linux_desktop
