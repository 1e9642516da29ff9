#pragma once
// The app's debug log: one line per event, "<local ISO-8601 time> <message>".
// Messages start with a bracketed area tag ("[boot]", "[db]", "[sync]" ...).
// Safe to call from any thread and from every engine of the process.

#include <QString>

namespace app {

void dlog(const QString& message);

}  // namespace app
