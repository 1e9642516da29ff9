#include "host/command_line.h"

namespace host {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

bool IsAutostartLaunch(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--autostart" || a == "/autostart") return true;
  return false;
}

}  // namespace host
