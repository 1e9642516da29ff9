#pragma once
#include <string>
#include <vector>

namespace host {

// The process arguments without the program path, as UTF-8 texts.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// True when one argument is exactly "--autostart" or "/autostart" (case-sensitive).
bool IsAutostartLaunch(const std::vector<std::string>& args);

}  // namespace host
