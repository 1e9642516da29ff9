#pragma once
// A trace of the stack when the process dies of a fatal signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE), so that a crash tells where it happened:
//
//   *** fatal signal 11 (SIGSEGV) in <context>
//   *** process <pid> at <YYYY-MM-DD hh:mm:ss> UTC
//   *** fault at address 0x...                      (a fault only)
//   *** interrupted at (program counter, then the return address on top of the stack):
//   <the two addresses, named as frames are>        (a fault only)
//   <one frame per line: binary(function+offset) [address]>
//   *** end of backtrace
//
// written to stderr and appended to a log file when one is named. Then the signal takes
// the action it had before (the default one: the process ends by it, a core as usual),
// so whoever waits for the process still sees the signal.
//
// The first line goes out before the stack is walked. A walk that faults (the program
// counter at 0 after a call through a null function pointer, a smashed stack) ends with
// the frames found up to then and the line "*** the stack walk faulted here: later
// frames are unknown" before the last line.
//
// The handler only makes async-signal-safe calls: the frames come from glibc's
// backtrace(), loaded at installation so that the first trace does not allocate; the
// context and the log's path sit in fixed buffers.

namespace vorlenta::crash {

// Installs the handler (once per process; later calls only change the log file).
// `logPath`: a file the trace is appended to as well (a regular file only), or none.
// Runs on the main thread: the handler has a stack of its own there, so that a stack
// overflow is traced too.
void installFatalSignalTrace(const char* logPath = nullptr);

// What the process is doing, named in the trace (a test's name); cut at 511 bytes.
// Null or "" clears it.
void setCrashContext(const char* text);

}  // namespace vorlenta::crash
