#include "host/platform/linux/desktop_exec.h"

#include <algorithm>

#include "host/platform/linux/key_file.h"

namespace host::platform::linux_desktop {
namespace {

constexpr std::string_view kReservedOutsideQuotes = "\t\n'\\><~|&;$*?#()`";

// One argument and, for each of its characters, whether it stood inside double quotes.
struct Piece {
  std::string text;
  std::vector<bool> quoted;
  void add(char c, bool inQuotes) {
    text += c;
    quoted.push_back(inQuotes);
  }
};

std::optional<std::vector<Piece>> splitPieces(std::string_view exec) {
  std::vector<Piece> args;
  Piece current;
  bool inArg = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ') {
      if (inArg) args.push_back(std::move(current));
      current = Piece();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"') {
      bool closed = false;
      for (++i; i < exec.size(); ++i) {
        const char q = exec[i];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q == '\\' && i + 1 < exec.size()) {
          const char n = exec[i + 1];
          if (n == '"' || n == '`' || n == '$' || n == '\\') {
            current.add(n, true);
            ++i;
            continue;
          }
        }
        current.add(q, true);
      }
      if (!closed) return std::nullopt;
      continue;
    }
    if (kReservedOutsideQuotes.find(c) != std::string_view::npos) return std::nullopt;
    current.add(c, false);
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

void tell(std::string* why, const char* text) {
  if (why) *why = text;
}

}  // namespace

std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
  const auto pieces = splitPieces(exec);
  if (!pieces) return std::nullopt;
  std::vector<std::string> args;
  for (const Piece& p : *pieces) args.push_back(p.text);
  return args;
}

std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecContext& context, std::string* why) {
  const auto split = splitPieces(unescapeValue(exec));
  if (!split) {
    tell(why, "the Exec line is not valid");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const Piece& piece : *split) {
    const std::string& arg = piece.text;
    // Codes that stand for whole argument lists only work as the whole argument.
    if (arg == "%F" || arg == "%U") {
      out.insert(out.end(), context.files.begin(), context.files.end());
      continue;
    }
    if (arg == "%i") {
      if (!context.icon.empty()) {
        out.emplace_back("--icon");
        out.push_back(context.icon);
      }
      continue;
    }
    std::string expanded;
    bool hadCode = false;
    const bool quotedText =
        arg.size() > 2 && std::find(piece.quoted.begin(), piece.quoted.end(), true) != piece.quoted.end();
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] != '%' || i + 1 == arg.size()) {
        expanded += arg[i];
        continue;
      }
      const char code = arg[++i];
      if (code == '%') {
        expanded += '%';
        continue;
      }
      // Quoted text with a file name in it is most often a shell's script (sh -c
      // "viewer %f", sh -c "viewer "%f): the name would be read as code there. Such an
      // entry is not started; a quoted code that is the whole argument ("%f") stays one
      // argument of its own.
      if (quotedText && (code == 'f' || code == 'u' || code == 'c' || code == 'k')) {
        tell(why, "a field code stands inside a quoted argument");
        return std::nullopt;
      }
      hadCode = true;
      switch (code) {
        case 'f':
        case 'u':
          if (!context.files.empty()) expanded += context.files.front();
          break;
        case 'c': expanded += context.name; break;
        case 'k': expanded += context.entryPath; break;
        default: break;  // %F/%U/%i inside a longer argument, deprecated and unknown codes
      }
    }
    if (hadCode && expanded.empty()) continue;
    out.push_back(std::move(expanded));
  }
  if (out.empty() || out.front().empty()) {
    tell(why, "no program to start");
    return std::nullopt;
  }
  return out;
}

}  // namespace host::platform::linux_desktop
