#pragma once
// The app's debug log: one line per event, "<local ISO-8601 time> <message>\n", in
// "vorlenta_debug.log" of the data root, with one predecessor "vorlenta_debug.log.1".
//
// Messages start with a bracketed area tag ("[boot]", "[db]", "[prefs]" ...); "✓"
// marks a success and "→" a fallback. Messages may span lines; nothing is escaped.
//
// dlog is synchronous, never throws and is safe from any thread and every engine:
// one mutex-guarded writer for the whole process appends each line with one write,
// and rotates the file when it has grown past 2 MiB. Without a data root nothing
// is written; a file that cannot be written is reported once on stderr.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace app {

void dlog(const QString& message);
void dlog(const char* utf8Message);
void dlog(const std::string& utf8Message);
void dlog(const QByteArray& utf8Message);

inline constexpr const char* kDebugLogFileName = "vorlenta_debug.log";
// A log longer than this is rotated before the next line is appended.
inline constexpr int64_t kDebugLogRotateBytes = 2097152;

// The log file in the current data root, or none without a root. Not created.
std::optional<QString> debugLogPath();

// "2025-03-01T08:05:09.123 msg\n"; the microsecond digits follow the milliseconds
// only when they are not zero. Local time of the process's zone.
QByteArray formatDebugLogLine(int64_t microsSinceEpoch, const QString& message);

}  // namespace app
