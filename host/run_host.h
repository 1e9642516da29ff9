#pragma once
// The host program's run: sets up the process (X11 platform), creates
// the HostApplication, loads the app library, creates the main window and runs the
// event loop. Returns the process exit code. main() only calls it.
namespace host {
int runHost(int argc, char** argv);
}
