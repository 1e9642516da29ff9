/*
 * Thin wrappers over Qt that start a detached program and carry path text between std::string and
 * QString.
 */
#include "host/platform/linux/process_start.h"

#include <QProcess>

namespace host::platform::linux_desktop {

bool startProgram(const QString& program, const QStringList& args, const QString& workingDirectory) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, args, workingDirectory);
}

bool isUsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

// The length is passed along, so a NUL inside the text is kept instead of ending it.
QString qpath(const std::string& path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

std::string validUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString(); }

}  // namespace host::platform::linux_desktop
