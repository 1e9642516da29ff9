// The host's Linux back-ends: the autostart entry (its text, its store, its
// channel) and the quit-request listener (socket mode, other users, signals, a busy
// event loop).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/channels/autostart.h"
#include "host/channels/autostart_channel.h"
#include "host/native_log.h"
#include "host/platform/linux/desktop_entry.h"
#include "host/platform/linux/local_quit_listener.h"
#include "host/platform/linux/xdg_autostart_store.h"
#include "host_test_util.h"

using namespace host;
using namespace host::platform;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Reads an Exec value back the way a desktop reads it: the string-value escapes
// first, then the quoting of arguments, then "%%".
std::vector<std::string> parseExec(const std::string& value) {
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) cur += s[++i];
      else if (c == '"') inQuotes = false;
      else cur += c;
    } else if (c == '"') {
      inQuotes = any = true;
    } else if (c == ' ') {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) args.push_back(cur);
  for (auto& a : args) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
      out += a[i];
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
    }
    a = out;
  }
  return args;
}

std::string execLine(const std::string& entry) {
  const size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  const size_t end = entry.find('\n', at + 1);
  return entry.substr(at + 6, end - at - 6);
}

class RecordingResult : public engine::MethodResult {
 public:
  explicit RecordingResult(std::string* out) : out_(out) {}
  void success(const EncodableValue& v) override { *out_ = "success " + engine::debugString(v); }
  void error(const std::string& code, const std::string&, const EncodableValue&) override { *out_ = "error " + code; }
  void notImplemented() override { *out_ = "notImplemented"; }

 private:
  std::string* out_;
};

class FakeStore : public AutostartStore {
 public:
  bool isEnabled() const override { return enabled; }
  bool enable(const std::string& exePath) override {
    calls.push_back("enable " + exePath);
    enabled = true;
    return true;
  }
  bool disable() override {
    calls.push_back("disable");
    enabled = false;
    return true;
  }
  bool enabled = false;
  std::vector<std::string> calls;
};

