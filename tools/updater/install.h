#pragma once
// The update mode: the package's sha256 is re-checked, it is unpacked into a staging
// folder beside the installation and its format and host checked there, the hosts of the installation are stopped, the folders
// are swapped by rename, and the new host is started; the old folder is kept until the
// new host has run for a while, otherwise it is put back and the old host restarted.
// A run that finds an interrupted swap puts the installation back together first.

#include <QString>

#include "tools/updater/host_process.h"
#include "tools/updater/options.h"
#include "tools/updater/report.h"

namespace updater {

// Exit codes of the modes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBusy = 2;

// Waits, from the environment's test hooks when set (see install.cpp), else the
// defaults: 60 s for the host to end by itself, 5 s of a started host, and the limits
// of a forced end (StopTiming). Whatever the environment says, the host has at least
// kMinHostExitWaitMs to end by itself, the start check of a new host lasts at least
// kMinVerifyMs, and a forced end keeps its grace (StopTiming::kGraceMs) and lets a quit
// stall for at least kMinStopStallMs.
inline constexpr int kMinHostExitWaitMs = 3000;
inline constexpr int kMinVerifyMs = 1000;
inline constexpr int kMinStopStallMs = 500;
struct Timing {
  int hostExitWaitMs = 60000;
  int verifyMs = 5000;
  StopTiming stop;
};
Timing timingFromEnvironment();

// Test hook: ends this process with SIGKILL when the environment variable
// VRLNT_UPDATER_TEST_KILL_AT names `step` while the API address is on this computer
// (a test run). Only tests set it.
void killPoint(const char* step);

// The installation folder: --install-to, then InstallDir of install.ini in
// $XDG_CONFIG_HOME/vorlenta (then /etc/xdg/vorlenta), then the folder of the running
// program unless it is a temporary folder, then ~/.local/opt/vorlenta.
QString resolveInstallDir(const Options& o);

// Why `dir` must not be used as an installation folder, or empty: "/", the home
// folder, the data root or a folder around or inside it, or a folder that holds files
// but no host program.
QString installDirProblem(const QString& dir);

// Puts an interrupted swap back together: with `dir` missing, the newest rollback copy
// the record "<dir>.rollback.json" names (without one, the newest "<dir>.old-<s>")
// becomes `dir` again; then left-over "<dir>.staging-<s>" and "<dir>.failed-<s>" folders
// are removed. Rollback copies are kept: only the updater's own, named in the record,
// are ever removed, once a new host has passed its start check (launchAndVerify) or
// with the installation (removeInstallRollbacks).
void recoverInstall(const QString& dir);

// Removes the rollback copies of `dir` the record names, and the record.
void removeInstallRollbacks(const QString& dir);

struct InstallResult {
  QString error;   // empty on success
  QString oldDir;  // the previous installation, kept for a rollback; empty when none
};

// Checks the package against `expectedSha256` (case-insensitive), unpacks it into
// staging, checks the package format and the host there, stops the hosts of `dir`
// and swaps the folders.
InstallResult installFromZip(const QString& zipPath, const QString& dir, const QString& expectedSha256);

// Starts the host of `dir` and checks that it still runs after `verifyMs`. Then the old
// folder (and every other rollback copy of `dir` the record names) is removed; otherwise
// the old folder is put back and its host started again.
// True when the new host runs.
bool launchAndVerify(const QString& dir, const QString& oldDir, const Options& o, Reporter& reporter);

// The package format of an unpacked package in `folder`: its "version.txt" holds the
// marker "pkg_format=1" anywhere in its text. Empty when it does, else the error.
QString checkPkgFormat(const QString& folder);

// "sha256 不匹配（期望 <12>… 实际 <12>…）", or empty when the texts match ignoring case.
QString sha256Mismatch(const QString& expected, const QString& actual);

int runUpdate(const Options& o, Reporter& reporter);

QString websiteUrl();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString configHome();

}  // namespace updater
