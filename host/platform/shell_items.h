#pragma once
// What the desktop shows for files and folders: their icons, display names and
// whether they are hidden. Each list answer has one entry per path, in order.
// Besides paths, the icons know the system places of common/channels/file_icons.h.

#include <memory>
#include <string>
#include <vector>

namespace host::platform {

class ShellItems {
 public:
  virtual ~ShellItems() = default;
  // Base64 PNG text of a 128 × 128 icon per path; empty when there is none (an empty
  // or missing path, an unknown system place).
  virtual std::vector<std::string> icons(const std::vector<std::string>& paths) = 0;
  // The name shown for each path (valid UTF-8); empty for an empty or missing path.
  virtual std::vector<std::string> displayNames(const std::vector<std::string>& paths) = 0;
  // Whether each path is hidden; false for an empty or missing path.
  virtual std::vector<bool> hidden(const std::vector<std::string>& paths) = 0;
};

std::unique_ptr<ShellItems> createShellItems();

}  // namespace host::platform
