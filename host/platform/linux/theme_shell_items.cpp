/*
 * Answers lists of paths with icons as base64 PNG text, display names or hidden flags, one answer
 * per path in the same order. An icon takes two steps: iconRefFor looks at the path and picks an
 * icon description without drawing, then render draws that description or returns the earlier
 * drawing. Drawings are kept in rendered_ across requests, while a Batch holds folder lookups for
 * a single request. Paths that cannot be examined get an empty string or false, so one bad path
 * does not disturb the others.
 */
#include "host/platform/linux/theme_shell_items.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSet>
#include <QStandardPaths>
#include <map>
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "common/channels/file_icons.h"
#include "host/platform/icon_png.h"
#include "host/platform/linux/process_start.h"
#include "host/platform/linux/xdg_apps.h"
#include "host/platform/linux/xdg_program_launcher.h"

namespace host::platform {

namespace file_icons_wire = vorlenta::channels::file_icons;
using linux_desktop::kEntryGroup;
using linux_desktop::qpath;

namespace {

// Rendered icons stay until there are this many distinct ones, then start afresh.
constexpr size_t kMaxRenderedIcons = 1024;
// A ".hidden" list is a short text; anything beyond this is ignored.
constexpr qint64 kMaxHiddenListBytes = 1 << 20;
// An icon file named by a desktop entry; anything larger is not one.
constexpr qint64 kMaxIconFileBytes = 16 << 20;

// The last component of a path, trailing slashes ignored ("/" for the root).
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Stripping stops at one character, so "///" also ends up here; without this case the root's
  // name would come out empty.
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/home/u/" gives "/home", "/etc" gives "/", and a bare "notes" gives ".".
std::string parentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

ThemeShellItems::IconRef themeIcon(QString name, QStringList fallbacks = {}, bool badge = false) {
  return {false, std::move(name), std::move(fallbacks), badge};
}

// An Icon= value: an absolute image path, or a theme name (a file extension given
// with it is not part of the name).
ThemeShellItems::IconRef iconFromEntryValue(const std::string& value, const QString& fallback) {
  const QString v = qpath(value);
  if (v.startsWith('/')) return {true, v, {fallback}, true};
  QString name = v;
  // "firefox.png" becomes "firefox", because a theme lookup expects the name without an extension.
  // A value that is nothing but an extension ends up empty and takes the fallback below.
  for (const char* ext : {".png", ".svg", ".xpm"})
    if (name.endsWith(QLatin1String(ext))) name.chop(4);
  if (name.isEmpty()) return themeIcon(fallback, {}, true);
  return themeIcon(name, {fallback}, true);
}

// Each place has a preferred theme name and a second one for themes that lack the first. An
// unknown place gives no icon.
std::optional<ThemeShellItems::IconRef> systemPlaceIcon(std::string_view place) {
  static const std::map<std::string_view, std::pair<const char*, const char*>> kPlaces{
      {file_icons_wire::kSystemIconComputer, {"computer", "drive-harddisk"}},
      {file_icons_wire::kSystemIconControlPanel, {"preferences-system", "preferences-desktop"}},
      {file_icons_wire::kSystemIconCalculator, {"accessories-calculator", "applications-accessories"}},
      {file_icons_wire::kSystemIconRecycleBin, {"user-trash-full", "user-trash"}},
      {file_icons_wire::kSystemIconTrashFull, {"user-trash-full", "user-trash"}},
      {file_icons_wire::kSystemIconNetwork, {"network-workgroup", "network-wired"}},
  };
  const auto it = kPlaces.find(place);
  if (it == kPlaces.end()) return std::nullopt;
  return themeIcon(QString::fromLatin1(it->second.first), {QString::fromLatin1(it->second.second)});
}

void ensureIconTheme() {
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const char* theme : {"Adwaita", "breeze", "Papirus"}) {
    for (const QString& dir : QIcon::themeSearchPaths()) {
      if (QFileInfo::exists(dir + '/' + QLatin1String(theme) + QLatin1String("/index.theme"))) {
        QIcon::setThemeName(QString::fromLatin1(theme));
        return;
      }
    }
  }
}

// An image of `icon` at least `size` pixels wide when the theme has one that large,
// else its largest.
QImage themeImage(const QIcon& icon, int size) {
  // Picks the smallest size that is large enough, else the largest there is. For a request of 48,
  // sizes 16, 32, 64 and 128 settle on 64, while 16 and 32 alone settle on 32. This way a picture
  // is shrunk later rather than enlarged whenever possible.
  QSize best;
  for (const QSize& s : icon.availableSizes()) {
    const bool large = s.width() >= size;
    const bool bestLarge = best.isValid() && best.width() >= size;
    if (!best.isValid() || (large && (!bestLarge || s.width() < best.width())) ||
        (!large && !bestLarge && s.width() > best.width()))
      best = s;
  }
  if (!best.isValid()) best = QSize(size, size);  // scalable only
  // A ratio of 1.0 keeps the pixmap in plain pixels, whatever the screen's scaling.
  return icon.pixmap(best, 1.0).toImage();
}

QImage fileImage(const QString& path, int size) {
  const std::optional<QByteArray> bytes = vorlenta::fileio::readSmallFile(path, kMaxIconFileBytes, nullptr, nullptr);
  if (!bytes) return {};
  QBuffer buffer;
  buffer.setData(*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
  // The suffix is only a hint: the content decides the format, so a PNG named .svg still loads.
  reader.setDecideFormatFromContent(true);
  const QSize natural = reader.size();
  // Vector images are drawn at the size they are needed.
  if (reader.supportsOption(QImageIOHandler::ScaledSize) && natural.isValid() && natural.width() > 0 &&
      natural.height() > 0)
    reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio));
  return reader.read();
}

}  // namespace

