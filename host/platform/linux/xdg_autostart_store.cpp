/*
 * Switches starting at log-on by writing or removing one desktop entry in the autostart folder.
 * Each operation derives the entry's path anew from the folder given at construction; an empty
 * folder gives an empty path, on which checking, enabling and disabling all return false. Nothing
 * is cached, so the answer follows the file as it is at the call.
 */
#include "host/platform/linux/xdg_autostart_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/atomic_file.h"
#include "host/platform/linux/desktop_entry.h"

namespace host::platform {

namespace fileio = vorlenta::fileio;

QString XdgAutostartStore::defaultFolder() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty()) return {};
  return config + QStringLiteral("/autostart");
}

QString XdgAutostartStore::entryPath() const {
  if (folder_.isEmpty()) return {};
  return folder_ + QStringLiteral("/vorlenta.desktop");
}

bool XdgAutostartStore::isEnabled() const {
  const QString path = entryPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  bool missing = false;
  const auto content = fileio::readSmallFile(path, 64 * 1024, &missing, nullptr);
  if (!content) return false;
  // A file that is present can still be switched off by its own text, so its existence alone does
  // not count as enabled.
  return !linux_desktop::autostartEntryIsOff(std::string_view(content->constData(), content->size()));
}

bool XdgAutostartStore::enable(const std::string& exePath) {
  const QString path = entryPath();
  if (path.isEmpty()) return false;
  // The entry can only be written into an existing folder, so the folder comes first.
  if (!fileio::ensureDir(folder_, 0700, nullptr)) return false;
  const std::string entry = linux_desktop::autostartEntry(exePath);
  return fileio::writeFileAtomic(path, QByteArray::fromStdString(entry), 0644, true, nullptr);
}

bool XdgAutostartStore::disable() {
  const QString path = entryPath();
  if (path.isEmpty()) return false;
  return fileio::removeFile(path, nullptr);
}

std::unique_ptr<AutostartStore> createAutostartStore() {
  return std::make_unique<XdgAutostartStore>(XdgAutostartStore::defaultFolder());
}

}  // namespace host::platform
