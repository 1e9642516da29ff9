#pragma once
// What the fixed tools run on this desktop. A tool target names a Windows program or
// folder ("SYS32:cmd.exe", "sysicon:calculator", "HOME/Downloads", "TRASH",
// "DEFAULT_BROWSER"); resolveToolAction turns it into a path or program of this
// system: the first installed program of the tool's list (looked up through
// `findProgram`), the user's XDG folder, or the trash folder. runToolAction starts it
// through the host's system actions and answers whether the host started it.

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app::shell {
class SystemAction;
}

namespace app::home {

struct ToolEnvironment {
  // The full path of an installed program, or empty when it is not installed.
  std::function<QString(const QString& program)> findProgram;
  // The user's XDG folders, read when a tool needs them.
  std::function<QString()> homePath;
  std::function<QString()> desktopPath;
  std::function<QString()> downloadsPath;
  std::function<QString()> documentsPath;
  std::function<QString()> picturesPath;
  std::function<QString()> trashFilesPath;
  // The system's environment (PATH lookup, QStandardPaths).
  static ToolEnvironment system();
};

// The programs that stand in for a tool target, in the order they are tried; empty for
// a target that is not a program.
QStringList toolProgramCandidates(const QString& target);

// The path (or program) behind a target; none when the target names a program of
// which nothing is installed. A target of no known form is returned unchanged.
std::optional<QString> resolveToolAction(const QString& target, const ToolEnvironment& env);

// The icon key of a tool for the file-icon service: "sysicon:*" targets unchanged,
// "sysicon:recyclebin" for the trash, "sysapp:default_browser" for the browser, else
// the resolved path (empty when nothing is installed).
QString toolIconKey(const QString& target, const ToolEnvironment& env);

// Runs a tool: the browser through the host's default-browser call, anything else
// through executeExec of its resolved path. Resolution runs off the GUI thread; the
// client is asked for with `system` once the path is known (null: nothing is started).
// True when the host reports success; false when nothing could be started.
QFuture<bool> runToolAction(const QString& target, std::function<shell::SystemAction*()> system,
                            ToolEnvironment env = ToolEnvironment::system());

}  // namespace app::home
