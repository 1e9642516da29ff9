/*
 * Classes and orders the entries of a folder, and works out which folders belong to a card or a
 * path. Sorting ranks entries by group first and compares the chosen key only within a group. The
 * path functions keep no state and read the environment at each call. An empty string stands for a
 * folder that is unknown or does not exist here.
 */
#include "app/modules/home/folder/folder_item.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>

namespace app::home {

bool FolderItem::isApp() const { return isDir && name.toLower().endsWith(QLatin1String(".app")); }

QString FolderItem::shownName() const { return displayName && !displayName->isEmpty() ? *displayName : name; }

FolderSortKey folderSortKeyFromId(const QString& id) {
  if (id == QLatin1String("size")) return FolderSortKey::size;
  if (id == QLatin1String("mtime")) return FolderSortKey::mtime;
  if (id == QLatin1String("type")) return FolderSortKey::type;
  return FolderSortKey::name;
}

QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Without a dot the index is -1, and for ".profile" it is 0; both give no extension. "a.tar.GZ"
  // has its last dot at 5, so the text from 6 on gives "gz".
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1).toLower();
}

namespace {

// isDir decides first, so a plain file called "x.app" ranks with the files.
int groupRank(const FolderItem& item) {
  if (!item.isDir) return 2;
  return item.isApp() ? 1 : 0;
}

// <0, 0, >0 like a three-way comparison, for the key of one group.
int compareKey(const FolderItem& a, const FolderItem& b, FolderSortKey key) {
  auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (key) {
    case FolderSortKey::name:
      return cmp(a.name, b.name);
    case FolderSortKey::size:
      // Folders go by name under a size sort, and `descending` reverses that too. Files of equal
      // size compare as 0 and keep their incoming order.
      return a.isDir ? cmp(a.name, b.name) : cmp(a.size, b.size);
    case FolderSortKey::mtime:
      return cmp(a.modified, b.modified);
    case FolderSortKey::type:
      if (a.isDir) return cmp(a.name, b.name);
      if (const int c = cmp(a.ext, b.ext); c != 0) return c;
      return cmp(a.name, b.name);
  }
  return 0;
}

QString nonEmptyEnv(const char* name) {
  const QString v = qEnvironmentVariable(name);
  return v;
}

}  // namespace

void sortFolderItems(std::vector<FolderItem>& items, bool descending, FolderSortKey key) {
  std::stable_sort(items.begin(), items.end(), [descending, key](const FolderItem& a, const FolderItem& b) {
    const int ra = groupRank(a), rb = groupRank(b);
    // The group is settled before `descending` is looked at, so folders stay on top in both
    // directions. Equal keys must give false both ways, as the sort needs a strict order.
    if (ra != rb) return ra < rb;
    const int c = compareKey(a, b, key);
    return descending ? c > 0 : c < 0;
  });
}

QString systemHomePath() {
  QString home = nonEmptyEnv("HOME");
  if (home.isEmpty()) home = QDir::homePath();
  return home;
}

QString systemDesktopPath() {
  const QString xdg = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!xdg.isEmpty()) return xdg;
  return QDir(systemHomePath()).filePath(QStringLiteral("Desktop"));
}

QString systemPublicDesktopPath() { return {}; }

QString systemApplicationsPath() { return QStringLiteral("/usr/share/applications"); }

QString systemUserProgramsPath() {
  QString data = nonEmptyEnv("XDG_DATA_HOME");
  if (data.isEmpty()) {
    // There is no fallback to QDir::homePath() here, unlike in systemHomePath(): with both
    // variables empty or unset the result is "".
    const QString home = nonEmptyEnv("HOME");
    if (home.isEmpty()) return {};
    data = QDir(home).filePath(QStringLiteral(".local/share"));
  }
  return QDir(data).filePath(QStringLiteral("applications"));
}

// Paths are compared as exact text, so another spelling of the same folder, such as one with a
// trailing slash, gets no partner.
std::vector<QString> mergedSystemDirsFor(const QString& path) {
  std::vector<QString> out;
  auto add = [&out](const QString& p) {
    if (!p.isEmpty()) out.push_back(p);
  };
  if (path.isEmpty()) return out;
  const QString desktop = systemDesktopPath(), publicDesktop = systemPublicDesktopPath();
  if (path == desktop) {
    add(publicDesktop);
    return out;
  }
  if (!publicDesktop.isEmpty() && path == publicDesktop) {
    add(desktop);
    return out;
  }
  const QString user = systemUserProgramsPath();
  if (user.isEmpty()) return out;
  if (path == systemApplicationsPath()) add(user);
  else if (path == user) add(systemApplicationsPath());
  return out;
}

QString resolveFolderPath(bool desktopSource, const std::optional<QString>& target) {
  if (desktopSource) return systemDesktopPath();
  return target.value_or(QString());
}

}  // namespace app::home
