/*
 * Builds the world the updater tests run in: package zips, installed trees, a temporary home and
 * the processes started from it. One list of package entries feeds both the files written to disk
 * and the manifest a test expects, so an installation can be compared with a version exactly. The
 * sandbox runs a copy of the updater with its own home, config, data and runtime folders. Hosts
 * are tracked through one shared log: a started host writes its version and pid there, and the
 * sandbox reads the pids back to count, await and kill hosts. The file helpers throw on failure,
 * so a broken fixture does not pass as empty data.
 */
#include "updater_test_env.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <stdexcept>

#include "tools/updater/host_process.h"

namespace updtest {

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data, int mode) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    throw std::runtime_error("cannot write " + path.toStdString());
  // The mode is set after the file is closed because the one given at creation is narrowed by the
  // umask; manifests compare exact modes.
  f.close();
  ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

void le16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xff));
  b.append(char(v >> 8));
}
// Lowest byte first, as zip wants it: 0x04034b50 becomes 50 4b 03 04, the "PK" mark at the start
// of a local header.
void le32(QByteArray& b, quint32 v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}
void le64(QByteArray& b, quint64 v) {
  for (int i = 0; i < 8; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

}  // namespace

void writeZip(const QString& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  // libzip does not copy these buffers and reads them only in zip_close, so they must live until
  // then.
  std::vector<QByteArray> keep;
  keep.reserve(entries.size());
  for (const Entry& e : entries) {
    zip_int64_t idx;
    if (e.dir) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      keep.push_back(e.data);
      zip_source_t* src =
          zip_source_buffer(za, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
      // ZIP_FL_OVERWRITE lets a repeated file name replace the earlier entry; without it the add
      // would fail.
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (idx < 0) throw std::runtime_error("zip add failed: " + e.name);
    // The Unix file type and mode go into the upper 16 bits of the external attributes: a regular
    // file with 0644 is 0100644, or 0x81A4, stored as 0x81A40000. For a symlink the entry's data
    // is the link's target.
    const mode_t type = e.dir ? S_IFDIR : e.symlink ? S_IFLNK : S_IFREG;
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | static_cast<mode_t>(e.mode)) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// Writes the archive byte by byte, since a library would record the true sizes. version.txt is a
// correct stored entry; big.bin carries 16 bytes of data but declares 10 GiB unpacked, so a reader
// can meet the huge size without a huge file.
QByteArray zipDeclaring10GB() {
  struct Item {
    QByteArray name, data;
    quint16 method;
    quint32 crc;
    quint64 usize;
    bool zip64;
  };
  const QByteArray version = "pkg_format=1\nversion=9.9.9\n";
  const std::vector<Item> items = {
      {"version.txt", version, 0,
       static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(version.constData()), version.size())),
       static_cast<quint64>(version.size()), false},
      {"big.bin", QByteArray(16, '\x01'), 8, 0x12345678u, 10ull * 1024 * 1024 * 1024, true},
  };
  QByteArray out, central;
  for (const Item& it : items) {
    const quint32 offset = static_cast<quint32>(out.size());
    QByteArray extra;
    // 10 GiB is 10737418240, more than 32 bits hold. The zip64 extra field (id 1, 16 bytes of
    // content) therefore carries the unpacked and then the packed size, and the ordinary fields
    // hold 0xffffffff to point there.
    if (it.zip64) {
      le16(extra, 1);
      le16(extra, 16);
      le64(extra, it.usize);
      le64(extra, static_cast<quint64>(it.data.size()));
    }
    const quint32 csize = it.zip64 ? 0xffffffffu : static_cast<quint32>(it.data.size());
    const quint32 usize = it.zip64 ? 0xffffffffu : static_cast<quint32>(it.usize);
    le32(out, 0x04034b50);
    le16(out, 45);
    le16(out, 0);
    le16(out, it.method);
    le16(out, 0);
    le16(out, 0x21);
    le32(out, it.crc);
    le32(out, csize);
    le32(out, usize);
    le16(out, static_cast<quint16>(it.name.size()));
    le16(out, static_cast<quint16>(extra.size()));
    out += it.name + extra + it.data;

    // The central record repeats the local header's values and adds the entry's offset.
    // version.txt starts at 0 and takes 30 + 11 + 27 bytes (header, name, data), so big.bin's
    // offset is 68.
    le32(central, 0x02014b50);
    // The high byte 3 names Unix as the creating system, which gives the mode in the external
    // attributes below its meaning.
    le16(central, (3 << 8) | 45);
    le16(central, 45);
    le16(central, 0);
    le16(central, it.method);
    le16(central, 0);
    le16(central, 0x21);
    le32(central, it.crc);
    le32(central, csize);
    le32(central, usize);
    le16(central, static_cast<quint16>(it.name.size()));
    le16(central, static_cast<quint16>(extra.size()));
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, static_cast<quint32>(S_IFREG | 0644) << 16);
    le32(central, offset);
    central += it.name + extra;
  }
  // Taken before the directory is appended, because the end record must give the place where it
  // starts.
  const quint32 cdOffset = static_cast<quint32>(out.size());
  out += central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<quint16>(items.size()));
  le16(out, static_cast<quint16>(items.size()));
  le32(out, static_cast<quint32>(central.size()));
  le32(out, cdOffset);
  le16(out, 0);
  return out;
}

