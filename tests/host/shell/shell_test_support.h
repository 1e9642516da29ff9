#pragma once
// Stand-ins for the shell tests: programs on PATH that record how they were started,
// a private D-Bus daemon with fake logind and file-manager services, a desktop of
// our own (XDG folders in a temporary home; of the system only its MIME database and
// icon themes), and a channel link to call through.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "host/host_test_util.h"
#include "support/private_bus.h"

namespace shelltest {

// Shell scripts named like real programs (xdg-open, systemctl, ...) in a folder put
// first on PATH; each start leaves a record of its name and arguments.
class FakePrograms {
 public:
  explicit FakePrograms(const QStringList& names);
  ~FakePrograms();
  // Adds another recording program.
  void add(const QString& name);
  QString dir() const { return dir_.path() + "/bin"; }
  // The starts recorded so far, oldest first: program name, then its arguments.
  std::vector<std::vector<std::string>> calls() const;
  // Waits until at least `n` starts are recorded.
  std::vector<std::vector<std::string>> waitForCalls(size_t n, int timeoutMs = 60000) const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<hosttest::ScopedEnv> path_;
};

// A dbus-daemon of our own (support/private_bus.h).
using testutil::PrivateBus;

// org.freedesktop.login1.Manager: records PowerOff/Reboot; refuses them when told to.
class FakeLogind : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  bool refuse = false;
  QStringList calls;  // "PowerOff(false)" and the like
 public slots:
  void PowerOff(bool interactive);
  void Reboot(bool interactive);

 private:
  void record(const QString& method, bool interactive);
};

// org.freedesktop.FileManager1: records ShowItems/ShowItemProperties with the URIs.
class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList calls;  // "ShowItems file:///..." and the like
 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId);
  void ShowItemProperties(const QStringList& uris, const QString& startupId);
  void ShowFolders(const QStringList& uris, const QString& startupId);
};

using testutil::serve;

// The XDG folders of a desktop of our own: data, config and applications folders
// under a temporary home, with no system folders behind them.
class TestDesktop {
 public:
  TestDesktop();
  QString root() const { return dir_.path(); }
  QString home() const { return dir_.path() + "/home"; }
  QString applications() const { return home() + "/.local/share/applications"; }
  QString config() const { return home() + "/.config"; }
  // Writes a file (folders made as needed) and returns its path.
  QString write(const QString& relativeToRoot, const QByteArray& content) const;
  // The same with the owner's execute bit set: a desktop entry written so is a
  // launcher wherever it lies.
  QString writeLauncher(const QString& relativeToRoot, const QByteArray& content) const;

 private:
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<hosttest::ScopedEnv>> env_;
};

// A FIFO that no writer opens, made at `path`. Should anyone still wait to read it
// when `limit` has passed, the guard opens it for writing once, which lets that
// reader go on (a hung test ends) and is remembered: released() is then true.
class UnansweredFifo {
 public:
  explicit UnansweredFifo(std::string path, std::chrono::seconds limit = std::chrono::seconds(30));
  ~UnansweredFifo();
  const std::string& path() const { return path_; }
  // Ends the guard; true when a reader had to be released.
  bool released();

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  bool released_ = false;
  std::thread guard_;
};

// Both ends of one messenger: the host side for the services, calls from the engine side.
struct Link {
  engine::MessengerLink link;
  engine::BinaryMessenger& host() { return link.hostSide(); }
  engine::EncodableValue call(const std::string& channel, const std::string& method,
                              engine::EncodableValue args = {}, int timeoutMs = 30000) {
    return hosttest::invoke(link.engineSide(), channel, method, std::move(args), timeoutMs);
  }
};

// A call made without waiting; `done()` tells when its answer arrived.
struct PendingCall {
  std::shared_ptr<engine::EncodableValue> answer = std::make_shared<engine::EncodableValue>();
  std::shared_ptr<bool> arrived = std::make_shared<bool>(false);
  std::unique_ptr<engine::MethodChannel> channel;
  bool done() const { return *arrived; }
};
PendingCall startCall(engine::BinaryMessenger& engineSide, const std::string& channel, const std::string& method,
                      engine::EncodableValue args);

engine::EncodableValue errorAnswer(const std::string& code);

}  // namespace shelltest

namespace engine {
// Readable values in test failures.
inline void PrintTo(const EncodableValue& v, std::ostream* os) {
  std::string s = debugString(v);
  if (s.size() > 300) s = s.substr(0, 300) + "…";
  *os << s;
}
}  // namespace engine
