#pragma once
// A sandbox for runs of the updater program: a home, configuration, runtime folder,
// data root and installation folder of the test's own; packages made with libzip; file
// manifests (path → hash and exec bit) to compare folders.
#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace updtest {

struct Entry {
  std::string name;
  QByteArray data;
  bool dir = false;
  bool symlink = false;
  int mode = 0644;
};

// Writes a zip archive of `entries` (Unix mode bits, folders, links as given).
void writeZip(const QString& path, const std::vector<Entry>& entries);
// A well-formed archive with "version.txt" and an entry "big.bin" that declares 10 GB
// (zip64 sizes) but holds a few bytes.
QByteArray zipDeclaring10GB();

// The files of a package of `version` (host mode "run" or "exit").
std::vector<Entry> packageEntries(const QString& version, const QString& hostMode = QStringLiteral("run"));
// The same files written as an installed folder.
void installTree(const QString& dir, const QString& version, const QString& hostMode = QStringLiteral("run"));

using Manifest = std::map<QString, QString>;  // relative path → "sha256 mode" ("link" for links)
Manifest manifestOf(const QString& dir);
Manifest expectedManifest(const QString& version, const QString& hostMode = QStringLiteral("run"));

QString sha256Hex(const QByteArray& data);
QString fileSha256(const QString& path);

bool processAlive(pid_t pid);  // exists and is not a zombie

struct RunResult {
  int exitCode = -1;
  bool crashed = false;  // ended by a signal
  QString out, err;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();

  QString root() const { return tmp_.path(); }
  QString home, configHome, dataHome, runtimeDir, dataRoot, installDir, hostLog, outside;
  // A copy of the updater inside the sandbox: an updater that falls back to its own
  // folder as the install folder (no "install.ini") must find the sandbox there, never
  // the build's program folder (which it would stop and delete).
  QString updaterExe;

  QProcessEnvironment environment() const;
  // Runs the updater with `args` and waits (serving the test's event loop meanwhile).
  RunResult run(const QStringList& args, const QProcessEnvironment& extra = {}, int timeoutMs = 90000);

  // Writes a package file and answers its path; the sha256 into `sha`.
  QString makePackage(const QString& path, const std::vector<Entry>& entries, QString* sha);

  // Starts the installed host (as a child of the test) and answers its pid. A fake host
  // that serves a quit socket serves it in `runtimeDir` (the sandbox's by default).
  pid_t startInstalledHost(const QString& runtimeDir = {});
  // The lines of the host log.
  QStringList hostLogLines() const;
  // Pids of hosts from the host log that still run with `version`.
  QList<pid_t> runningHosts(const QString& version) const;
  QList<pid_t> runningHosts() const;
  // runningHosts(version) once `count` of them have written their line (up to 5 s), for
  // hosts that the updater started just before it ended.
  // Kills every host of the log and waits until none runs.
  void killHosts();
  QList<pid_t> settledHosts(const QString& version, int count = 1) const;

  // Some files in the data root to prove that it stays untouched.
  void fillDataRoot();

 private:
  QTemporaryDir tmp_;
};

// One more host of the installation, started once the host log holds `line` (looked
// for on the test's event loop, which Sandbox::run serves while the updater runs). It
// serves its quit socket in a folder of its own, so the first host keeps the sandbox's.
class LateHost {
 public:
  LateHost(Sandbox& box, QString line);
  ~LateHost();
  pid_t pid() const { return pid_; }

 private:
  struct Poll;
  std::unique_ptr<Poll> poll_;
  pid_t pid_ = 0;
};

// Files and folders in the installation folder's parent other than the folder itself
// (left-over staging or old folders).
QStringList siblingsOf(const QString& installDir);

}  // namespace updtest