// Per request: the XDG user folders and the ".hidden" lists, read once.
struct ThemeShellItems::Batch {
  std::optional<std::map<QString, QString>> userFolders;  // cleaned path → icon name
  std::map<std::string, QSet<QString>> hiddenLists;      // folder → names

  // Built on first use, so a request without folders never asks for the locations.
  const std::map<QString, QString>& folders() {
    if (userFolders) return *userFolders;
    userFolders.emplace();
    const QString home = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    (*userFolders)[home] = QStringLiteral("user-home");
    const std::pair<QStandardPaths::StandardLocation, const char*> kFolders[] = {
        {QStandardPaths::DesktopLocation, "user-desktop"},
        {QStandardPaths::DocumentsLocation, "folder-documents"},
        {QStandardPaths::DownloadLocation, "folder-download"},
        {QStandardPaths::MusicLocation, "folder-music"},
        {QStandardPaths::PicturesLocation, "folder-pictures"},
        {QStandardPaths::MoviesLocation, "folder-videos"},
        {QStandardPaths::TemplatesLocation, "folder-templates"},
        {QStandardPaths::PublicShareLocation, "folder-publicshare"},
    };
    for (const auto& [location, icon] : kFolders) {
      const QString dir = QDir::cleanPath(QStandardPaths::writableLocation(location));
      // Qt may answer with the home folder for a location that is not set up, and home must keep
      // its own icon. When two locations share a folder, emplace keeps the first one's icon.
      if (!dir.isEmpty() && dir != home) userFolders->emplace(dir, QString::fromLatin1(icon));
    }
    return *userFolders;
  }

  // For "/a/b" this looks for "b" among the lines of "/a/.hidden". An absent list is remembered as
  // an empty set, so the folder is not tried again for its other entries.
  bool listedHidden(const std::string& path) {
    const std::string folder = parentFolder(path);
    auto it = hiddenLists.find(folder);
    if (it == hiddenLists.end()) {
      QSet<QString> names;
      if (const auto list = vorlenta::fileio::readPrefix(qpath(folder + "/.hidden"), kMaxHiddenListBytes)) {
        for (const QByteArray& line : list->split('\n'))
          if (!line.isEmpty()) names.insert(QString::fromUtf8(line));
      }
      it = hiddenLists.emplace(folder, std::move(names)).first;
    }
    return it->second.contains(qpath(baseName(path)));
  }
};

// The theme is settled here, before any icon is looked up or drawing kept.
ThemeShellItems::ThemeShellItems() { ensureIconTheme(); }

