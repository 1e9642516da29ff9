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

// How long stopHosts waits. A host that has been sent SIGTERM has kGraceMs to end; one
// whose quit is under way and still progressing (it has answered on its quit-request
// socket that it is quitting, and since then its count or its processor time has grown
// within `stallMs`) is given more, up to `capMs` after SIGTERM; then SIGKILL, and
// kGraceMs again for it to be gone.
struct StopTiming {
  static constexpr int kGraceMs = 6000;
  int stallMs = 10000;
  int capMs = 120000;
};

// SIGTERM to each host of `installDir`, then waits as StopTiming says, then SIGKILL to
// those left. The installation's hosts are listed again at each look: one started
// meanwhile gets SIGTERM and the rest of the wait, or SIGKILL when it comes after the
// wait. A host counts as ended once its whole process is gone (no such pid, a newer
// process under that pid, or every thread of it ended), not when its program file no
// longer shows for it nor when only its leader thread has ended: the process holds its
// files and sockets until its last thread ends. True when none runs at the end.
bool stopHosts(const QString& installDir, const StopTiming& timing = {});

// Starts `program` with no arguments, `workDir` as its working folder, in a new session
// with /dev/null as standard input, output and error. The pid, or -1 with `error`.
pid_t startDetached(const QString& program, const QString& workDir, QString* error);

// Polls the started child `pid` for `ms`; true when it still runs at the end. A child
// that ended is reaped.
bool childRunsFor(pid_t pid, int ms);

}  // namespace updater
