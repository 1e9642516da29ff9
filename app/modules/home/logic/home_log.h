#pragma once
// Home diagnostics: single lines on the process console (not the debug log), each
// beginning with its area tag ("[HomeCanvas]", "[HomeSeed]", "[HomeEntries]", ...).

#include <QString>

#include <exception>

namespace app::home {

void homeConsoleLog(const QString& line);
// The operation's text, the error and a line break with what stands in for the stack.
void homeConsoleLogError(const QString& prefix, const std::exception_ptr& error);

}  // namespace app::home
