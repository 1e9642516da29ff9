/*
 * Copies the process arguments into strings and looks among them for an autostart flag.
 */
#include "host/command_line.h"

#include <algorithm>

#include "common/channels/launch_args.h"

namespace host {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  std::vector<std::string> out;
  // Starting at 1 skips the program path; a null pointer becomes an empty text.
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

bool IsAutostartLaunch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return vorlenta::channels::launch_args::isAutostartFlag(a); });
}

}  // namespace host
