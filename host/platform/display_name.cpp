/*
 * Narrows a view to the last path component before it looks for a dot, so dots in folder names
 * never count.
 */
#include "host/platform/display_name.h"

namespace host::platform {

std::string fileNameDisplayName(std::string_view path) {
  if (const size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const size_t dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace host::platform
