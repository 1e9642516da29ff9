#pragma once
// Starting a program on its own, with an argument list: no shell reads the
// arguments, and nothing waits for the program. A name without "/" is looked up in
// PATH.

#include <QString>
#include <QStringList>
#include <string>

namespace host::platform::linux_desktop {

// True when the program was started.
bool startProgram(const QString& program, const QStringList& args, const QString& workingDirectory = {});

// Paths arrive as UTF-8 text. A path holding a NUL byte names no file (the system
// would read it only up to the NUL).
bool isUsablePath(const std::string& path);
// A path as Qt text.
QString qpath(const std::string& path);
// Text for the app: invalid UTF-8 sequences replaced, so the answer is valid UTF-8.
std::string validUtf8(const std::string& text);

}  // namespace host::platform::linux_desktop
