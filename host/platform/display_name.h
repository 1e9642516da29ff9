#pragma once
// Names of programs and files when nothing better is known.

#include <string>
#include <string_view>

namespace host::platform {

// The file name of `path` (the part after its last "/" or "\", the whole path when
// it has neither) without its last extension: "a.b.exe" → "a.b", "notes" → "notes",
// ".bashrc" → "".
std::string fileNameDisplayName(std::string_view path);

}  // namespace host::platform
