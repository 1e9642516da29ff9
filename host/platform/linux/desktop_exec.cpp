#include "host/platform/linux/desktop_exec.h"

#include "host/platform/linux/key_file.h"

namespace host::platform::linux_desktop {
namespace {

constexpr std::string_view kReservedOutsideQuotes = "\t\n'\\><~|&;$*?#()`";

}  // namespace

std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ') {
      if (inArg) args.push_back(std::move(current));
      current.clear();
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
            current += n;
            ++i;
            continue;
          }
        }
        current += q;
      }
      if (!closed) return std::nullopt;
      continue;
    }
    if (kReservedOutsideQuotes.find(c) != std::string_view::npos) return std::nullopt;
    current += c;
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecContext& context) {
  const auto split = splitExec(unescapeValue(exec));
  if (!split) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& arg : *split) {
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
  if (out.empty() || out.front().empty()) return std::nullopt;
  return out;
}

}  // namespace host::platform::linux_desktop