std::string handle(AutostartStore& store, const std::string& method, EncodableValue args) {
  std::string out;
  AutostartChannel::HandleCall(store, engine::MethodCall{method, std::move(args)}, std::make_unique<RecordingResult>(&out));
  return out;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(DesktopEntry, ExecArgumentIsQuotedAndReadsBackUnchanged) {
  struct Case { std::string path, quoted; } cases[] = {
      {"/opt/vorlenta/vorlenta", R"("/opt/vorlenta/vorlenta")"},
      {"/home/a b/栖木/vorlenta", R"("/home/a b/栖木/vorlenta")"},
      {R"(/x/say "hi"/v)", R"("/x/say \\"hi\\"/v")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/$HOME/v", R"("/x/\\$HOME/v")"},
      {"/x/`id`/v", R"("/x/\\`id\\`/v")"},
      {"/x/100%/v", R"("/x/100%%/v")"},
      {"/x/a\nb\tc", R"("/x/a\nb\tc")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    const std::string q = linux_desktop::quoteExecArgument(c.path);
    EXPECT_EQ(q, c.quoted) << c.path;
    EXPECT_EQ(parseExec(q + " --autostart"), (std::vector<std::string>{c.path, "--autostart"})) << c.path;
  }
}

TEST(DesktopEntry, WholeEntryAndHiddenFlag) {
  EXPECT_EQ(linux_desktop::autostartEntry("/opt/my apps/vorlenta"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=栖木工作台\n"
            "Exec=\"/opt/my apps/vorlenta\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  struct Case { const char* content; bool hidden; } cases[] = {
      {"[Desktop Entry]\nHidden=true\n", true},
      {"[Desktop Entry]\nHidden = true\r\n", true},
      {"[Desktop Entry]\nHidden=false\n", false},
      {"[Desktop Entry]\nHidden=1\n", true},
      {"[Desktop Entry]\nHidden=0\n", false},
      {"[Desktop Entry]\nHidden=yes\n", false},
      {"[Desktop Entry]\n# Hidden=true\n", false},
      {"[Desktop Entry]\nName=x\n[Desktop Action a]\nHidden=true\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_desktop::entryIsHidden(c.content), c.hidden) << c.content;
}

// Switched off for log-on: the desktop's Hidden, or GNOME's own switch, each read as a
// key-file boolean.
TEST(DesktopEntry, EitherSwitchTurnsTheAutostartEntryOff) {
  struct Case { const char* content; bool off; } cases[] = {
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", false},
      {"[Desktop Entry]\nExec=x\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = 0\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=1\n", false},
      // A value the desktops cannot read as a boolean reads as false: off.
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=yes\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=True\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=\n", true},
      {"[Desktop Entry]\nHidden=1\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nName=x\n[Desktop Action a]\nX-GNOME-Autostart-enabled=false\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_desktop::autostartEntryIsOff(c.content), c.off) << c.content;
}

TEST(XdgAutostartStore, EntryIsWrittenReadAndRemoved) {
  QTemporaryDir tmp;
  {
    hosttest::ScopedEnv config("XDG_CONFIG_HOME", (tmp.path() + "/cfg").toUtf8());
    EXPECT_EQ(XdgAutostartStore::defaultFolder(), tmp.path() + "/cfg/autostart");
  }
  XdgAutostartStore store(tmp.path() + "/cfg/autostart");  // not there yet
  EXPECT_FALSE(store.isEnabled());
  const std::string exe = R"(/opt/my "apps"/vorlenta)";
  ASSERT_TRUE(store.enable(exe));
  const QByteArray content = readFile(store.entryPath());
  EXPECT_EQ(content.toStdString(), linux_desktop::autostartEntry(exe));
  EXPECT_EQ(parseExec(execLine(content.toStdString())), (std::vector<std::string>{exe, "--autostart"}));
  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(store.entryPath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(store.isEnabled());
  EXPECT_EQ(QDir(tmp.path() + "/cfg/autostart").entryList(QDir::Files), QStringList{"vorlenta.desktop"}) << "no temporary file left";

  // Enabling again replaces the entry (a moved program).
  ASSERT_TRUE(store.enable("/usr/bin/vorlenta"));
  EXPECT_EQ(readFile(store.entryPath()).toStdString(), linux_desktop::autostartEntry("/usr/bin/vorlenta"));

  // The desktop's own switch (Hidden=true) counts as off.
  QFile f(store.entryPath());
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("Hidden=true\n");
  f.close();
  EXPECT_FALSE(store.isEnabled());

  // So does GNOME's switch; ticking the box again writes an entry that is on for both.
  for (const QByteArray& gnomeOff : {QByteArray("X-GNOME-Autostart-enabled=false\n"), QByteArray("X-GNOME-Autostart-enabled=0\n")}) {
    QByteArray entry = QByteArray::fromStdString(linux_desktop::autostartEntry("/usr/bin/vorlenta"));
    entry.replace("X-GNOME-Autostart-enabled=true\n", gnomeOff);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(entry);
    f.close();
    EXPECT_FALSE(store.isEnabled()) << gnomeOff.constData();
    ASSERT_TRUE(store.enable("/usr/bin/vorlenta"));
    EXPECT_TRUE(store.isEnabled());
    EXPECT_EQ(readFile(store.entryPath()).toStdString(), linux_desktop::autostartEntry("/usr/bin/vorlenta"));
  }

  EXPECT_TRUE(store.disable());
  EXPECT_FALSE(QFile::exists(store.entryPath()));
  EXPECT_TRUE(store.disable()) << "an absent entry counts as removed";
  EXPECT_FALSE(store.isEnabled());
}

TEST(XdgAutostartStore, UnwritableFolderAnswersFalse) {
  QTemporaryDir tmp;
  // The autostart folder's place is taken by a file: nothing can be created there
  // (holds for every user, root included).
  QFile blocker(tmp.path() + "/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  XdgAutostartStore blocked(tmp.path() + "/autostart");
  EXPECT_FALSE(blocked.enable("/opt/vorlenta/vorlenta"));
  EXPECT_FALSE(blocked.isEnabled());

  if (::geteuid() == 0) return;  // the mode below does not stop root
  const QString dir = tmp.path() + "/ro/autostart";
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
  XdgAutostartStore readOnly(dir);
  EXPECT_FALSE(readOnly.enable("/opt/vorlenta/vorlenta"));
  EXPECT_FALSE(readOnly.isEnabled());
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no temporary file left";
  ::chmod(QFile::encodeName(dir).constData(), 0700);
}

TEST(AutostartChannel, ArgumentsAreReadLeniently) {
  namespace wire = vorlenta::channels::autostart;
  struct Case { const char* name; EncodableValue args; std::string answer; std::vector<std::string> calls; } cases[] = {
      {"on", EncodableMap{{wire::kArgEnabled, true}, {wire::kArgExePath, "/opt/v b/vorlenta"}}, "success true",
       {"enable /opt/v b/vorlenta"}},
      {"off", EncodableMap{{wire::kArgEnabled, false}}, "success true", {"disable"}},
      {"enabled as the integer 1 is off", EncodableMap{{wire::kArgEnabled, 1}, {wire::kArgExePath, "/x"}},
       "success true", {"disable"}},
      {"no argument is off", EncodableValue(), "success true", {"disable"}},
      {"on without a path is refused", EncodableMap{{wire::kArgEnabled, true}}, "success false", {}},
      {"a path that is not a text", EncodableMap{{wire::kArgEnabled, true}, {wire::kArgExePath, 5}}, "success false", {}},
  };
  for (auto& c : cases) {
    FakeStore store;
    EXPECT_EQ(handle(store, wire::kSet, c.args), c.answer) << c.name;
    EXPECT_EQ(store.calls, c.calls) << c.name;
  }
  FakeStore store;
  EXPECT_EQ(handle(store, wire::kGet, {}), "success false");
  store.enabled = true;
  EXPECT_EQ(handle(store, wire::kGet, {}), "success true");
  EXPECT_EQ(handle(store, "Get", {}), "notImplemented");

  // Through the real store: set on, get, set off twice.
  QTemporaryDir tmp;
  XdgAutostartStore real(tmp.path() + "/autostart");
  EXPECT_EQ(handle(real, wire::kSet, EncodableMap{{wire::kArgEnabled, true}, {wire::kArgExePath, "/opt/vorlenta"}}), "success true");
  EXPECT_EQ(handle(real, wire::kGet, {}), "success true");
  EXPECT_EQ(handle(real, wire::kSet, EncodableMap{{wire::kArgEnabled, false}}), "success true");
  EXPECT_EQ(handle(real, wire::kSet, EncodableMap{{wire::kArgEnabled, false}}), "success true");
  EXPECT_EQ(handle(real, wire::kGet, {}), "success false");
}

// How long a request may wait to be served: only ends a hung test, as a loaded
// machine may leave the listener unscheduled for seconds.
constexpr int kServeLimitMs = 120000;

class QuitListener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // A runtime folder others may enter: only the socket's own mode keeps them out.
    ::chmod(QFile::encodeName(tmp_.path()).constData(), 0755);
    env_ = std::make_unique<hosttest::ScopedEnv>("XDG_RUNTIME_DIR", tmp_.path().toUtf8());
  }

 public:
  // Sends one line; answers what the listener wrote back.
  static QByteArray request(const QByteArray& line) {
    QLocalSocket s;
    s.connectToServer(LocalQuitRequestListener::socketPath());
    if (!s.waitForConnected(kServeLimitMs)) return "no connection";
    s.write(line);
    s.flush();
    QByteArray answer;
    testutil::waitUntil([&] {
      answer += s.readAll();
      return answer.endsWith('\n') || s.state() == QLocalSocket::UnconnectedState;
    }, kServeLimitMs);
    return answer;
  }

 protected:
  QTemporaryDir tmp_;
  std::unique_ptr<hosttest::ScopedEnv> env_;
};

TEST_F(QuitListener, SameUserRequestIsTakenOtherInputIsNot) {
  EXPECT_EQ(LocalQuitRequestListener::socketPath(), tmp_.path() + "/vorlenta-quit-request-" + QString::number(::getuid()));
  std::vector<QuitRequestSource> got;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource s) { got.push_back(s); }));

  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(LocalQuitRequestListener::socketPath()).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(request("hello\n"), QByteArray());
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  ASSERT_TRUE(testutil::waitUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], QuitRequestSource::LocalRequest);

  // A termination signal becomes a request too.
  ::raise(SIGTERM);
  ASSERT_TRUE(testutil::waitUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1], QuitRequestSource::Signal);

  // A second host does not take the socket of a running one.
  LocalQuitRequestListener second;
  EXPECT_FALSE(second.start([](QuitRequestSource) {}));
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  ASSERT_TRUE(testutil::waitUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got[2], QuitRequestSource::LocalRequest);
}

QByteArray requestOffTheGuiThread(const QByteArray& path, const char* line);

// The status line tells a process outside whether a quit is under way and going on: the
// count grows with each report of the quit sequence.
TEST_F(QuitListener, TheStatusLineTellsHowTheQuitStands) {
  std::vector<QuitRequestSource> got;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource s) { got.push_back(s); }));
  EXPECT_EQ(request(vorlenta::quit_request::kStatusLine), QByteArray("running\n"));
  listener.reportQuitProgress();
  EXPECT_EQ(request(vorlenta::quit_request::kStatusLine), QByteArray("quitting 1\n"));
  listener.reportQuitProgress();
  listener.reportQuitProgress();
  const QByteArray answer = request(vorlenta::quit_request::kStatusLine);
  EXPECT_EQ(answer, QByteArray("quitting 3\n"));
  EXPECT_EQ(vorlenta::quit_request::quittingCount(answer), std::optional<quint64>(3));
  EXPECT_EQ(vorlenta::quit_request::quittingCount("running\n"), std::nullopt);
  EXPECT_EQ(vorlenta::quit_request::quittingCount("quitting x\n"), std::nullopt);
  // Asking is no request: the requests reach the GUI thread in their order, so the one
  // sent now is the first to arrive.
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  ASSERT_TRUE(testutil::waitUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<QuitRequestSource>{QuitRequestSource::LocalRequest});
}