// data/common.txt keeps its name across versions while its content changes;
// data/only-<version>.txt changes its name. After an update from 1.0.1 to 1.0.2, a leftover
// data/only-1.0.1.txt thus shows up as an extra manifest key.
std::vector<Entry> packageEntries(const QString& version, const QString& hostMode) {
  const std::string v = version.toStdString();
  return {
      {"vorlenta", readAll(QStringLiteral(FAKE_HOST_EXE)), false, false, 0755},
      {"version.txt", QByteArray("pkg_format=1\nversion=") + version.toUtf8() + "\n"},
      {"mode.txt", hostMode.toUtf8() + "\n"},
      {"data/", {}, true, false, 0755},
      {"data/common.txt", "common " + version.toUtf8()},
      {"data/only-" + v + ".txt", version.toUtf8()},
  };
}

// The entry's mode is applied to files only; a folder gets what the umask leaves.
void installTree(const QString& dir, const QString& version, const QString& hostMode) {
  for (const Entry& e : packageEntries(version, hostMode)) {
    const QString path = dir + QLatin1Char('/') + QString::fromStdString(e.name);
    if (e.dir)
      QDir().mkpath(path);
    else
      writeFile(path, e.data, e.mode);
  }
}

QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString fileSha256(const QString& path) { return sha256Hex(readAll(path)); }

// Maps each relative path to hash and octal mode, a folder (key ending in "/") to its mode alone,
// and a link to "link" without its target. A missing folder gives an empty manifest, the same as
// an empty one.
Manifest manifestOf(const QString& dir) {
  Manifest m;
  if (!QFileInfo(dir).isDir()) return m;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo fi(p);
    const QString rel = QDir(dir).relativeFilePath(p);
    struct stat st {};
    ::lstat(QFile::encodeName(p).constData(), &st);
    // Links are tested first, since isDir() follows them and would report a link to a folder as a
    // folder.
    if (fi.isSymLink())
      m[rel] = QStringLiteral("link");
    else if (fi.isDir())
      m[rel + QLatin1Char('/')] = QString::number(st.st_mode & 07777, 8);
    else
      m[rel] = fileSha256(p) + QLatin1Char(' ') + QString::number(st.st_mode & 07777, 8);
  }
  return m;
}

// Must format keys and values just as manifestOf does, or equal trees would compare as different.
Manifest expectedManifest(const QString& version, const QString& hostMode) {
  Manifest m;
  for (const Entry& e : packageEntries(version, hostMode)) {
    QString name = QString::fromStdString(e.name);
    if (e.dir)
      m[name] = QString::number(e.mode, 8);
    else
      m[name] = sha256Hex(e.data) + QLatin1Char(' ') + QString::number(e.mode, 8);
  }
  return m;
}

bool processAlive(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray s = stat.readAll();
  // The process name in parentheses may itself hold spaces or ")", so the last ")" counts: in "42
  // (a) b) S" it is at 8 and the state at 10. A zombie (Z) has ended and only waits to be reaped,
  // so it counts as dead.
  const int close = s.lastIndexOf(')');
  return close > 0 && close + 2 < s.size() && s.at(close + 2) != 'Z';
}

Sandbox::Sandbox() {
  const QString r = tmp_.path();
  home = r + "/home";
  configHome = home + "/.config";
  dataHome = home + "/.local/share";
  runtimeDir = r + "/run";
  dataRoot = dataHome + "/vorlenta";
  installDir = r + "/opt/vorlenta";
  hostLog = r + "/hosts.log";
  outside = r + "/outside";
  // Only the parent of installDir is made; a test that needs an installation calls installTree.
  for (const QString& d : {home, configHome, dataHome, runtimeDir, r + "/opt", outside, r + "/bin"}) QDir().mkpath(d);
  ::chmod(QFile::encodeName(runtimeDir).constData(), 0700);
  updaterExe = r + "/bin/vorlenta-updater";
  if (!QFile::copy(QStringLiteral(UPDATER_EXE), updaterExe))
    throw std::runtime_error("cannot copy the updater into the sandbox");
  QFile::setPermissions(updaterExe, QFile::permissions(updaterExe) | QFile::ExeOwner);
}

// The host log lies in the temporary folder; this body runs before the members are destroyed, so
// the pids can still be read.
Sandbox::~Sandbox() { killHosts(); }

// Starts from this process's current environment, so what a test sets with qputenv reaches the
// updater unless it is removed or replaced here.
QProcessEnvironment Sandbox::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"LOCALAPPDATA", "VRLNT_DATA_DIR", "DISPLAY", "WAYLAND_DISPLAY", "VRLNT_API_BASE_URL"})
    env.remove(QString::fromLatin1(v));
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", configHome);
  env.insert("XDG_DATA_HOME", dataHome);
  env.insert("XDG_RUNTIME_DIR", runtimeDir);
  env.insert("TMPDIR", root() + "/tmp");
  QDir().mkpath(root() + "/tmp");
  env.insert("VRLNT_FAKE_HOST_LOG", hostLog);
  env.insert("VRLNT_UPDATER_TEST_HOST_WAIT_MS", "3000");
  env.insert("VRLNT_UPDATER_TEST_VERIFY_MS", "1000");
  return env;
}

