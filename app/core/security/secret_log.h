#pragma once
// Log lines of the key, secret and database-file code. Every line goes to the
// app's debug log; a test may watch the lines as well, to check that no secret
// ever reaches the log.

#include <QString>
#include <functional>

namespace app::seclog {

void write(const QString& line);

// While set, every line written above is also passed to `observer` (any thread).
// Pass an empty function to stop watching.
void setObserver(std::function<void(const QString&)> observer);

}  // namespace app::seclog
