#include "shell_test_support.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/method_channel.h"
#include "support/qt_test_util.h"

namespace shelltest {

// ---- FakePrograms ----

FakePrograms::FakePrograms(const QStringList& names) {
  QDir().mkpath(dir());
  QDir().mkpath(dir_.path() + "/calls");
  for (const QString& name : names) add(name);
  // The folder goes in front of the old PATH: a fake hides a real program of the same name, while
  // other programs are still found.
  path_ = std::make_unique<hosttest::ScopedEnv>("PATH", (dir() + ':').toUtf8() + qgetenv("PATH"));
}

FakePrograms::~FakePrograms() = default;

// The script sets a PATH of its own because a test may narrow PATH to the fakes' folder, where
// mktemp, basename and mv would not be found. The rename at the end matters to calls(), which
// lists *.call and so never reads a half-written record.
void FakePrograms::add(const QString& name) {
  // Name and arguments, NUL-separated, into a file of their own (renamed when complete).
  const QString script = QStringLiteral(
                             "#!/bin/bash\n"
                             "PATH=/usr/bin:/bin\n"
                             "f=$(mktemp '%1/calls/XXXXXXXX')\n"
                             "printf '%s\\0' \"$(basename \"$0\")\" \"$@\" > \"$f\"\n"
                             "mv \"$f\" \"$f.call\"\n")
                             .arg(dir_.path());
  QFile f(dir() + '/' + name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(script.toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::vector<std::vector<std::string>> FakePrograms::calls() const {
  QFileInfoList files = QDir(dir_.path() + "/calls").entryInfoList({"*.call"}, QDir::Files);
  // The rename keeps the time at which the record was written. Starts with equal times come out in
  // no fixed order, so a test that launches two at once has to sort them itself.
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.fileTime(QFileDevice::FileModificationTime) < b.fileTime(QFileDevice::FileModificationTime);
  });
  std::vector<std::vector<std::string>> out;
  for (const QFileInfo& info : files) {
    QFile f(info.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    std::vector<std::string> argv;
    for (const QByteArray& part : bytes.split('\0')) argv.push_back(part.toStdString());
    // Each argument ends in a NUL, so "fakeapp\0x\0" splits into "fakeapp", "x" and an empty
    // piece, which is dropped here. An argument that is itself empty stays in the list.
    if (!argv.empty()) argv.pop_back();  // after the last NUL
    out.push_back(std::move(argv));
  }
  return out;
}

std::vector<std::vector<std::string>> FakePrograms::waitForCalls(size_t n, int timeoutMs) const {
  // A timeout is not reported here: the caller gets the shorter list, and its own comparison
  // fails. The list can also hold more than `n` starts.
  testutil::waitUntil([&] { return calls().size() >= n; }, timeoutMs);
  return calls();
}

// ---- fake services ----

void FakeLogind::record(const QString& method, bool interactive) {
  // Recorded before the refusal, so a refused call shows up in `calls` too.
  calls << method + (interactive ? "(true)" : "(false)");
  if (refuse) sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
}
void FakeLogind::PowerOff(bool interactive) { record(QStringLiteral("PowerOff"), interactive); }
void FakeLogind::Reboot(bool interactive) { record(QStringLiteral("Reboot"), interactive); }

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) { calls << "ShowItems " + uris.join(' '); }
void FakeFileManager::ShowItemProperties(const QStringList& uris, const QString&) {
  calls << "ShowItemProperties " + uris.join(' ');
}
void FakeFileManager::ShowFolders(const QStringList& uris, const QString&) { calls << "ShowFolders " + uris.join(' '); }


// ---- TestDesktop ----

namespace {

// The system's MIME database and icon themes, and nothing else of /usr/share: a
// folder that lives for the whole run, so the MIME database never loses its files.
QByteArray systemShareSubset() {
  // Both statics are set up on the first call and shared by later desktops; the check below runs
  // on each call, so a failed link is reported for each desktop.
  static QTemporaryDir dir;
  static const bool made = [] {
    QDir().mkpath(dir.path() + "/share");
    return QFile::link("/usr/share/mime", dir.path() + "/share/mime") &&
           QFile::link("/usr/share/icons", dir.path() + "/share/icons");
  }();
  EXPECT_TRUE(made);
  return dir.path().toUtf8() + "/share";
}

}  // namespace

TestDesktop::TestDesktop() {
  const QByteArray root = dir_.path().toUtf8();
  const std::pair<const char*, QByteArray> vars[] = {
      {"HOME", root + "/home"},
      {"XDG_DATA_HOME", root + "/home/.local/share"},
      {"XDG_CONFIG_HOME", root + "/home/.config"},
      {"XDG_DATA_DIRS", root + "/system/share:" + systemShareSubset()},
      {"XDG_CONFIG_DIRS", root + "/system/xdg"},
      {"XDG_CURRENT_DESKTOP", QByteArray()},
  };
  // The guards live in env_, declared after dir_, so they are destroyed before the temporary
  // folder is removed.
  for (const auto& [name, value] : vars) env_.push_back(std::make_unique<hosttest::ScopedEnv>(name, value));
  QDir().mkpath(applications());
  QDir().mkpath(config());
  QDir().mkpath(root + "/system/share/applications");
}

QString TestDesktop::write(const QString& relativeToRoot, const QByteArray& content) const {
  const QString path = dir_.path() + '/' + relativeToRoot;
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Opening truncates, so writing the same path again replaces the content. The file is closed on
  // return, before the caller can use the path.
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(content);
  return path;
}

QString TestDesktop::writeLauncher(const QString& relativeToRoot, const QByteArray& content) const {
  const QString path = write(relativeToRoot, content);
  EXPECT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner)) << path.toStdString();
  return path;
}