// A socket whose holder takes no connection (a host whose process is still being torn
// down keeps it until its end) is not given up at once: start() answers true, and the
// socket is taken and served once the holder has gone, within a few seconds.
TEST_F(QuitListener, ASocketHeldByAHolderThatDoesNotAnswerIsTakenOnceItGoes) {
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);  // and never accepts
  int got = 0;
  LocalQuitRequestListener listener;
  EXPECT_TRUE(listener.start([&](QuitRequestSource) { ++got; }));
  // The holder goes after a while, leaving its socket file behind as a killed one does.
  bool released = false;
  QTimer::singleShot(1500, [&] {
    ::close(holder);
    released = true;
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return released; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return requestOffTheGuiThread(path, vorlenta::quit_request::kStatusLine) == "running\n"; },
                                  LocalQuitRequestListener::kHeldRetryMs + kServeLimitMs));
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  EXPECT_TRUE(testutil::waitUntil([&] { return got == 1; }));
}

// A quit asked for (a termination signal or a request line) is told on the status line
// at once, by the listener's own threads: the GUI thread, held here (nothing below turns
// the event loop until the answer is in), need not report it first.
TEST_F(QuitListener, AQuitAskedForIsToldWhileTheGuiThreadIsHeld) {
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  for (const bool bySignal : {true, false}) {
    SCOPED_TRACE(bySignal ? "signal" : "request");
    std::vector<QuitRequestSource> got;
    auto listener = std::make_unique<LocalQuitRequestListener>();
    ASSERT_TRUE(listener->start([&](QuitRequestSource s) { got.push_back(s); }));
    EXPECT_EQ(requestOffTheGuiThread(path, vorlenta::quit_request::kStatusLine), QByteArray("running\n"));
    if (bySignal)
      ::raise(SIGTERM);
    else
      EXPECT_EQ(requestOffTheGuiThread(path, kQuitRequestLine), QByteArray(kQuitRequestAnswer));
    // The signal's thread may take a moment: asked again until it answers otherwise.
    QElapsedTimer asked;
    asked.start();
    QByteArray answer;
    do {
      answer = requestOffTheGuiThread(path, vorlenta::quit_request::kStatusLine);
    } while (answer == "running\n" && !asked.hasExpired(kServeLimitMs) && ::usleep(5000) == 0);
    EXPECT_EQ(answer, QByteArray("quitting 0\n"));
    EXPECT_TRUE(got.empty()) << "the GUI thread took no event meanwhile";
    ASSERT_TRUE(testutil::waitUntil([&] { return got.size() == 1; }));
    listener.reset();
  }
}

