#pragma once
// Makes sure only one app process runs per user and data folder, and lets a later start
// bring the running one to the front.
//
// Which process is the one instance is decided by a lock that no other user or program
// can hold or answer for: an exclusive lock on the file kLockFileName in the data root
// (a folder of this user's own; the file is this user's, mode 0600). The lock is held
// until the process ends (also past the guard's own end), so a start never runs beside
// an instance that is still on its way out. Beside it, the instance listens on
// kWakeSocketName in the data root, a local socket that greets and obeys only this
// user's connections: a later start that finds the lock held connects there, reads the
// greeting (the running instance calls its wake callback), answers "not first" and
// exits. A start that cannot reach it within kHeldRetryMs (the instance is starting or
// ending) takes the lock if it has come free meanwhile, else logs "wake failed" and
// answers "not first" as well.
//
// The instance also listens on TCP 127.0.0.1:47623, the machine-wide wake path: every
// connection of this user's is greeted with one line, closed, and wakes the window. What
// holds that port decides nothing: a port held by another program (of any user, silent
// or speaking) only means that this instance is not woken through it; the port is tried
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

class QLocalServer;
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
  static constexpr const char* kLockFileName = "vorlenta_instance.lock";
  static constexpr const char* kWakeSocketName = "vorlenta_instance.sock";
  // Bounds on the work that port connections cause (see above).
  static constexpr int kLookupsPerSecond = 4;
  static constexpr int kMaxWaiting = 16;
  // How long a start tries to reach the instance that holds the lock, or to take a port
  // that something else holds, and the pause between two tries.
  static constexpr int kHeldRetryMs = 5000;
  static constexpr int kHeldRetryPauseMs = 250;

  using WakeCallback = std::function<void()>;
  // first: this process is the one instance for its user and data folder (or there is
  // no usable lock, and it runs on); false: another instance runs (it was woken, or the
  // wake failed).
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

 private:
  enum class Lock { acquired, held, unusable };
  Lock acquireLock(const QString& folder, QString* error);
  void tryLock();
  void becomeFirst(const QString& folder);
  void listenWake(const QString& folder);
  void onWakeConnection();
  void tryListenPort();
  void onNewConnection();
  void scheduleLookup();
  void startLookup();
  void lookedUp(const QHash<quint16, uint>& owners, const QSet<quint16>& asked);
  void greet(QTcpSocket* peer);
  void callWake();
  void knock(const QString& socketPath);
  void onKnockData();
  void finishKnock(bool greeted, const QString& reason);
  void answer(bool first);

  quint16 port_;
  WakeCallback wake_;
  DoneCallback done_;
  bool holdsLock_ = false;
  QLocalServer* wakeServer_ = nullptr;
  QTcpServer* server_ = nullptr;
  QElapsedTimer sincePortTry_;
  bool portRetrySaid_ = false;
  QLocalSocket* socket_ = nullptr;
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
