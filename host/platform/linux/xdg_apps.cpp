/*
 * Loads desktop entries, finds them by ID and collects the programs that handle given MIME types.
 * Lookups walk the application folders in order of precedence, and the first folder that holds an
 * ID decides about it. appsFor merges the mimeapps.list files with a scan of the installed
 * entries, and defaultBrowser takes its first answer for the web schemes. Entries named by path
 * can go through a check of location or ownership before they are loaded. No result is kept
 * between calls.
 */
#include "host/platform/linux/xdg_apps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/atomic_file.h"

namespace host::platform::linux_desktop {
namespace {

// Desktop entries and mimeapps.list files are small; anything larger is not one.
constexpr qint64 kMaxKeyFileBytes = 1 << 20;

std::optional<KeyFile> readKeyFile(const QString& path) {
  const std::optional<QByteArray> bytes = vorlenta::fileio::readSmallFile(path, kMaxKeyFileBytes, nullptr, nullptr);
  if (!bytes) return std::nullopt;
  return KeyFile::parse(std::string_view(bytes->constData(), size_t(bytes->size())));
}

QStringList applicationDirs() { return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation); }

// "GNOME:Unity" → {"gnome", "unity"}.
QStringList currentDesktops() {
  QStringList out;
  // Lower case because the desktop's name becomes the prefix of a file name such as
  // gnome-mimeapps.list.
  for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
    out << d.toLower();
  return out;
}

QStringList toQStrings(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& s : list) out << QString::fromStdString(s);
  return out;
}

}  // namespace

std::string DesktopApp::name() const { return entry.localeString(kEntryGroup, "Name", kDisplayLocale); }
std::string DesktopApp::icon() const { return entry.localeString(kEntryGroup, "Icon", kDisplayLocale); }
std::string DesktopApp::type() const { return entry.string(kEntryGroup, "Type"); }

std::optional<DesktopApp> loadDesktopFile(const QString& path) {
  auto file = readKeyFile(path);
  if (!file || !file->hasGroup(kEntryGroup)) return std::nullopt;
  // The ID stays empty because a path alone does not tell it; findApp and appsFor fill it in.
  return DesktopApp{QString(), path, std::move(*file)};
}

// Accepts a regular file that lies below one of the folders, or one that `user` owns and may
// execute. Paths are compared as plain text, so the caller must pass them already resolved.
bool isTrustedEntryFile(std::string_view path, const std::vector<std::string>& applicationFolders,
                        const EntryFileFacts& facts, uid_t user) {
  if (!facts.regular || path.empty()) return false;
  for (const std::string& folder : applicationFolders) {
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
    // The match must end at a folder boundary: /usr/share/applications-old/a.desktop is not below
    // /usr/share/applications.
    if (folder.back() == '/' || path[folder.size()] == '/') return true;
  }
  return facts.owner == user && (facts.mode & S_IXUSR) != 0;
}

bool isTrustedEntryFile(const std::string& path) {
  // stat follows symbolic links, so the facts describe the same target that realpath names below.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  std::vector<std::string> folders;
  for (const QString& dir : applicationDirs()) {
    // The folders are resolved like the path itself, or a linked folder would never match. One
    // that does not exist resolves to an empty string and is dropped.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!canonical.isEmpty()) folders.push_back(QFile::encodeName(canonical).toStdString());
  }
  return isTrustedEntryFile(resolved, folders, {S_ISREG(st.st_mode), st.st_uid, st.st_mode}, ::getuid());
}