// ---- UnansweredFifo ----

UnansweredFifo::UnansweredFifo(std::string path, std::chrono::seconds limit) : path_(std::move(path)) {
  EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  guard_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    // True means released() came first; false means the limit passed. The lock is held again
    // either way, so released_ is set under it.
    if (stop_.wait_for(lock, limit, [this] { return stopped_; })) return;
    // Succeeds only while someone has the FIFO open for reading.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      released_ = true;
      ::close(fd);
    }
  });
}

// A thread still joinable at destruction would terminate the process, so the guard is ended here
// if the test did not do it.
UnansweredFifo::~UnansweredFifo() { (void)released(); }

bool UnansweredFifo::released() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the guard cannot miss it between testing the flag and going to
    // sleep. A second call finds the thread already joined and returns the same result.
    stopped_ = true;
  }
  stop_.notify_all();
  if (guard_.joinable()) guard_.join();
  return released_;
}

// ---- calls ----

PendingCall startCall(engine::BinaryMessenger& engineSide, const std::string& channel, const std::string& method,
                      engine::EncodableValue args) {
  PendingCall call;
  call.channel = std::make_unique<engine::MethodChannel>(engineSide, channel);
  // The callbacks share ownership of both values, so they stay valid when the PendingCall is moved
  // or gone. Each callback stores the answer before setting `arrived`, so done() implies a
  // complete answer.
  auto answer = call.answer;
  auto arrived = call.arrived;
  call.channel->invokeMethod(
      method, std::move(args),
      std::make_unique<engine::CallbackMethodResult>(
          [answer, arrived](const engine::EncodableValue* v) {
            *answer = v ? *v : engine::EncodableValue();
            *arrived = true;
          },
          [answer, arrived](const std::string& code, const std::string&, const engine::EncodableValue*) {
            *answer = errorAnswer(code);
            *arrived = true;
          },
          [answer, arrived] {
            *answer = engine::EncodableValue(engine::EncodableMap{{"notImplemented", true}});
            *arrived = true;
          }));
  return call;
}

engine::EncodableValue errorAnswer(const std::string& code) {
  return engine::EncodableValue(engine::EncodableMap{{"error", code}});
}

}  // namespace shelltest
