#include "app/core/foundation/single_instance_guard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "common/atomic_file.h"
#include "common/futures.h"

namespace app {

namespace {

QList<QByteArray> readSocketTables() {
  QList<QByteArray> tables;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto table = vorlenta::fileio::readSmallFile(QString::fromLatin1(path), 64 << 20, nullptr, nullptr))
      tables.append(std::move(*table));
  }
  return tables;
}

qint64 monotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed() + 1;  // never 0, which means "no lookup yet"
}

// The uid of the process at the other end of a local socket; none when unknown.
std::optional<uint> peerUid(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return uint(cred.uid);
}

void logLine(const QString& line, bool toStderr) {
  if (toStderr) std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  dlog(line);
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(quint16 port, QObject* parent)
    : QObject(parent), port_(port), fileLock_(::flock), readTables_(readSocketTables) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The lock itself stays held until the process ends; this guard's port goes with it.
  if (holdsLock_) instance_lock::release(this);
}

bool SingleInstanceGuard::holdsPort() const { return server_ && server_->isListening(); }

void SingleInstanceGuard::setFileLock(instance_lock::FileLock lock) { fileLock_ = std::move(lock); }

void SingleInstanceGuard::ensure(WakeCallback wake, DoneCallback done) {
  wake_ = std::move(wake);
  done_ = std::move(done);
  sinceFirstTry_.start();
  tryLock();
}

void SingleInstanceGuard::tryLock() {
  const std::optional<QString> folder = AppPaths::globalDirSync();
  folder_ = folder ? *folder : QString();
  if (folder_.isEmpty()) {
    decideWithoutLock(QStringLiteral("没有可用的数据文件夹"));
    return;
  }
  const instance_lock::Result lock = instance_lock::acquire(folder_, this, fileLock_);
  switch (lock.state) {
    case instance_lock::State::acquired:
      mode_ = Mode::locked;
      holdsLock_ = true;
      becomeFirst();
      return;
    case instance_lock::State::held:
      mode_ = Mode::locked;
      holder_ = lock.holder;
      knockSocket();
      return;
    case instance_lock::State::unusable:
      decideWithoutLock(QStringLiteral("实例锁 %1 不可用（%2）")
                            .arg(QDir(folder_).filePath(QLatin1String(kLockFileName)), lock.error));
      return;
  }
}

void SingleInstanceGuard::decideWithoutLock(const QString& why) {
  mode_ = Mode::unlocked;
  if (!unlockedSaid_)
    logLine(QStringLiteral("[single-instance] %1 → 由唤醒通道和端口 %2 判断是否已有实例").arg(why).arg(port_), true);
  unlockedSaid_ = true;
  if (folder_.isEmpty()) {
    decideByPort();
    return;
  }
  knockSocket();
}

