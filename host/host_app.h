#pragma once
// The host program's entry: builds the project, creates the main window and runs
// the event loop. Returns the process exit code.
namespace host {
int runHost(int argc, char** argv);
}
