#pragma once
// Starting programs, launchers and documents the way the desktop does, and naming
// programs for display. Programs are started with argument lists, never through a
// shell, and nothing waits for them.

#include <memory>
#include <string>
#include <vector>

namespace host::platform {

// A program offered to open a file with.
struct AppChoice {
  std::string id;    // the program's desktop ID
  std::string name;  // its display name
};

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Opens `path`: a launcher starts its program, an executable program starts, a
  // program name without "/" is looked up in PATH, a folder opens in the file
  // manager and a document in its default program. `args` (one text, split into
  // arguments by quotes and blanks) go to a started program. True when something
  // was started; an empty or missing path starts nothing.
  virtual bool open(const std::string& path, const std::string& args) = 0;
  // The programs that can open the file at `path`, the default one first.
  virtual std::vector<AppChoice> appsFor(const std::string& path) = 0;
  // Opens the file at `path` with the program of desktop ID `appId`.
  virtual bool openWith(const std::string& appId, const std::string& path) = 0;
  // Starts the user's web browser; false when there is none.
  virtual bool launchDefaultBrowser() = 0;
  // The name a program is shown under: a launcher's name, else the file-name rule
  // (display_name.h).
  virtual std::string programDisplayName(const std::string& path) = 0;
};

std::unique_ptr<ProgramLauncher> createProgramLauncher();

}  // namespace host::platform
