#pragma once
// Routing of uncaught errors to the console and into the debug log.
//
// Two hook chains, each hook installed in front of the one before it:
//  - the toolkit's error hook: Qt's message handler. Warnings, critical and fatal
//    messages are toolkit errors; debug and info messages pass through untouched.
//  - the platform error hook: errors that reach the top without a handler. An
//    exception that escapes an event handler ends in std::terminate; the
//    terminate handler hands it to this chain before the process ends.
//
// Start-up installs the console hooks first and the log hooks on top, so every
// uncaught error is both printed and logged. Both installers act once per process.

#include <QString>
#include <exception>
#include <functional>

#include "common/futures.h"

namespace app {

// Answers true when the error was handled.
using PlatformErrorHook = std::function<bool(const QString& error, const QString& stack)>;

// Replaces the current platform error hook and returns the previous one.
PlatformErrorHook setPlatformErrorHook(PlatformErrorHook hook);
// Runs the current platform error hook; false (not handled) when there is none.
bool reportPlatformError(const QString& error, const QString& stack);

// Console hooks: toolkit errors print "===== QT ERROR =====", a line break and
// the details; platform errors print "===== PLATFORM ERROR =====\n", the error, a
// line break and the stack, and count as handled. Also installs the terminate
// handler that feeds the platform chain.
void installConsoleErrorHandlers();

// Log hooks in front of the console hooks:
//   "[ERROR] <kind>: <message>\n<where>" for toolkit errors, then the previous hook;
//   "[ERROR] PlatformDispatcher.onError: <error>\n<stack>" for platform errors, then
//   the previous hook's answer (false without one).
void installErrorLogHandlers();

// The top-level error trap of the main engine's own steps: runs `fn`; an exception
// escaping it is logged "[ERROR] root zone error: <error>\n<stack>" and swallowed.
void runInRootZone(const std::function<void()>& fn);
// The trap's log line for an error that reached it by another way (an exception that
// escaped an event handler of the main engine once its screens run).
void logRootZoneError(const QString& error, const QString& stack);

// what() of a stored exception (a failed future's error); "unknown error" for one
// that is not a std::exception.
using vorlenta::futures::errorText;

// "<type>: <what()>" of the exception in flight (for catch blocks).
QString describeCurrentException();
// The calling thread's stack, one frame per line (best effort).
QString captureStackTrace(int skipFrames = 0);

}  // namespace app