std::optional<DesktopApp> loadTrustedDesktopFile(const std::string& path) {
  if (!isTrustedEntryFile(path)) return std::nullopt;
  return loadDesktopFile(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

std::optional<DesktopApp> findApp(const QString& desktopId) {
  if (desktopId.isEmpty() || desktopId.contains('/') || !desktopId.endsWith(QLatin1String(".desktop")))
    return std::nullopt;
  // "kde-foo.desktop" may live as kde/foo.desktop: try the dashes as folder separators, left first.
  QStringList relative{desktopId};
  // Each round turns one more dash into a separator: a-b-c.desktop adds a/b-c.desktop, then
  // a/b/c.desktop.
  for (qsizetype i = desktopId.indexOf('-'); i >= 0; i = desktopId.indexOf('-', i + 1)) {
    QString candidate = desktopId;
    for (qsizetype j = 0; j <= i; ++j)
      if (candidate[j] == '-') candidate[j] = '/';
    relative << candidate;
  }
  for (const QString& dir : applicationDirs()) {
    // All spellings are tried in one folder before the next, so the folder's precedence outweighs
    // the spelling.
    for (const QString& rel : relative) {
      const QString path = dir + '/' + rel;
      if (!QFileInfo(path).isFile()) continue;
      auto app = loadDesktopFile(path);
      // The first folder that has the ID decides, also when it hides the program.
      if (!app || app->entry.boolean(kEntryGroup, "Hidden")) return std::nullopt;
      app->id = desktopId;
      return app;
    }
  }
  return std::nullopt;
}

QStringList mimeAppsListFiles() {
  // The order of the result is the precedence appsFor relies on: configuration folders before
  // application folders, and within a folder the desktop-specific file before the general one.
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  folders << applicationDirs();
  const QStringList desktops = currentDesktops();
  QStringList out;
  for (const QString& folder : folders) {
    QStringList names;
    for (const QString& d : desktops) names << d + QLatin1String("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    for (const QString& name : names) {
      const QString path = folder + '/' + name;
      if (QFileInfo(path).isFile()) out << path;
    }
  }
  return out;
}

// Gathers up to `limit` programs in three steps: defaults for all types, then added associations,
// then installed entries that declare a type. An ID appears at most once, at its earliest place.
std::vector<DesktopApp> appsFor(const QStringList& mimeTypes, size_t limit) {
  std::vector<DesktopApp> out;
  QSet<QString> seen;
  QSet<QString> removed;
  auto add = [&](const QString& id) {
    if (out.size() >= limit || seen.contains(id)) return;
    // Marked before the lookup, so an ID that is missing or hidden is not tried again, nor picked
    // up by the scan below.
    seen.insert(id);
    if (auto app = findApp(id)) out.push_back(std::move(*app));
  };
  std::vector<KeyFile> lists;
  for (const QString& path : mimeAppsListFiles())
    if (auto file = readKeyFile(path)) lists.push_back(std::move(*file));
  for (const QString& mime : mimeTypes) {
    const std::string key = mime.toStdString();
    for (const KeyFile& list : lists)
      for (const QString& id : toQStrings(list.list("Default Applications", key))) add(id);
  }
  for (const QString& mime : mimeTypes) {
    const std::string key = mime.toStdString();
    for (const KeyFile& list : lists) {
      // A file's removals hide what files of lower precedence add.
      for (const QString& id : toQStrings(list.list("Added Associations", key)))
        if (!removed.contains(id)) add(id);
      // Removals are recorded after the same file's additions, so they affect only the lists that
      // follow.
      for (const QString& id : toQStrings(list.list("Removed Associations", key))) removed.insert(id);
    }
  }
  // Spares the scan, which may have to open every installed entry.
  if (out.size() >= limit) return out;
  // Every installed entry that names one of the types, by name; earlier folders
  // shadow later ones.
  std::vector<DesktopApp> found;
  QSet<QString> visitedIds;
  for (const QString& dir : applicationDirs()) {
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The reverse of findApp's search: kde/foo.desktop below the folder gets the ID
      // kde-foo.desktop.
      const QString id = QDir(dir).relativeFilePath(path).replace('/', '-');
      if (visitedIds.contains(id)) continue;
      // Recorded before the entry is examined, so a hidden or unsuitable entry still shadows the
      // same ID in later folders.
      visitedIds.insert(id);
      if (seen.contains(id) || removed.contains(id)) continue;
      auto app = loadDesktopFile(path);
      if (!app || app->entry.boolean(kEntryGroup, "Hidden")) continue;
      const QStringList types = toQStrings(app->entry.list(kEntryGroup, "MimeType"));
      bool handles = false;
      for (const QString& mime : mimeTypes) handles = handles || types.contains(mime);
      if (!handles) continue;
      app->id = id;
      found.push_back(std::move(*app));
    }
  }
  // The ID breaks ties between equal names, which keeps the order independent of how the folders
  // are listed.
  std::stable_sort(found.begin(), found.end(), [](const DesktopApp& a, const DesktopApp& b) {
    return std::make_pair(a.name(), a.id) < std::make_pair(b.name(), b.id);
  });
  for (auto& app : found) {
    if (out.size() >= limit) break;
    out.push_back(std::move(app));
  }
  return out;
}

// https is asked only when no program was found for http. With a limit of 1, a default that can be
// loaded ends the search before the scan.
std::optional<DesktopApp> defaultBrowser() {
  for (const char* scheme : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
    auto apps = appsFor({QString::fromLatin1(scheme)}, 1);
    if (!apps.empty()) return std::move(apps.front());
  }
  return std::nullopt;
}

}  // namespace host::platform::linux_desktop