// Without a lock, the port decides as it did before there was one: who holds it first
// is the instance.
void SingleInstanceGuard::decideByPort() {
  server_ = new QTcpServer(this);
  if (server_->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
    connect(server_, &QTcpServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    logLine(QStringLiteral("[single-instance] 没有实例应答，已取得端口 %1 → 作为唯一实例继续启动（未用实例锁）")
                .arg(server_->serverPort()),
            true);
    becomeFirst();
    return;
  }
  const bool inUse = server_->serverError() == QAbstractSocket::AddressInUseError;
  const QString text = server_->errorString();
  delete server_;
  server_ = nullptr;
  if (!inUse) {
    logLine(QStringLiteral("[single-instance] 没有实例应答，端口 %1 无法监听（%2）→ 作为唯一实例继续启动（未用实例锁）")
                .arg(port_)
                .arg(text),
            true);
    becomeFirst();
    return;
  }
  // Only a listener of this user's can be an instance of this user's: the holder of
  // another user is not knocked on (whatever it would say).
  QFuture<std::optional<uint>> owner = QtConcurrent::run([read = readTables_, port = port_]() -> std::optional<uint> {
    try {
      for (const QByteArray& table : read())
        if (const std::optional<uint> uid = socketOwner(table, port, 0)) return uid;  // a listener's line
    } catch (...) {
    }
    return std::nullopt;
  });
  owner | vorlenta::futures::then(this, [this](const std::optional<uint>& uid) {
    if (uid && *uid != uint(::getuid())) {
      logLine(QStringLiteral("[single-instance] 端口 %1 由其他用户（uid %2）的程序占用，不是本用户的实例 → 作为唯一实例继续启动（未用实例锁）")
                  .arg(port_)
                  .arg(*uid),
              true);
      becomeFirst();
      return;
    }
    knockPort(port_);
  });
}

void SingleInstanceGuard::becomeFirst() {
  if (!folder_.isEmpty()) listenWake(folder_);
  sincePortTry_.start();
  if (!holdsPort()) tryListenPort();
  answer(true);
}

void SingleInstanceGuard::listenWake(const QString& folder) {
  const QString path = QDir(folder).filePath(QLatin1String(kWakeSocketName));
  // Nobody answers there (this process holds the lock, or none answered the knock): a
  // socket file there is a leftover of an instance gone.
  QLocalServer::removeServer(path);
  wakeServer_ = new QLocalServer(this);
  wakeServer_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!wakeServer_->listen(path)) {
    dlog(QStringLiteral("[single-instance] 唤醒通道 %1 无法监听（%2）→ 之后的启动经端口唤醒本实例")
             .arg(path, wakeServer_->errorString()));
    delete wakeServer_;
    wakeServer_ = nullptr;
    return;
  }
  connect(wakeServer_, &QLocalServer::newConnection, this, &SingleInstanceGuard::onWakeConnection);
}

void SingleInstanceGuard::onWakeConnection() {
  while (QLocalSocket* peer = wakeServer_->nextPendingConnection()) {
    const std::optional<uint> uid = peerUid(peer->socketDescriptor());
    if (!uid || *uid != uint(::getuid())) {
      dlog(QStringLiteral("[single-instance] 唤醒通道的连接不属于本用户 → 不应答"));
      peer->abort();
      peer->deleteLater();
      continue;
    }
    peer->write(kGreeting, static_cast<qint64>(std::strlen(kGreeting)));
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    peer->disconnectFromServer();
    callWake();
  }
}

void SingleInstanceGuard::tryListenPort() {
  server_ = new QTcpServer(this);
  if (server_->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
    connect(server_, &QTcpServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    if (holdsLock_) instance_lock::recordPort(this, server_->serverPort());
    if (portRetrySaid_) dlog(QStringLiteral("[single-instance] 端口 %1 已空出 → 在该端口应答唤醒").arg(port_));
    return;
  }
  const auto error = server_->serverError();
  const QString text = server_->errorString();
  delete server_;
  server_ = nullptr;
  // The holder may be an instance of another data folder, another program, or an
  // instance on its way out (its port goes with its process): tried again for a while.
  if (error == QAbstractSocket::AddressInUseError && sincePortTry_.elapsed() < kHeldRetryMs) {
    if (!portRetrySaid_) dlog(QStringLiteral("[single-instance] 端口 %1 已被占用（%2）→ 稍后重试").arg(port_).arg(text));
    portRetrySaid_ = true;
    QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryListenPort);
    return;
  }
  logLine(QStringLiteral("[single-instance] 无法监听 127.0.0.1:%1（%2）→ 本实例不经该端口唤醒，继续运行").arg(port_).arg(text),
          true);
}

