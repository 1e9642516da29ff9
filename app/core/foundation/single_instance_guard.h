#pragma once
// Makes sure only one app process runs per user and data folder, and lets a later start
// bring the running one to the front.
//
// Which process is the one instance is decided by the instance locks (instance_lock.h),
// which no other user or program can hold or answer for: the lock in the data root, and
// the one named for the data folder in this user's runtime folder (runtimePlace), which
// decides where the data root's lock cannot be used (no data folder, a lock file that is
// not this user's own plain file, a read-only data folder, a file system that cannot
// lock). A start takes every lock it can use; one held by another process makes it "not
// first". Beside the locks, the instance listens on kWakeSocketName in the data root and
// on "<runtimePlace>.sock", local sockets that greet and obey only this user's
// connections, and on TCP 127.0.0.1:47623 (below). A later start that finds a lock held
// tries every wake path the holder serves: the data root's socket, the runtime folder's
// socket, then the port the holder has recorded in the lock file; the first that greets
// has woken the window, and the start answers "not first". A socket of this user's that
// takes the connection and stays silent is the instance, hung: no other path is tried.
// One that reaches none within kHeldRetryMs (the instance is starting, ending or hung)
// takes the lock if it has come free meanwhile, else logs "wake failed" with the process
// that holds the lock and answers "not first" as well.
//
// Where neither lock can be used (no private runtime folder either), the abstract local
// socket abstractName() decides: its name is taken atomically by the start that binds it
// and goes with its process. That start is the instance and listens there as well; a
// later start knocks there: a greeting wakes the instance, a connection of this user's
// that stays silent is the instance hung (named by its process), a holder on its way out
// is tried again for kHeldRetryMs. Only where the name is held by another user's program
// (or can't be bound) do the wake paths decide, as they did before there were locks: a
// greeting on a socket, or on the port from a listener of this user's, wakes that
// instance and answers "not first"; a socket of this user's that takes the connection and
// stays silent answers "not first" and names its process; a port nobody holds is taken
// and answers "first"; a port held by another user's program, or by one that speaks
// another protocol, or that stays silent for kHeldRetryMs, decides nothing and answers
// "first". Each start logs which way it went.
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
  // After runtimePlace: the lock and the wake socket in the runtime folder.
  static constexpr const char* kRuntimeLockSuffix = ".lock";
  static constexpr const char* kRuntimeSocketSuffix = ".sock";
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

  // Where the instance of `dataFolder` keeps its lock and wake socket in this user's
  // runtime folder, without their suffixes; empty when this user has no private runtime
  // folder.
  static QString runtimePlace(const QString& dataFolder);
  // The name of `dataFolder`'s abstract local socket for this user (see above).
  static QString abstractName(const QString& dataFolder);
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

  // How the data folder's instance lock file is locked (flock by default; the runtime
  // folder's lock always uses flock). A test sets its own before ensure().
  void setFileLock(instance_lock::FileLock lock);

 private:
  enum class Mode { locked, unlocked };  // how this start decides: by the lock, or without it
  enum class Via { abstractSocket, dataSocket, runtimeSocket, port };  // the wake path being knocked on
  void tryLock();
  void knockHolder(const instance_lock::Holder& holder);
  void decideWithoutLock(const QString& why);
  void knockFrom(Via via);
  void decideByPort();
  void becomeFirst();
  QString dataSocketPath() const;
  QString runtimeSocketPath() const;
  QLocalServer* listenWake(const QString& path);
  void onWakeConnection(QLocalServer* server);
  void tryListenPort();
  void onNewConnection();
  void scheduleLookup();
  void startLookup();
  void lookedUp(const QHash<quint16, uint>& owners, const QSet<quint16>& asked);
  void greet(QTcpSocket* peer);
  void callWake();
  void knockSocket(Via via, const QString& path);
  void knockPort(quint16 port);
  void watchKnock(QIODevice* knock);
  void onKnockData();
  void finishKnock(bool greeted, const QString& reason);
  void knockUnanswered(const QString& reason);
  void retryOrGiveUp(const QString& reason);
  void giveUp(const QString& reason);
  void answer(bool first);

  quint16 port_;
  WakeCallback wake_;
  DoneCallback done_;
  instance_lock::FileLock fileLock_;
  QString folder_;  // the data root; empty: none
  QString runtimePlace_;  // runtimePlace(folder_); empty: none
  Mode mode_ = Mode::locked;
  bool unlockedSaid_ = false;  // the start without a lock is logged once
  instance_lock::Holder holder_;  // locked: what the lock's holder recorded
  bool holdsLock_ = false;
  QLocalServer* dataServer_ = nullptr;
  QLocalServer* runtimeServer_ = nullptr;
  QTcpServer* server_ = nullptr;
  QElapsedTimer sincePortTry_;
  bool portRetrySaid_ = false;
  // The knock on a wake path in progress: one of the two sockets.
  Via via_ = Via::dataSocket;
  QString knockedPath_;
  quint16 knockedPort_ = 0;
  std::optional<qint64> socketPeer_;  // the process of this user's that took the socket knock
  bool timedOut_ = false;             // the knock ended waiting for its greeting
  QString lastReason_;                // why the last knock went unanswered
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
