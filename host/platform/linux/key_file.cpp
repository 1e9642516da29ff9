/*
 * Parses key-file text into a map of groups, each a map of raw values, and answers typed lookups
 * from it. Parsing drops lines it can't use instead of failing, and leaves escapes alone. The
 * string, locale and list readers undo them on each lookup, after raw() has found the text. That
 * order matters for lists, where an escaped ";" must still be told apart from a separator.
 */
#include "host/platform/linux/key_file.h"

namespace host::platform::linux_desktop {
namespace {

// "\r" goes only from the end, so files with CRLF line ends parse like those with LF. The result
// points into the caller's text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

KeyFile KeyFile::parse(std::string_view content) {
  KeyFile file;
  std::map<std::string, std::string, std::less<>>* group = nullptr;
  while (!content.empty()) {
    const size_t eol = content.find('\n');
    const std::string_view line = trim(content.substr(0, eol));
    // The last line may have no "\n". npos + 1 would wrap to 0 and remove nothing, so the loop
    // would never end.
    content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        group = nullptr;  // a broken header: its lines belong to no group
        continue;
      }
      // A lone "[" has failed the check above, so the size is at least 2 here. A repeated header
      // reopens its group and adds to it.
      group = &file.groups_[std::string(line.substr(1, line.size() - 2))];
      continue;
    }
    if (!group) continue;
    // Only the first "=" splits: "Exec=env A=b" gives the key "Exec" and the value "env A=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    // try_emplace leaves an existing key alone, which makes the first line win.
    group->try_emplace(std::string(key), std::string(trim(line.substr(eq + 1))));
  }
  return file;
}

bool KeyFile::hasGroup(std::string_view group) const { return groups_.find(group) != groups_.end(); }

std::optional<std::string> KeyFile::raw(std::string_view group, std::string_view key) const {
  const auto g = groups_.find(group);
  if (g == groups_.end()) return std::nullopt;
  const auto k = g->second.find(key);
  if (k == g->second.end()) return std::nullopt;
  return k->second;
}

std::string KeyFile::string(std::string_view group, std::string_view key) const {
  const auto value = raw(group, key);
  return value ? unescapeValue(*value) : std::string();
}

// For "Name" and "sr_RS.UTF-8@latin" the keys tried are Name[sr_RS@latin], Name[sr_RS],
// Name[sr@latin], Name[sr] and Name. The modifier is cut off first because it stands after the
// encoding.
std::string KeyFile::localeString(std::string_view group, std::string_view key, std::string_view locale) const {
  // lang_COUNTRY.ENCODING@MODIFIER; the encoding plays no part in matching.
  std::string_view modifier;
  if (const size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale, country;
  if (const size_t us = locale.find('_'); us != std::string_view::npos) {
    lang = locale.substr(0, us);
    country = locale.substr(us + 1);
  }
  std::vector<std::string> candidates;
  const std::string base(key);
  const std::string l(lang), c(country), m(modifier);
  if (!c.empty() && !m.empty()) candidates.push_back(base + "[" + l + "_" + c + "@" + m + "]");
  if (!c.empty()) candidates.push_back(base + "[" + l + "_" + c + "]");
  if (!m.empty()) candidates.push_back(base + "[" + l + "@" + m + "]");
  if (!l.empty()) candidates.push_back(base + "[" + l + "]");
  candidates.push_back(base);
  for (const std::string& k : candidates) {
    // A key that is present but empty is passed over for the next candidate.
    if (const auto value = raw(group, k); value && !value->empty()) return unescapeValue(*value);
  }
  return {};
}

bool KeyFile::boolean(std::string_view group, std::string_view key) const {
  const auto value = raw(group, key);
  return value && booleanValue(*value);
}

bool booleanValue(std::string_view value) { return value == "true" || value == "1"; }

std::vector<std::string> KeyFile::list(std::string_view group, std::string_view key) const {
  std::vector<std::string> out;
  const auto value = raw(group, key);
  if (!value) return out;
  std::string current;
  for (size_t i = 0; i < value->size(); ++i) {
    const char c = (*value)[i];
    if (c == '\\' && i + 1 < value->size()) {
      // "\;" is a ";" inside an element; other escapes are undone below.
      if ((*value)[i + 1] == ';') current += ';';
      else current.append(*value, i, 2);
      ++i;
    } else if (c == ';') {
      out.push_back(unescapeValue(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // "a;;b;" gives "a", "" and "b": an empty element survives between separators, but not at the
  // end.
  if (!current.empty()) out.push_back(unescapeValue(current));
  return out;
}

std::string unescapeValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the text is copied as it is, so raw[i + 1] below stays in range.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (raw[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // This continues the for loop and skips the extra ++i, so the character after the backslash
      // is handled next in its own right.
      default: out += raw[i]; continue;  // not an escape: the backslash stays
    }
    ++i;
  }
  return out;
}

}  // namespace host::platform::linux_desktop