std::optional<ThemeShellItems::IconRef> ThemeShellItems::iconRefFor(const std::string& path, Batch& batch) {
  if (path.empty()) return std::nullopt;
  const std::string_view prefix = file_icons_wire::kSystemIconPrefix;
  // The special keys are matched before the file checks, since they name no file on disk.
  if (path.compare(0, prefix.size(), prefix) == 0) return systemPlaceIcon(std::string_view(path).substr(prefix.size()));
  if (path == file_icons_wire::kDefaultBrowserKey) {
    if (const auto browser = linux_desktop::defaultBrowser()) {
      IconRef ref = iconFromEntryValue(browser->icon(), QStringLiteral("web-browser"));
      // iconFromEntryValue asks for a badge, but the browser key stands for the program itself,
      // not a shortcut to it.
      ref.badge = false;
      return ref;
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty())
      return themeIcon(QStringLiteral("web-browser"));
    return std::nullopt;
  }
  if (!linux_desktop::isUsablePath(path)) return std::nullopt;
  struct stat link {}, target {};
  // lstat sees the link itself and decides the badge; stat follows it and decides the kind of
  // icon. A link whose target is missing fails the second call and gets no icon.
  if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &target) != 0) return std::nullopt;
  const bool isLink = S_ISLNK(link.st_mode);
  if (S_ISDIR(target.st_mode)) {
    const auto& folders = batch.folders();
    const auto it = folders.find(QDir::cleanPath(qpath(path)));
    return themeIcon(it != folders.end() ? it->second : QStringLiteral("folder"), {QStringLiteral("folder")}, isLink);
  }
  // Neither folder nor regular file: a device, socket or pipe, for example.
  if (!S_ISREG(target.st_mode)) return themeIcon(QStringLiteral("application-x-generic"), {}, isLink);
  // An entry that does not pass the check falls through to its MIME type's icon, and its Icon=
  // value is not read.
  if (isDesktopEntryName(path) && linux_desktop::isTrustedEntryFile(path)) {
    const auto app = linux_desktop::loadDesktopFile(qpath(path));
    return iconFromEntryValue(app ? app->icon() : std::string(), QStringLiteral("application-x-executable"));
  }
  const QMimeType mime = fileMimeType(mimes_, path);
  return themeIcon(mime.iconName(), {mime.genericIconName(), QStringLiteral("text-x-generic")}, isLink);
}

std::string ThemeShellItems::render(const IconRef& ref) {
  // The key is built from the description, not the requested path, so files with the same icon
  // share one drawing. The trash place gives "t:user-trash-full|user-trash"; the badge is part of
  // the key because it changes the picture.
  std::string key = (ref.isFile ? "f:" : "t:") + ref.name.toStdString();
  for (const QString& f : ref.fallbacks) key += "|" + f.toStdString();
  if (ref.badge) key += "|badge";
  if (const auto it = rendered_.find(key); it != rendered_.end()) return it->second;

  QImage image;
  if (ref.isFile) image = fileImage(ref.name, file_icons_wire::kIconSize);
  QStringList names;
  if (!ref.isFile) names << ref.name;
  // An image file that could not be read still gets its theme fallback here, since the loop stops
  // only once there is an image.
  names << ref.fallbacks;
  for (const QString& name : names) {
    if (!image.isNull()) break;
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) image = themeImage(QIcon::fromTheme(name), file_icons_wire::kIconSize);
  }
  std::string png = squarePngBase64(image, file_icons_wire::kIconSize, ref.badge);
  // Clearing happens before the insert, so the new drawing is kept; png is a separate string and
  // remains valid for the return.
  if (rendered_.size() >= kMaxRenderedIcons) rendered_.clear();
  rendered_.emplace(std::move(key), png);
  return png;
}

std::vector<std::string> ThemeShellItems::icons(const std::vector<std::string>& paths) {
  Batch batch;
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    const auto ref = iconRefFor(path, batch);
    out.push_back(ref ? render(*ref) : std::string());
  }
  return out;
}

std::vector<std::string> ThemeShellItems::displayNames(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    struct stat st {};
    // lstat does not follow links, so a link with a missing target still has a name.
    if (!linux_desktop::isUsablePath(path) || ::lstat(path.c_str(), &st) != 0) {
      out.emplace_back();
      continue;
    }
    std::string name;
    if (isDesktopEntryName(path) && !S_ISDIR(st.st_mode)) {
      if (const auto app = linux_desktop::loadTrustedDesktopFile(path)) name = app->name();
    }
    // Covers ordinary files as well as entries that did not load or carry no name.
    if (name.empty()) name = baseName(path);
    out.push_back(linux_desktop::validUtf8(name));
  }
  return out;
}

std::vector<bool> ThemeShellItems::hidden(const std::vector<std::string>& paths) {
  Batch batch;
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    struct stat st {};
    if (!linux_desktop::isUsablePath(path) || ::lstat(path.c_str(), &st) != 0) {
      out.push_back(false);
      continue;
    }
    const std::string name = baseName(path);
    bool hide = name.size() > 1 && name.front() == '.';
    // The checks run from cheapest to dearest: the name alone, then the folder's list, then
    // opening the entry.
    if (!hide) hide = batch.listedHidden(path);
    // The mode comes from lstat, so a symbolic link to an entry is judged by its name and the list
    // only.
    if (!hide && S_ISREG(st.st_mode) && isDesktopEntryName(path)) {
      if (const auto app = linux_desktop::loadTrustedDesktopFile(path))
        hide = app->entry.boolean(kEntryGroup, "NoDisplay") || app->entry.boolean(kEntryGroup, "Hidden");
    }
    out.push_back(hide);
  }
  return out;
}

std::unique_ptr<ShellItems> createShellItems() { return std::make_unique<ThemeShellItems>(); }

}  // namespace host::platform