// A socket whose holder never answers and never goes is given up after the retries, and
// the log says so: that a process that does not answer holds it, not that another
// instance does.
TEST_F(QuitListener, ASocketWhoseHolderNeverAnswersIsGivenUpAndTheLogSaysWhy) {
  QTemporaryDir local;
  hosttest::ScopedEnv logFolder("LOCALAPPDATA", local.path().toUtf8());
  const QString log = host::nativeLogPath();
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);  // and never accepts
  LocalQuitRequestListener listener;
  EXPECT_TRUE(listener.start([](QuitRequestSource) {}));
  const auto logText = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_TRUE(testutil::waitUntil([&] { return logText().contains("given up"); },
                                  LocalQuitRequestListener::kHeldRetryMs + kServeLimitMs));
  const QByteArray text = logText();
  EXPECT_TRUE(text.contains("[SYS] quit request socket still held by a process that does not answer after 5000 ms, "
                            "given up: " + path))
      << text.constData();
  EXPECT_FALSE(text.contains("held by another instance")) << text.constData();
  ::close(holder);
}

// Keeps the GUI thread in one pass of posted events that never ends, as a layout that
// asks for itself again does: each event posts the next and lets a nested pass deliver
// another object's event, so the pass never returns to the event dispatcher. It ends
// once `done` holds, or after kMaxMs so that a listener that is never served fails the
// test rather than holding it.
class BusyPostingLoop : public QObject {
 public:
  static constexpr int kMaxMs = kServeLimitMs;
  explicit BusyPostingLoop(std::function<bool()> done) : done_(std::move(done)) {}
  void begin() {
    clock_.start();
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }
  std::atomic<bool> running{false};
  bool endedByDone = false;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (done_() || clock_.hasExpired(kMaxMs)) {
      endedByDone = done_();
      running = false;
      return true;
    }
    running = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&other_, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&other_, QEvent::User);
    return true;
  }

 private:
  std::function<bool()> done_;
  QElapsedTimer clock_;
  QObject other_;
};