QHash<quint16, uint> SingleInstanceGuard::socketOwners(const QByteArray& table, const QSet<quint16>& peerPorts,
                                                      quint16 serverPort) {
  // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
  const auto portOf = [](const QByteArray& address) -> std::optional<quint16> {
    const qsizetype colon = address.lastIndexOf(':');
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok, 16);
    if (colon < 0 || !ok || port > 0xFFFF) return std::nullopt;
    return quint16(port);
  };
  QHash<quint16, uint> owners;
  const QList<QByteArray> lines = table.split('\n');
  for (qsizetype i = 1; i < lines.size() && owners.size() < peerPorts.size(); ++i) {
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    if (f.size() < 8) continue;
    const auto local = portOf(f[1]);
    const auto remote = portOf(f[2]);
    if (!local || !remote || *remote != serverPort || !peerPorts.contains(*local) || owners.contains(*local)) continue;
    bool ok = false;
    const uint uid = f[7].toUInt(&ok);
    if (ok) owners.insert(*local, uid);
  }
  return owners;
}

std::optional<uint> SingleInstanceGuard::socketOwner(const QByteArray& table, quint16 peerPort, quint16 serverPort) {
  const auto owners = socketOwners(table, {peerPort}, serverPort);
  const auto it = owners.constFind(peerPort);
  return it == owners.cend() ? std::nullopt : std::optional<uint>(*it);
}

void SingleInstanceGuard::setTableReader(TableReader reader) { readTables_ = std::move(reader); }

void SingleInstanceGuard::onNewConnection() {
  while (QTcpSocket* peer = server_->nextPendingConnection()) {
    // Only this user's own starts are greeted and wake the window; who that is, a
    // lookup off this thread tells.
    if (!peer->peerAddress().isLoopback() || waiting_.size() >= kMaxWaiting) {
      dlog(peer->peerAddress().isLoopback()
               ? QStringLiteral("[single-instance] 端口 %1 已有 %2 个连接等待查验 → 关闭新连接，不应答")
                     .arg(server_->serverPort())
                     .arg(kMaxWaiting)
               : QStringLiteral("[single-instance] 端口 %1 的连接不属于本用户 → 不应答").arg(server_->serverPort()));
      peer->abort();
      peer->deleteLater();
      continue;
    }
    // A peer that goes or never gets its answer is closed after a while.
    QTimer::singleShot(5000, peer, [peer] { peer->abort(); peer->deleteLater(); });
    waiting_.append(peer);
  }
  scheduleLookup();
}

void SingleInstanceGuard::scheduleLookup() {
  if (lookupRunning_ || waiting_.isEmpty() || (lookupTimer_ && lookupTimer_->isActive())) return;
  const qint64 interval = 1000 / kLookupsPerSecond;
  const qint64 wait = lastLookupMs_ == 0 ? 0 : std::max<qint64>(0, lastLookupMs_ + interval - monotonicMs());
  if (wait == 0) {
    startLookup();
    return;
  }
  if (!lookupTimer_) {
    lookupTimer_ = new QTimer(this);
    lookupTimer_->setSingleShot(true);
    connect(lookupTimer_, &QTimer::timeout, this, &SingleInstanceGuard::startLookup);
  }
  lookupTimer_->start(int(wait));
}

void SingleInstanceGuard::startLookup() {
  QSet<quint16> ports;
  for (const QPointer<QTcpSocket>& peer : std::as_const(waiting_))
    if (peer) ports.insert(peer->peerPort());
  if (ports.isEmpty()) {
    waiting_.clear();
    return;
  }
  lookupRunning_ = true;
  lastLookupMs_ = monotonicMs();
  const quint16 serverPort = server_->serverPort();
  QFuture<QHash<quint16, uint>> owners = QtConcurrent::run([read = readTables_, ports, serverPort] {
    QHash<quint16, uint> found;  // a read that fails finds no one: those peers are closed
    try {
      for (const QByteArray& table : read()) {
        found.insert(socketOwners(table, ports, serverPort));
        if (found.size() == ports.size()) break;
      }
    } catch (...) {
    }
    return found;
  });
  // Runs only while this guard lives.
  owners | vorlenta::futures::then(this, [this, ports](const QHash<quint16, uint>& found) {
    lookupRunning_ = false;
    lookedUp(found, ports);
    scheduleLookup();
  });
}

