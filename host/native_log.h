#pragma once
// The host's diagnostic log: one line per event appended to "native_debug.log" in
// the host's data folder, as "HH:MM:SS.mmm [thread id] message". Any thread may
// call it; it never fails toward the caller.

#include <QString>

namespace host {

void NativeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Path of the log file, or empty when there is no data folder.
QString nativeLogPath();

// Limits of one entry (bytes).
inline constexpr int kNativeLogMessageMax = 1023;
inline constexpr int kNativeLogLineMax = 1199;

// Formats one line (without writing it); exposed for tests.
std::string formatNativeLogLine(int hour, int minute, int second, int millis, unsigned long threadId,
                                const char* message);

}  // namespace host