// One request line over a plain blocking socket (usable off the GUI thread); what the
// listener wrote back within the limit.
QByteArray requestOffTheGuiThread(const QByteArray& path, const char* line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::write(fd, line, std::strlen(line)) == ssize_t(std::strlen(line))) {
    timeval limit{kServeLimitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[16];
    ssize_t n = 0;
    while (!answer.endsWith('\n') && (n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, n);
  }
  ::close(fd);
  return answer;
}

TEST_F(QuitListener, ASignalAndARequestAreServedWhileTheEventLoopIsBusy) {
  std::vector<QuitRequestSource> got;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource s) { got.push_back(s); }));
  BusyPostingLoop busy([&] { return got.size() == 2; });
  // Once the loop is busy, another thread sends the process SIGTERM and a request.
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  QByteArray answer;
  std::thread requester([&] {
    for (int i = 0; i < kServeLimitMs && !busy.running; ++i) ::usleep(1000);
    ::kill(::getpid(), SIGTERM);
    answer = requestOffTheGuiThread(path, kQuitRequestLine);
  });
  busy.begin();
  EXPECT_TRUE(testutil::waitUntil([&] { return got.size() == 2; }));
  requester.join();
  EXPECT_TRUE(busy.endedByDone) << "served only once the loop was idle again";
  EXPECT_EQ(answer, QByteArray(kQuitRequestAnswer));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<QuitRequestSource>{QuitRequestSource::LocalRequest, QuitRequestSource::Signal}));
}

// Connections of this user that never send hold no slot for good: each is closed after
// a short limit, and a request that comes after a full set of them is still answered.
TEST_F(QuitListener, SilentConnectionsAreClosedAndLeaveRoomForARequest) {
  int got = 0;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource) { ++got; }));
  std::vector<std::unique_ptr<QLocalSocket>> silent;
  for (int i = 0; i < 20; ++i) {
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(LocalQuitRequestListener::socketPath());
    ASSERT_TRUE(s->waitForConnected(kServeLimitMs));
    silent.push_back(std::move(s));
  }
  // The listener closes every silent one.
  EXPECT_TRUE(testutil::waitUntil([&] {
    for (const auto& s : silent)
      if (s->state() != QLocalSocket::UnconnectedState) return false;
    return true;
  }, kServeLimitMs));
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  EXPECT_TRUE(testutil::waitUntil([&] { return got == 1; }));
}

