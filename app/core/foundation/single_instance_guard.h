#pragma once
// Makes sure only one app process runs on the machine. The first process listens
// on TCP 127.0.0.1:47623 and greets every connection with one line, then closes it
// and calls its wake callback (the main window comes to the front). A later
// process finds the port taken, connects, and when it reads the greeting it knows
// the app runs already: it logs one line, answers "not first" and exits. A port held by some
// other program gives no greeting; the process then logs it and runs on. A holder that
// says nothing at all (an instance whose process is still being torn down holds the
// port until its end) gets kHeldRetryMs: the port is bound or knocked on again
// meanwhile, and only then does the process run on without the guard.
// The first process greets and obeys only connections of its own user (the peer's
// uid is read from the kernel's socket table); another user's start is closed without
// a greeting, so it runs on as beside a foreign port holder. The tables are read off the
// GUI thread, once for every connection waiting meanwhile and at most kLookupsPerSecond
// times a second; at most kMaxWaiting connections wait for it, later ones are closed at
// once: a loop of connections from anyone costs a bounded amount of work.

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

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace app {

class SingleInstanceGuard : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kPort = 47623;
  static constexpr const char* kGreeting = "vorlenta-single-instance 1\n";
  // How long a later process waits for the greeting.
  static constexpr int kGreetingTimeoutMs = 1500;
  // Bounds on the work that connections cause (see above).
  static constexpr int kLookupsPerSecond = 4;
  static constexpr int kMaxWaiting = 16;
  // How long a start tries again on a port whose holder says nothing, and the pause
  // between two tries.
  static constexpr int kHeldRetryMs = 5000;
  static constexpr int kHeldRetryPauseMs = 250;

  using WakeCallback = std::function<void()>;
  // first: this process is the (one) running instance or runs on beside a foreign
  // port holder; false: another instance runs and was woken.
  using DoneCallback = std::function<void(bool first)>;

  explicit SingleInstanceGuard(quint16 port = kPort, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // Binds or knocks; `done` runs once, on a later turn of the event loop. The
  // listener stays open for the guard's life; `wake` runs once per connection.
  void ensure(WakeCallback wake, DoneCallback done);

  bool holdsPort() const;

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
  void tryListen();
  void onNewConnection();
  void scheduleLookup();
  void startLookup();
  void lookedUp(const QHash<quint16, uint>& owners, const QSet<quint16>& asked);
  void greet(QTcpSocket* peer);
  void knock();
  void onKnockData();
  void finishKnock(bool greeted, const QString& reason);
  void answer(bool first);

  quint16 port_;
  WakeCallback wake_;
  DoneCallback done_;
  QTcpServer* server_ = nullptr;
  QTcpSocket* socket_ = nullptr;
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
