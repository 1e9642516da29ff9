#pragma once
// The file manager over the session bus (org.freedesktop.FileManager1: ShowItems,
// ShowItemProperties), the freedesktop trash, a rename that never replaces, and
// the XDG templates folder.

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "host/platform/file_manager.h"

namespace host::platform {

class FreedesktopFileManager : public QObject, public FileManager {
 public:
  // Reaches the file manager on the session bus, connected on first use.
  explicit FreedesktopFileManager(QObject* parent = nullptr);
  // Reaches the file manager on `bus` (a test bus).
  explicit FreedesktopFileManager(QDBusConnection bus, QObject* parent = nullptr);

  // ShowItems; without an answer from a file manager, the parent folder is opened
  // with xdg-open instead; `done` gets false when neither happened.
  void reveal(const std::string& path, std::function<void(bool shown)> done) override;
  void showProperties(const std::string& path, std::function<void(bool shown)> done) override;
  bool moveToTrash(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  std::vector<std::string> templates() override;
  bool createFromTemplate(const std::string& templatePath, const std::string& folder) override;

 private:
  // Calls `method` with the item's URI; `done` gets whether the call succeeded.
  void callFileManager(const char* method, const std::string& path, std::function<void(bool ok)> done);

  QDBusConnection bus();
  std::optional<QDBusConnection> bus_;
};

}  // namespace host::platform
