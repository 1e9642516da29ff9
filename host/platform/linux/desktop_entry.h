#pragma once
// Desktop entry texts (freedesktop desktop-entry format) for the autostart
// entry: quoting of one Exec argument and the entry as a whole.

#include <string>
#include <string_view>

namespace host::platform::linux_desktop {

// One argument of an Exec value, as it stands in the file: in double quotes with
// `"`, `` ` ``, `$` and `\` escaped by a backslash, `%` doubled (no field code), then
// the string-value escapes of the file format applied on top (`\` → `\\`, newline →
// `\n`, tab → `\t`, carriage return → `\r`). A literal backslash thus becomes four.
std::string quoteExecArgument(std::string_view arg);

// The whole autostart entry for the executable `exePath` (UTF-8): an application
// named "栖木工作台" started as `"<exePath>" --autostart`.
std::string autostartEntry(std::string_view exePath);

// True when the entry's [Desktop Entry] group sets Hidden true ("true" or "1": the
// desktop treats the entry as deleted).
bool entryIsHidden(std::string_view content);

// True when the entry is switched off for log-on: Hidden true, or GNOME's own switch
// X-GNOME-Autostart-enabled present and not true (read as KeyFile::boolean reads it).
bool autostartEntryIsOff(std::string_view content);

}  // namespace host::platform::linux_desktop
