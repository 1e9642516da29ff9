/*
 * Lists directories through the POSIX calls and turns their entries into one sorted FolderListing.
 * scanFolder looks up the merged folders and hands over to scanFolders, which checks the main path
 * and then lets collect append the entries of one folder after another to a shared vector. The set
 * of names handed along those calls makes the earlier folder win. If the main folder fails, the
 * listing carries an error text and no items.
 */
#include "app/modules/home/folder/folder_scan.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/modules/home/folder/folder_texts.h"

namespace app::home {
namespace {

// The part below a millisecond is cut, not rounded: 1 s and 999600000 ns give 1999.
qint64 mtimeMs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000; }

// Adds the entries of one folder. False with `error` set when the folder cannot be
// opened or read.
bool collect(const QString& folder, QSet<QString>& taken, std::vector<FolderItem>& out, QString* error) {
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  const int fd = ::dirfd(dir);
  QString prefix = folder;
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared here and again after each added entry, because the calls in the loop body may leave it
  // set.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // dot entries, "." and ".." included
    const QString name = QFile::decodeName(e->d_name);
    if (taken.contains(name)) continue;
    taken.insert(name);
    FolderItem item;
    item.name = name;
    item.path = prefix + name;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems give no type in the directory entry, so it is asked for here without
    // following links.
    if (e->d_type == DT_UNKNOWN) {
      struct stat lst;
      if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) isDir = S_ISDIR(lst.st_mode);
    }
    struct stat st;
    // This call follows links: a link to a folder counts as a folder, and size and time are the
    // target's. A dangling link fails here but is still listed, with the item's default size and
    // time.
    if (::fstatat(fd, e->d_name, &st, 0) == 0) {
      item.size = qint64(st.st_size);
      item.modified = mtimeMs(st);
      if (S_ISDIR(st.st_mode)) isDir = true;
    }
    item.isDir = isDir;
    item.ext = isDir ? QString() : extensionOf(name);
    out.push_back(std::move(item));
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(readError));
    return false;
  }
  return true;
}

}  // namespace

FolderListing scanFolders(const QString& path, const std::vector<QString>& merged, bool descending,
                          FolderSortKey key) {
  FolderListing listing;
  if (path.isEmpty()) {
    listing.error = QString::fromUtf8(texts::kNoFolderChosen);
    return listing;
  }
  struct stat st;
  const QByteArray native = QFile::encodeName(path);
  const int rc = ::stat(native.constData(), &st);
  const int err = errno;
  // ENOENT and ENOTDIR pass on to the "missing" text below; any other failure, such as EACCES,
  // shows the system's message.
  if (rc != 0 && err != ENOENT && err != ENOTDIR) {
    listing.error = QString::fromUtf8(texts::kCannotReadPrefix) + QString::fromLocal8Bit(std::strerror(err)) +
                    QString::fromUtf8(texts::kCannotReadSuffix);
    return listing;
  }
  if (rc != 0 || !S_ISDIR(st.st_mode)) {
    listing.error = QString::fromUtf8(texts::kFolderMissing);
    return listing;
  }
  QSet<QString> taken;
  std::vector<FolderItem> items;
  QString error;
  if (!collect(path, taken, items, &error)) {
    listing.error = QString::fromUtf8(texts::kCannotReadPrefix) + error + QString::fromUtf8(texts::kCannotReadSuffix);
    return listing;
  }
  for (const QString& other : merged)
    if (!other.isEmpty()) collect(other, taken, items, nullptr);  // a merged folder that fails is skipped
  sortFolderItems(items, descending, key);
  listing.items = std::move(items);
  return listing;
}

FolderListing scanFolder(const QString& path, bool descending, FolderSortKey key) {
  return scanFolders(path, mergedSystemDirsFor(path), descending, key);
}

}  // namespace app::home
