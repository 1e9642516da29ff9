#pragma once
// Makes sure only one app process runs per user and data folder, and lets a later start
// bring the running one to the front.
//
// Which process is the one instance is decided by the instance lock of the data root
// (instance_lock.h), which no other user or program can hold or answer for. Beside it,
// the instance listens on kWakeSocketName in the data root, a local socket that greets
// and obeys only this user's connections, and on TCP 127.0.0.1:47623 (below). A later
// start that finds the lock held tries every wake path the holder serves: the socket,
// then the port the holder has recorded in the lock file; the first that greets has
// woken the window, and the start answers "not first". One that reaches neither within
// kHeldRetryMs (the instance is starting, ending or hung) takes the lock if it has come
// free meanwhile, else logs "wake failed" with the process that holds the lock and
// answers "not first" as well.
//
// Where the lock cannot be used (no data folder, a lock file that is not this user's
// own plain file, a read-only data folder, a file system that cannot lock), the wake
// paths decide, as they did before there was a lock: a greeting on the socket, or on the
// port from a listener of this user's, wakes that instance and answers "not first"; a
// port nobody holds is taken and answers "first"; a port held by another user's program,
// or by one that speaks another protocol, or that stays silent for kHeldRetryMs, decides
// nothing and answers "first". Each start logs which way it went.
//
// The port is the machine-wide wake path: every connection of this user's is greeted
// with one line, closed, and wakes the window. Where the lock works, what holds that
// port decides nothing: a port held by another program (of any user, silent or
// speaking) only means that this instance is not woken through it; the port is tried
// again for kHeldRetryMs, then given up with one line. The peer's uid of a port
// connection is read from the kernel's socket table, off the GUI thread, once for every
// connection waiting meanwhile and at most kLookupsPerSecond times a second; at most
// kMaxWaiting connections wait for it, later ones are closed at once: a loop of
// connections from anyone costs a bounded amount of work.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/foundation/instance_lock.h"

class QLocalServer;
class QIODevice;
class QLocalSocket;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace app {

class SingleInstanceGuard : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kPort = 47623;
  static constexpr const char* kGreeting = "vorlenta-single-instance 1\n";
  // In the data root: the instance lock and the instance's wake socket.
  static constexpr const char* kLockFileName = instance_lock::kFileName;
  static constexpr const char* kWakeSocketName = "vorlenta_instance.sock";
  // Bounds on the work that port connections cause (see above).
  static constexpr int kLookupsPerSecond = 4;
  static constexpr int kMaxWaiting = 16;
  // How long a start tries to reach the instance that holds the lock, or to take a port
  // that something else holds, and the pause between two tries.
  static constexpr int kHeldRetryMs = 5000;
  static constexpr int kHeldRetryPauseMs = 250;

  using WakeCallback = std::function<void()>;
  // first: this process is the one instance for its user and data folder (or, without a
  // usable lock, no instance answered); false: another instance runs (it was woken, or
  // it holds the lock and the wake failed).
  using DoneCallback = std::function<void(bool first)>;

  explicit SingleInstanceGuard(quint16 port = kPort, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // Takes the lock or wakes its holder; `done` runs once, on a later turn of the event
  // loop. The listeners stay open for the guard's life; `wake` runs once per connection
  // of this user's.
  void ensure(WakeCallback wake, DoneCallback done);

  bool holdsPort() const;
  bool holdsLock() const { return holdsLock_; }

  // The uid owning the TCP socket whose local port is `peerPort` and remote port
  // `serverPort`, found in the text of a socket table ("/proc/net/tcp" or tcp6
  // layout); none when no line matches.
  static std::optional<uint> socketOwner(const QByteArray& table, quint16 peerPort, quint16 serverPort);
  // socketOwner for several peer ports in one pass over the table: port -> uid of each
  // port found.
  static QHash<quint16, uint> socketOwners(const QByteArray& table, const QSet<quint16>& peerPorts,
                                           quint16 serverPort);

  // The socket tables read for a lookup ("/proc/net/tcp" and tcp6 by default); runs on
  // a thread of the pool. A test sets its own reader before ensure().
  using TableReader = std::function<QList<QByteArray>()>;
  void setTableReader(TableReader reader);

  // How the instance lock file is locked (flock by default). A test sets its own before
  // ensure().
  void setFileLock(instance_lock::FileLock lock);

 private:
  enum class Mode { locked, unlocked };  // how this start decides: by the lock, or without it
  enum class Via { socket, port };       // the wake path being knocked on
  void tryLock();
  void decideWithoutLock(const QString& why);
  void decideByPort();
  void becomeFirst();
  void listenWake(const QString& folder);
  void onWakeConnection();
  void tryListenPort();
  void onNewConnection();
  void scheduleLookup();
  void startLookup();
  void lookedUp(const QHash<quint16, uint>& owners, const QSet<quint16>& asked);
  void greet(QTcpSocket* peer);
  void callWake();
  void knockSocket();
  void knockPort(quint16 port);
  void watchKnock(QIODevice* knock);
  void onKnockData();
  void finishKnock(bool greeted, const QString& reason);
  void knockUnanswered(const QString& reason);
  void retryOrGiveUp(const QString& reason);
  void answer(bool first);

  quint16 port_;
  WakeCallback wake_;
  DoneCallback done_;
  instance_lock::FileLock fileLock_;
  QString folder_;  // the data root; empty: none
  Mode mode_ = Mode::locked;
  bool unlockedSaid_ = false;  // the start without a lock is logged once
  instance_lock::Holder holder_;  // locked: what the lock's holder recorded
  bool holdsLock_ = false;
  QLocalServer* wakeServer_ = nullptr;
  QTcpServer* server_ = nullptr;
  QElapsedTimer sincePortTry_;
  bool portRetrySaid_ = false;
  // The knock on a wake path in progress: one of the two sockets.
  Via via_ = Via::socket;
  quint16 knockedPort_ = 0;
  QLocalSocket* socketKnock_ = nullptr;
  QTcpSocket* portKnock_ = nullptr;
  QTimer* timer_ = nullptr;
  TableReader readTables_;
  QList<QPointer<QTcpSocket>> waiting_;  // accepted, their owner not yet known
  QTimer* lookupTimer_ = nullptr;
  bool lookupRunning_ = false;
  qint64 lastLookupMs_ = 0;  // when the last lookup started (monotonic), 0: none yet
  QByteArray received_;
  bool knockFinished_ = false;
  QElapsedTimer sinceFirstTry_;
  bool retrySaid_ = false;  // the retry is logged once
};

}  // namespace app
