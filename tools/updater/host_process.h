#pragma once
// The host processes of one installation: found in /proc (same user, executable inside
// the installation folder), stopped with SIGTERM and then SIGKILL, and started detached
// in a session of their own with the null device for standard input and output.

#include <sys/types.h>

#include <QList>
#include <QString>

namespace updater {

// Pids of processes of the current user whose executable is `<installDir>/<host>`
// (also when that file has been deleted or replaced since they started).
QList<pid_t> hostProcesses(const QString& installDir);

// Waits up to `waitMs` for the hosts of `installDir` to end by themselves; true when
// none runs.
bool waitForHostExit(const QString& installDir, int waitMs);

// SIGTERM to each host of `installDir`, up to 30 checks 200 ms apart, then SIGKILL to
// those left and as many checks again. True when none runs at the end.
bool stopHosts(const QString& installDir);

// Starts `program` with no arguments, `workDir` as its working folder, in a new session
// with /dev/null as standard input, output and error. The pid, or -1 with `error`.
pid_t startDetached(const QString& program, const QString& workDir, QString* error);

// Polls the started child `pid` for `ms`; true when it still runs at the end. A child
// that ended is reaped.
bool childRunsFor(pid_t pid, int ms);

}  // namespace updater
