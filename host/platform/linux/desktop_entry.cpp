/*
 * Writes the autostart entry and reads back whether an entry is switched off. The executable path
 * passes through two layers of escaping on its way into the text, while both checks parse the
 * content afresh through KeyFile.
 */
#include "host/platform/linux/desktop_entry.h"

#include "common/channels/launch_args.h"
#include "host/platform/linux/key_file.h"

namespace host::platform::linux_desktop {

// Two passes, in the reverse of the order a reader undoes them: a `$` first becomes `\$`, then
// `\\$` in the file.
std::string quoteExecArgument(std::string_view arg) {
  // Quoting rule of Exec arguments.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The general escapes of string values come on top (they are undone first).
  std::string out;
  out.reserve(quoted.size() + 8);
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostartEntry(std::string_view exePath) {
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=栖木工作台\n"
      "Exec=";
  entry += quoteExecArgument(exePath);
  entry += ' ';
  entry += vorlenta::channels::launch_args::kAutostartFlag;
  entry +=
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

bool entryIsHidden(std::string_view content) {
  return KeyFile::parse(content).boolean("Desktop Entry", "Hidden");
}

bool autostartEntryIsOff(std::string_view content) {
  const KeyFile file = KeyFile::parse(content);
  if (file.boolean("Desktop Entry", "Hidden")) return true;
  // raw() tells a missing key from a false one: without the key the entry stays on, while a
  // present value has to read as true.
  const std::optional<std::string> gnome = file.raw("Desktop Entry", "X-GNOME-Autostart-enabled");
  return gnome && !booleanValue(*gnome);
}

}  // namespace host::platform::linux_desktop
