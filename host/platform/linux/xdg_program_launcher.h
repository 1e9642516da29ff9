#pragma once
// Programs, launchers and documents started the freedesktop way: desktop entries
// through their Exec key, documents and folders through xdg-open, the web browser
// from the user's mimeapps.list choice (else the x-www-browser alternative). A
// ".desktop" file that is not a launcher (linux_desktop::isTrustedEntryFile) is a
// text file: it opens in the program for plain text and is never run.

#include <QMimeDatabase>
#include <QStringList>
#include <optional>

#include "host/platform/linux/xdg_apps.h"
#include "host/platform/program_launcher.h"

namespace host::platform {

class XdgProgramLauncher : public ProgramLauncher {
 public:
  bool open(const std::string& path, const std::string& args) override;
  std::vector<AppChoice> appsFor(const std::string& path) override;
  bool openWith(const std::string& appId, const std::string& path) override;
  bool launchDefaultBrowser() override;
  std::string programDisplayName(const std::string& path) override;

  // Starts a desktop entry: an application with `files` for its field codes and
  // `extraArgs` after its own arguments, or a link through xdg-open. An application
  // that runs in a terminal (Terminal=true) starts in x-terminal-emulator, and is
  // refused without one; an Exec line that expandExec refuses starts nothing. A refusal
  // is logged with its reason.
  static bool launchEntry(const linux_desktop::DesktopApp& app, const std::vector<std::string>& files,
                          const QStringList& extraArgs);

 private:
  QMimeDatabase mimes_;
};

// True when the file name ends in ".desktop" (any letter case).
bool isDesktopEntryName(const std::string& path);

// The MIME type of the file at `path` from its name and the first bytes of its
// content, read without waiting on what the path names. Folders, FIFOs, devices
// and sockets are the "inode/…" types, whatever their names.
QMimeType fileMimeType(const QMimeDatabase& mimes, const std::string& path);

}  // namespace host::platform
