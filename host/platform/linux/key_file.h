#pragma once
// The freedesktop key-file format shared by desktop entries, mimeapps.list and
// mimeinfo.cache: "[Group]" headers, "Key=Value" and "Key[locale]=Value" lines,
// "#" comments. Space around "=" is ignored. Of a key repeated within a group the
// first line counts.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::platform::linux_desktop {

class KeyFile {
 public:
  static KeyFile parse(std::string_view content);

  bool hasGroup(std::string_view group) const;
  // The value as it stands in the file (escapes not undone); `key` may carry a
  // locale in brackets ("Name[zh_CN]").
  std::optional<std::string> raw(std::string_view group, std::string_view key) const;
  // A string value with its escapes undone (\s \n \t \r \\); empty when missing.
  std::string string(std::string_view group, std::string_view key) const;
  // A localised string for `locale` (such as "zh_CN", "sr_RS@latin"), tried in the
  // order lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the
  // unlocalised key; empty when none is set.
  std::string localeString(std::string_view group, std::string_view key, std::string_view locale) const;
  // A boolean value as the desktops read it (booleanValue); false when missing.
  bool boolean(std::string_view group, std::string_view key) const;
  // A list value split at unescaped ";" (a trailing ";" adds no empty element).
  std::vector<std::string> list(std::string_view group, std::string_view key) const;

 private:
  // group → key (with locale) → raw value
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> groups_;
};

// "true" and "1" are true; "false", "0" and any other text (the desktops read a value
// they cannot parse as false) are false. Letter case counts.
bool booleanValue(std::string_view value);

// Undoes the escapes of a string value: \s, \n, \t, \r and \\; any other backslash
// stays as it is.
std::string unescapeValue(std::string_view raw);

}  // namespace host::platform::linux_desktop