// Values in extra win over the sandbox's own, but cannot unset a variable. An updater still
// running after timeoutMs is killed and reported as crashed.
RunResult Sandbox::run(const QStringList& args, const QProcessEnvironment& extra, int timeoutMs) {
  QProcess p;
  QProcessEnvironment env = environment();
  for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
  p.setProcessEnvironment(env);
  p.start(updaterExe, args);
  RunResult r;
  if (!p.waitForStarted(10000)) return r;
  QElapsedTimer t;
  t.start();
  while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
    // Events must keep running while the updater works: LateHost's timer fires in this process.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    p.waitForFinished(20);
  }
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
  }
  r.crashed = p.exitStatus() == QProcess::CrashExit;
  r.exitCode = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  // Reaps any ended child of this process, so it comes after the updater's own exit status has
  // been read.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return r;
}

QString Sandbox::makePackage(const QString& path, const std::vector<Entry>& entries, QString* sha) {
  writeZip(path, entries);
  if (sha) *sha = fileSha256(path);
  return path;
}

// The variables are set in this process for the host to inherit, and stay set afterwards. The wait
// lasts at most 1500 × 20 ms = 30 s; the pid is returned even if the host never logged.
pid_t Sandbox::startInstalledHost(const QString& hostRuntimeDir) {
  qputenv("VRLNT_FAKE_HOST_LOG", hostLog.toLocal8Bit());
  qputenv("VRLNT_FAKE_HOST_RUNTIME_DIR", (hostRuntimeDir.isEmpty() ? runtimeDir : hostRuntimeDir).toLocal8Bit());
  QString error;
  const pid_t pid = updater::startDetached(installDir + "/vorlenta", installDir, &error);
  // Wait until it has written its line.
  for (int i = 0; i < 1500 && !runningHosts().contains(pid); ++i) ::usleep(20000);
  return pid;
}

QList<pid_t> Sandbox::runningHosts(const QString& version) const {
  QList<pid_t> out;
  QFile f(hostLog);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    // Host lines are "<version> <pid>", such as "1.0.2 4711"; event lines such as "event saved
    // 4711" have three parts and are skipped.
    if (parts.size() != 2) continue;
    const pid_t pid = static_cast<pid_t>(parts[1].toInt());
    if ((version.isEmpty() || QString::fromUtf8(parts[0]) == version) && processAlive(pid)) out << pid;
  }
  return out;
}

QList<pid_t> Sandbox::runningHosts() const { return runningHosts(QString()); }

void Sandbox::killHosts() {
  for (pid_t pid : runningHosts()) ::kill(pid, SIGKILL);
  for (int i = 0; i < 1500 && !runningHosts().isEmpty(); ++i) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::usleep(20000);
  }
}

// Returns as soon as at least count hosts run, or after about 30 s with fewer, so callers must
// check the size.
QList<pid_t> Sandbox::settledHosts(const QString& version, int count) const {
  QList<pid_t> hosts = runningHosts(version);
  for (int i = 0; i < 1500 && hosts.size() < count; ++i) {
    ::usleep(20000);
    hosts = runningHosts(version);
  }
  return hosts;
}

void Sandbox::fillDataRoot() {
  writeFile(dataRoot + "/app.db", QByteArray(4096, 'd'), 0600);
  writeFile(dataRoot + "/prefs.json", "{\"a\":1}", 0600);
  writeFile(dataRoot + "/media/img/x.png", "png", 0600);
}

QStringList Sandbox::hostLogLines() const {
  QFile f(hostLog);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
}

struct LateHost::Poll {
  QTimer timer;
};

// The timer needs a running event loop, which Sandbox::run provides. box is held by reference and
// must outlive this object; line must equal a whole log line.
LateHost::LateHost(Sandbox& box, QString line) : poll_(std::make_unique<Poll>()) {
  poll_->timer.setInterval(20);
  QObject::connect(&poll_->timer, &QTimer::timeout, [this, &box, line] {
    if (pid_ != 0 || !box.hostLogLines().contains(line)) return;
    // Stopped before the start, so the host is started at most once even if that fails and pid_
    // stays 0.
    poll_->timer.stop();
    const QString own = box.root() + "/late-run";
    QDir().mkpath(own);
    pid_ = box.startInstalledHost(own);
  });
  poll_->timer.start();
}

// Defined here, where Poll is complete, as unique_ptr needs to delete it.
LateHost::~LateHost() = default;

// Lists what lies beside the installation, hidden entries included: with vorlenta and
// vorlenta.old-100 in the parent folder, only the latter is returned.
QStringList siblingsOf(const QString& installDir) {
  const QFileInfo fi(installDir);
  QStringList out = fi.dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  out.removeAll(fi.fileName());
  return out;
}

}  // namespace updtest
