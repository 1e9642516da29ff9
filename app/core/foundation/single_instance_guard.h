#pragma once
// Makes sure only one app process runs on the machine. The first process listens
// on TCP 127.0.0.1:47623 and greets every connection with one line, then closes it
// and calls its wake callback (the main window comes to the front). A later
// process finds the port taken, connects, and when it reads the greeting it knows
// the app runs already: it logs one line, answers "not first" and exits. A port held by some
// other program gives no greeting; the process then logs it and runs on.
// The first process greets and obeys only connections of its own user (the peer's
// uid is read from the kernel's socket table); another user's start is closed without
// a greeting, so it runs on as beside a foreign port holder.

#include <QByteArray>
#include <QObject>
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
  // The uid of the process at the other end of a loopback connection to this
  // machine's `serverPort`, from the kernel's socket tables; none when unknown.
  static std::optional<uint> loopbackPeerUid(quint16 peerPort, quint16 serverPort);

 private:
  void onNewConnection();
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
  QByteArray received_;
  bool knockFinished_ = false;
};

}  // namespace app
