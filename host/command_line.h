#pragma once
#include <string>
#include <vector>

namespace host {

// The process arguments without the program path, as UTF-8 texts.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// True when one argument is an autostart flag ("--autostart" or "/autostart", exact
// letter case; common/channels/launch_args.h).
bool IsAutostartLaunch(const std::vector<std::string>& args);

}  // namespace host