// Without a runtime folder the socket lives in a folder of this user's own below the
// data folder (mode 0700), never in the shared temporary folder; a folder there that is
// not this user's own is not used.
TEST(QuitListenerFolder, WithoutARuntimeFolderTheSocketIsInAPrivateFolder) {
  struct Case {
    const char* what;
    std::function<void(const QString& folder)> prepare;
    bool rootOnly;
    bool starts;
  };
  const Case cases[] = {
      {"no folder yet", [](const QString&) {}, false, true},
      {"a folder of this user's that others may enter",
       [](const QString& folder) {
         QDir().mkpath(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0755);
       },
       false, true},
      {"a link where the folder should be",
       [](const QString& folder) {
         QDir().mkpath(folder + ".elsewhere");
         QDir().mkpath(QFileInfo(folder).path());
         QFile::link(folder + ".elsewhere", folder);
       },
       false, false},
      {"a folder of another user's",
       [](const QString& folder) {
         QDir().mkpath(folder);
         [[maybe_unused]] int r = ::chown(QFile::encodeName(folder).constData(), 65534, 65534);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && ::geteuid() != 0) continue;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    hosttest::ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    hosttest::ScopedEnv local("LOCALAPPDATA", QByteArray());
    hosttest::ScopedEnv data("XDG_DATA_HOME", tmp.path().toUtf8());
    const QString folder = tmp.path() + "/vorlenta/run";
    EXPECT_EQ(LocalQuitRequestListener::socketPath(), folder + "/vorlenta-quit-request-" + QString::number(::getuid()));
    c.prepare(folder);
    int got = 0;
    LocalQuitRequestListener listener;
    EXPECT_EQ(listener.start([&](QuitRequestSource) { ++got; }), c.starts);
    if (!c.starts) {
      EXPECT_FALSE(QFileInfo::exists(LocalQuitRequestListener::socketPath()));
      continue;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QuitListener::request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
    EXPECT_TRUE(testutil::waitUntil([&] { return got == 1; }));
  }
}

TEST_F(QuitListener, LeftoverSocketOfACrashedHostIsReplaced) {
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // the file stays, nobody listens

  int got = 0;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource) { ++got; }));
  EXPECT_EQ(request(kQuitRequestLine), QByteArray(kQuitRequestAnswer));
  EXPECT_TRUE(testutil::waitUntil([&] { return got == 1; }));
}

// Two hosts that start at once end with one socket, of one of them: the other says that
// another instance holds it (at once, or from its socket's thread once the first
// answers), and when it goes the first one's socket stays and still answers. When that
// one goes too, its socket file goes with it.
TEST_F(QuitListener, TwoListenersStartingAtOnceLeaveOneSocketThatStays) {
  QTemporaryDir local;
  hosttest::ScopedEnv logFolder("LOCALAPPDATA", local.path().toUtf8());
  const QString log = host::nativeLogPath();
  const auto heldLines = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("quit request socket held by another instance")) : 0;
  };
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int got[2] = {0, 0};
    std::unique_ptr<LocalQuitRequestListener> listeners[2] = {std::make_unique<LocalQuitRequestListener>(),
                                                               std::make_unique<LocalQuitRequestListener>()};
    std::atomic<int> ready{0};
    std::vector<std::thread> starters;
    for (int i : {0, 1}) {
      starters.emplace_back([&, i] {
        ++ready;
        while (ready.load() < 2) {
        }
        listeners[i]->start([&got, i](QuitRequestSource) { ++got[i]; });
      });
    }
    for (std::thread& t : starters) t.join();
    // The one that does not hold the socket says so.
    ASSERT_TRUE(testutil::waitUntil([&] { return heldLines() == round + 1; },
                                    LocalQuitRequestListener::kHeldRetryMs + kServeLimitMs))
        << heldLines();
    EXPECT_EQ(requestOffTheGuiThread(path, kQuitRequestLine), QByteArray(kQuitRequestAnswer));
    ASSERT_TRUE(testutil::waitUntil([&] { return got[0] + got[1] == 1; }));
    const int holder = got[0] == 1 ? 0 : 1;
    listeners[1 - holder].reset();
    EXPECT_EQ(requestOffTheGuiThread(path, kQuitRequestLine), QByteArray(kQuitRequestAnswer));
    ASSERT_TRUE(testutil::waitUntil([&] { return got[holder] == 2; }));
    EXPECT_EQ(got[1 - holder], 0);
    EXPECT_EQ(heldLines(), round + 1) << "the holder never gave its socket up";
    listeners[holder].reset();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(path)));
  }
  // The lock beside the socket is this user's alone.
  struct stat st {};
  ASSERT_EQ(::lstat((path + ".lock").constData(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QuitListener, AnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int got = 0;
  LocalQuitRequestListener listener;
  ASSERT_TRUE(listener.start([&](QuitRequestSource) { ++got; }));
  const QByteArray path = QFile::encodeName(LocalQuitRequestListener::socketPath());

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only async-signal-safe calls here.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    for (size_t i = 0; i < sizeof addr.sun_path - 1 && path.constData()[i]; ++i) addr.sun_path[i] = path.constData()[i];
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, kQuitRequestLine, 5);
      ::_exit(1);
    }
    ::_exit(errno == EACCES ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got through; 2: another failure";
  // Refused at its connect: nothing of it is on its way to the GUI thread.
  EXPECT_EQ(got, 0);
}