void SingleInstanceGuard::lookedUp(const QHash<quint16, uint>& owners, const QSet<quint16>& asked) {
  QList<QPointer<QTcpSocket>> later;  // came while the tables were read
  for (const QPointer<QTcpSocket>& peer : std::exchange(waiting_, {})) {
    if (!peer) continue;
    if (!asked.contains(peer->peerPort())) {
      later.append(peer);
      continue;
    }
    const auto uid = owners.constFind(peer->peerPort());
    if (uid == owners.cend() || *uid != uint(::getuid())) {
      dlog(uid == owners.cend()
               ? QStringLiteral("[single-instance] 端口 %1 的连接查不到所属用户 → 不应答").arg(server_->serverPort())
               : QStringLiteral("[single-instance] 端口 %1 的连接不属于本用户 → 不应答").arg(server_->serverPort()));
      peer->abort();
      peer->deleteLater();
      continue;
    }
    greet(peer);
  }
  waiting_ = later;
}

void SingleInstanceGuard::greet(QTcpSocket* peer) {
  peer->write(kGreeting, static_cast<qint64>(std::strlen(kGreeting)));
  connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
  peer->disconnectFromHost();
  callWake();
}

void SingleInstanceGuard::callWake() {
  if (!wake_) return;
  try {
    wake_();
  } catch (...) {
    std::fprintf(stderr, "[single-instance] wake show failed: %s\n", describeCurrentException().toUtf8().constData());
  }
}

void SingleInstanceGuard::knockSocket() {
  via_ = Via::socket;
  socketKnock_ = new QLocalSocket(this);
  watchKnock(socketKnock_);
  connect(socketKnock_, &QLocalSocket::connected, this, [this] {
    // Only an instance of this user's own answers for it.
    const std::optional<uint> uid = peerUid(socketKnock_->socketDescriptor());
    if (!uid || *uid != uint(::getuid())) finishKnock(false, QStringLiteral("唤醒通道不属于本用户"));
  });
  connect(socketKnock_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
    if (!socketKnock_) return;
    const QString error = socketKnock_->errorString();
    onKnockData();  // the greeting may have arrived together with the close
    finishKnock(false, error);
  });
  connect(socketKnock_, &QLocalSocket::disconnected, this, [this] {
    onKnockData();
    finishKnock(false, QStringLiteral("连接被关闭"));
  });
  socketKnock_->connectToServer(QDir(folder_).filePath(QLatin1String(kWakeSocketName)));
}

void SingleInstanceGuard::knockPort(quint16 port) {
  via_ = Via::port;
  knockedPort_ = port;
  portKnock_ = new QTcpSocket(this);
  watchKnock(portKnock_);
  connect(portKnock_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (!portKnock_) return;
    const QString error = portKnock_->errorString();
    onKnockData();
    finishKnock(false, error);
  });
  connect(portKnock_, &QAbstractSocket::disconnected, this, [this] {
    onKnockData();
    finishKnock(false, QStringLiteral("连接被关闭"));
  });
  portKnock_->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void SingleInstanceGuard::watchKnock(QIODevice* knock) {
  knockFinished_ = false;
  received_.clear();
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { finishKnock(false, QStringLiteral("等待问候超时")); });
  }
  connect(knock, &QIODevice::readyRead, this, &SingleInstanceGuard::onKnockData);
  // One connection waits for its greeting as long as the start may wait in all: an
  // instance whose loop is busy answers late, and a second connection would wake it twice.
  timer_->start(int(std::max<qint64>(kHeldRetryPauseMs, kHeldRetryMs - sinceFirstTry_.elapsed())));
}

