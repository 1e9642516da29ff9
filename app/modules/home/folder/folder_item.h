#pragma once
// One listed entry of a folder card, the listing of a folder, the sort of a listing
// and the well-known folders of the desktop card (the XDG desktop folder; Linux has no
// public desktop, so nothing is merged into it) and of the launcher folders (the
// system's and the user's application entries, shown together).

#include <QString>
#include <optional>
#include <vector>

namespace app::home {

struct FolderItem {
  QString path;
  QString name;
  bool isDir = false;
  qint64 size = 0;      // bytes; 0 when the status cannot be read
  qint64 modified = 0;  // ms since the epoch; 0 when the status cannot be read
  QString ext;          // lower case, without the dot; "" for folders
  std::optional<QString> displayName;

  // A folder whose name ends with ".app" (any case).
  bool isApp() const;
  // The display name when there is a non-empty one, else the name.
  QString shownName() const;
  bool operator==(const FolderItem&) const = default;
};

struct FolderListing {
  std::vector<FolderItem> items;
  std::optional<QString> error;  // none on success; a listing with an error has no items
};

enum class FolderSortKey { name, size, mtime, type };

// The sort key of a card's stored sort id ("name", "size", "mtime", "type"); any other
// text is name.
FolderSortKey folderSortKeyFromId(const QString& id);

// The extension of a file name: lower case, without the dot; "" for names without a
// dot, whose only dot is the first character, or that end with a dot.
QString extensionOf(const QString& name);

// Groups first, always ascending (plain folders, ".app" folders, files); inside a group
// the key decides, reversed by `descending`.
void sortFolderItems(std::vector<FolderItem>& items, bool descending, FolderSortKey key);

// The well-known folders, read from the environment at each call.
QString systemHomePath();
// The user's XDG desktop folder (xdg-user-dirs "DESKTOP"), ~/Desktop without one.
QString systemDesktopPath();
QString systemPublicDesktopPath();  // "" on Linux: there is none
QString systemApplicationsPath();   // "/usr/share/applications"
QString systemUserProgramsPath();   // $XDG_DATA_HOME/applications, "" when no home is known

// The folders listed together with `path` (empty ones left out).
std::vector<QString> mergedSystemDirsFor(const QString& path);

// The folder of a card: the desktop folder for a desktop card, else its target ("" when
// it has none).
QString resolveFolderPath(bool desktopSource, const std::optional<QString>& target);

}  // namespace app::home
