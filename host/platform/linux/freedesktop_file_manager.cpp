/*
 * Carries out file actions through the session bus, Qt and direct system calls. Reveal and
 * properties share one asynchronous bus call, whose outcome comes back through a callback; trash,
 * rename and template copies finish before they return. Paths handed in by callers are checked
 * with isUsablePath before they are used. Pending callbacks are tied to this object, so they are
 * dropped when it is destroyed.
 */
#include "host/platform/linux/freedesktop_file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "host/native_log.h"
#include "host/platform/linux/process_start.h"

namespace host::platform {

using linux_desktop::qpath;

namespace {

constexpr char kService[] = "org.freedesktop.FileManager1";
constexpr char kObject[] = "/org/freedesktop/FileManager1";
constexpr char kInterface[] = "org.freedesktop.FileManager1";
// A file manager that is started by the call may take a moment to answer.
constexpr int kCallTimeoutMs = 5000;
// Numbered names tried for a new file before giving up.
constexpr int kMaxNumberedNames = 1000;

}  // namespace

FreedesktopFileManager::FreedesktopFileManager(QObject* parent) : QObject(parent) {}

FreedesktopFileManager::FreedesktopFileManager(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

// A connection passed to the constructor is already in place here, so the session bus is looked up
// only when none was given, and then kept.
QDBusConnection FreedesktopFileManager::bus() {
  if (!bus_) bus_ = QDBusConnection::sessionBus();
  return *bus_;
}

void FreedesktopFileManager::callFileManager(const char* method, const std::string& path,
                                             std::function<void(bool ok)> done) {
  QDBusConnection connection = bus();
  if (!connection.isConnected() || !linux_desktop::isUsablePath(path)) {
    // The failure is reported from the event loop too, so `done` never runs before this call has
    // returned, whichever way it ends.
    QTimer::singleShot(0, this, [done] { done(false); });
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kInterface, QString::fromLatin1(method));
  // Both methods used here take a list of URIs and a startup id, which is left empty. Full
  // encoding keeps spaces and non-ASCII characters in the path valid within the URI.
  call << QStringList{QUrl::fromLocalFile(qpath(path)).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, watcher] {
    // The watcher is still emitting its signal here, so it is deleted later from the event loop
    // and not on the spot.
    watcher->deleteLater();
    done(!watcher->isError());
  });
}

void FreedesktopFileManager::reveal(const std::string& path, std::function<void(bool shown)> done) {
  // The path is captured by value because the reply arrives after this method has returned, when
  // the caller's string may be gone.
  callFileManager("ShowItems", path, [path, done = std::move(done)](bool ok) {
    // A failed call leads to the fallback, but an unusable path does not: it ends as false without
    // starting anything. From here on `ok` tells whether xdg-open was started, not whether a
    // folder became visible.
    if (!ok && linux_desktop::isUsablePath(path)) {
      const QString folder = QFileInfo(qpath(path)).absolutePath();
      ok = linux_desktop::startProgram(QStringLiteral("xdg-open"), {folder});
      if (!ok) NativeLog("[SYS] launch refused: no file manager answered and xdg-open did not start for %s", path.c_str());
    }
    if (done) done(ok);
  });
}

void FreedesktopFileManager::showProperties(const std::string& path, std::function<void(bool shown)> done) {
  callFileManager("ShowItemProperties", path, std::move(done));
}

bool FreedesktopFileManager::moveToTrash(const std::string& path) {
  return linux_desktop::isUsablePath(path) && QFile::moveToTrash(qpath(path));
}

bool FreedesktopFileManager::rename(const std::string& from, const std::string& to) {
  if (!linux_desktop::isUsablePath(from) || !linux_desktop::isUsablePath(to)) return false;
  // The kernel checks for an existing target and renames in one step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only errors that can mean the flag or the call is unsupported go on to the fallback. Any
  // other, such as EEXIST for a taken name, is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without the no-replace flag: check, then rename.
  struct stat st {};
  // lstat looks at the name itself, so even a link that points nowhere counts as taken. An error
  // other than ENOENT leaves the question open, and the rename is refused.
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::vector<std::string> FreedesktopFileManager::templates() {
  std::vector<std::string> out;
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::TemplatesLocation);
  const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  // A templates folder set to the home folder means "no templates".
  if (dir.isEmpty() || QDir::cleanPath(dir) == QDir::cleanPath(home)) return out;
  const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& f : files) out.push_back(f.absoluteFilePath().toStdString());
  return out;
}

bool FreedesktopFileManager::createFromTemplate(const std::string& templatePath, const std::string& folder) {
  if (!linux_desktop::isUsablePath(templatePath) || !linux_desktop::isUsablePath(folder)) return false;
  const QFileInfo source(qpath(templatePath));
  if (!source.isFile() || !QFileInfo(qpath(folder)).isDir()) return false;
  const QString base = source.completeBaseName();
  const QString suffix = source.suffix().isEmpty() ? QString() : '.' + source.suffix();
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    // The first try keeps the template's own name and numbering starts at 2. Only the last
    // extension is split off: "a.tar.gz" becomes "a.tar (2).gz".
    const QString name = n == 1 ? source.fileName() : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    const QString target = qpath(folder) + '/' + name;
    // Only a taken name moves on to the next number; a copy that fails for another reason ends the
    // search with false.
    if (QFileInfo::exists(target)) continue;
    // QFile::copy never replaces an existing file.
    return QFile::copy(source.absoluteFilePath(), target);
  }
  return false;
}

// Created without a Qt parent, so the returned pointer is the sole owner.
std::unique_ptr<FileManager> createFileManager() {
  return std::make_unique<FreedesktopFileManager>();
}

}  // namespace host::platform