void SingleInstanceGuard::onKnockData() {
  QIODevice* knock = socketKnock_ ? static_cast<QIODevice*>(socketKnock_) : portKnock_;
  if (knockFinished_ || !knock) return;
  received_ += knock->readAll();
  const QByteArray greeting(kGreeting);
  const qsizetype eol = received_.indexOf('\n');
  if (eol >= 0 || received_.size() >= greeting.size())
    finishKnock(received_.left(eol >= 0 ? eol + 1 : greeting.size()) == greeting,
                QStringLiteral("应答不是本程序的问候"));
}

void SingleInstanceGuard::finishKnock(bool greeted, const QString& reason) {
  if (knockFinished_) return;
  knockFinished_ = true;
  timer_->stop();
  if (socketKnock_) {
    socketKnock_->disconnect(this);
    socketKnock_->abort();
    socketKnock_->deleteLater();
    socketKnock_ = nullptr;
  }
  if (portKnock_) {
    portKnock_->disconnect(this);
    portKnock_->abort();
    portKnock_->deleteLater();
    portKnock_ = nullptr;
  }
  if (!greeted) {
    knockUnanswered(reason);
    return;
  }
  // The caller exits now; the line says why this start ended without a window.
  const QString by = via_ == Via::socket ? QString() : QStringLiteral("经端口 %1 ").arg(knockedPort_);
  if (mode_ == Mode::locked)
    dlog(QStringLiteral("[single-instance] 已有实例在运行（本用户在此数据文件夹的实例%1应答了问候）→ 已唤醒它，本进程退出").arg(by));
  else
    logLine(QStringLiteral("[single-instance] 已有实例在运行（本用户的实例%1应答了问候，未用实例锁）→ 已唤醒它，本进程退出").arg(by),
            true);
  answer(false);
}

void SingleInstanceGuard::knockUnanswered(const QString& reason) {
  const bool timeLeft = sinceFirstTry_.elapsed() < kHeldRetryMs;
  if (mode_ == Mode::locked) {
    // The socket is not the only wake path: the holder may not have been able to listen
    // there (a path too long for a socket name, a file system without socket files).
    if (via_ == Via::socket && holder_.port && timeLeft) {
      knockPort(*holder_.port);
      return;
    }
    retryOrGiveUp(reason);
    return;
  }
  if (via_ == Via::socket) {
    decideByPort();
    return;
  }
  // The port's holder is of this user's but is no instance: one that speaks is some
  // other program, and stays so; a silent one may be an instance on its way out.
  if (received_.isEmpty() && timeLeft) {
    if (!retrySaid_)
      dlog(QStringLiteral("[single-instance] 端口 %1 无应答（%2）→ 稍后重试").arg(knockedPort_).arg(reason));
    retrySaid_ = true;
    QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryLock);
    return;
  }
  logLine(QStringLiteral("[single-instance] 端口 %1 的持有者不是应答的实例（%2）→ 作为唯一实例继续启动（未用实例锁）")
              .arg(knockedPort_)
              .arg(reason),
          true);
  becomeFirst();
}

void SingleInstanceGuard::retryOrGiveUp(const QString& reason) {
  // The instance may be starting (not listening yet) or ending (the lock goes with its
  // process): the lock and the wake are tried again for a while.
  if (sinceFirstTry_.elapsed() < kHeldRetryMs) {
    if (!retrySaid_) dlog(QStringLiteral("[single-instance] 已有实例在运行，但唤醒无应答（%1）→ 稍后重试").arg(reason));
    retrySaid_ = true;
    QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryLock);
    return;
  }
  const QString holder = holder_.pid ? QStringLiteral("进程 %1").arg(*holder_.pid) : QStringLiteral("另一进程（进程号不明）");
  logLine(QStringLiteral("[single-instance] wake failed: %1 → %2 持有实例锁，但没有应答唤醒；本进程退出（该进程无响应时可结束它后再启动）")
              .arg(reason, holder),
          true);
  answer(false);
}

void SingleInstanceGuard::answer(bool first) {
  QTimer::singleShot(0, this, [this, first] {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(first);
  });
}

}  // namespace app
