#pragma once
// Start-up figures for benchmarks and tests: with VRLNT_STARTUP_PROBE set, the program
// prints "[startup] first frame painted <ms>" to standard output once the main window's
// first frame is on the display (<ms>: since the process started, in the system's
// 10 ms steps); with the value "exit" it then ends at once with exit code 0, so that
// a whole-process timer measures the start alone. Unset: nothing happens.

namespace host {

void startupProbeFirstFramePainted();

}  // namespace host
