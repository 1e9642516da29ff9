#pragma once
// The file manager's services for one file or folder: show it selected in its
// folder, show its properties, move it to the trash, rename it, and new files from
// the user's templates.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Shows `path` selected in its folder; `done` gets whether anything was shown or
  // started (false: nothing was), later on the GUI thread.
  virtual void reveal(const std::string& path, std::function<void(bool shown)> done) = 0;
  // Asks the file manager for the properties of `path`; `done` gets whether it
  // shows them, later on the GUI thread.
  virtual void showProperties(const std::string& path, std::function<void(bool shown)> done) = 0;
  // Moves `path` to the user's trash; false when it could not be moved.
  virtual bool moveToTrash(const std::string& path) = 0;
  // Renames `from` to `to`; never replaces an existing `to`.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // The user's template files (full paths, by name); empty when there are none.
  virtual std::vector<std::string> templates() = 0;
  // Copies a template into `folder` under its own name, numbered when taken
  // ("name (2).ext"); never replaces a file. False when nothing was created.
  virtual bool createFromTemplate(const std::string& templatePath, const std::string& folder) = 0;
};

std::unique_ptr<FileManager> createFileManager();

}  // namespace host::platform
