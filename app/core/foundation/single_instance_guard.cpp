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
#include "common/private_folder.h"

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

// The process at the other end of a local socket; none when unknown.
std::optional<ucred> peerCred(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

std::optional<uint> peerUid(qintptr fd) {
  const std::optional<ucred> cred = peerCred(fd);
  return cred ? std::optional<uint>(uint(cred->uid)) : std::nullopt;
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

QString SingleInstanceGuard::runtimePlace(const QString& dataFolder) {
  const QString runtime = vorlenta::userRuntimeFolder();
  return runtime.isEmpty() ? QString() : QDir(runtime).filePath(instance_lock::runtimeName(dataFolder));
}

QString SingleInstanceGuard::dataSocketPath() const { return QDir(folder_).filePath(QLatin1String(kWakeSocketName)); }

QString SingleInstanceGuard::runtimeSocketPath() const { return runtimePlace_ + QLatin1String(kRuntimeSocketSuffix); }

void SingleInstanceGuard::tryLock() {
  const std::optional<QString> folder = AppPaths::globalDirSync();
  folder_ = folder ? *folder : QString();
  QString runtimeWhy;
  const QString runtime = vorlenta::userRuntimeFolder(&runtimeWhy);
  runtimePlace_ = runtime.isEmpty() ? QString() : QDir(runtime).filePath(instance_lock::runtimeName(folder_));

  // The data folder's lock first, then the runtime folder's: a start that finds either
  // held by another process is not the instance, and one that takes the data folder's
  // lock but finds the runtime one held lets its lock go again.
  const QString dataLock = folder_.isEmpty() ? QString() : QDir(folder_).filePath(QLatin1String(kLockFileName));
  instance_lock::Result data;
  if (dataLock.isEmpty())
    data.error = QStringLiteral("没有可用的数据文件夹");
  else
    data = instance_lock::acquire(dataLock, this, fileLock_);
  if (data.state == instance_lock::State::held) {
    knockHolder(data.holder);
    return;
  }
  const QString runtimeLock = runtimePlace_.isEmpty() ? QString() : runtimePlace_ + QLatin1String(kRuntimeLockSuffix);
  instance_lock::Result run;
  if (runtimeLock.isEmpty())
    run.error = runtimeWhy;
  else
    run = instance_lock::acquire(runtimeLock, this, ::flock);
  const QString dataWhy =
      dataLock.isEmpty() ? data.error : QStringLiteral("实例锁 %1 不可用（%2）").arg(dataLock, data.error);
  if (data.state == instance_lock::State::unusable && run.state != instance_lock::State::unusable) {
    if (!unlockedSaid_)
      logLine(QStringLiteral("[single-instance] %1 → 由运行时文件夹的实例锁 %2 判断是否已有实例").arg(dataWhy, runtimeLock), true);
    unlockedSaid_ = true;
  }
  if (run.state == instance_lock::State::held) {
    instance_lock::drop(this);
    knockHolder(run.holder);
    return;
  }
  if (data.state == instance_lock::State::acquired || run.state == instance_lock::State::acquired) {
    mode_ = Mode::locked;
    holdsLock_ = true;
    becomeFirst();
    return;
  }
  const QString runWhy =
      runtimeLock.isEmpty() ? runtimeWhy : QStringLiteral("实例锁 %1 不可用（%2）").arg(runtimeLock, run.error);
  decideWithoutLock(dataWhy + QStringLiteral("；") + runWhy);
}

void SingleInstanceGuard::knockHolder(const instance_lock::Holder& holder) {
  mode_ = Mode::locked;
  holder_ = holder;
  knockFrom(Via::dataSocket);
}

QString SingleInstanceGuard::abstractName(const QString& dataFolder) {
  return instance_lock::runtimeName(dataFolder) + QStringLiteral("-%1").arg(::getuid());
}

void SingleInstanceGuard::decideWithoutLock(const QString& why) {
  mode_ = Mode::unlocked;
  if (!unlockedSaid_)
    logLine(QStringLiteral("[single-instance] %1 → 由本用户的抽象套接字 @%2 判断是否已有实例").arg(why, abstractName(folder_)),
            true);
  unlockedSaid_ = true;
  // The abstract socket's name is taken by its bind: of two starts at once only one gets
  // it, and it goes with its process. The start that gets it is the instance, and wakes
  // through it too; one that finds it taken knocks there.
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (server->listen(abstractName(folder_))) {
    connect(server, &QLocalServer::newConnection, this, [this, server] { onWakeConnection(server); });
    logLine(QStringLiteral("[single-instance] 没有实例应答，已取得抽象套接字 @%1 → 作为唯一实例继续启动（未用实例锁）")
                .arg(abstractName(folder_)),
            true);
    becomeFirst();
    return;
  }
  const bool inUse = server->serverError() == QAbstractSocket::AddressInUseError;
  const QString text = server->errorString();
  delete server;
  if (inUse) {
    knockSocket(Via::abstractSocket, abstractName(folder_));
    return;
  }
  logLine(QStringLiteral("[single-instance] 抽象套接字 @%1 无法监听（%2）→ 由唤醒通道和端口 %3 判断是否已有实例")
              .arg(abstractName(folder_), text)
              .arg(port_),
          true);
  knockFrom(Via::dataSocket);
}

// The wake paths in the order they are knocked on: the data folder's socket, the
// runtime folder's socket, then (by the lock) the port its holder recorded, or
// (without a lock) the port deciding.
void SingleInstanceGuard::knockFrom(Via via) {
  if (via == Via::dataSocket) {
    if (!folder_.isEmpty()) {
      knockSocket(Via::dataSocket, dataSocketPath());
      return;
    }
    via = Via::runtimeSocket;
  }
  if (via == Via::runtimeSocket) {
    if (!runtimePlace_.isEmpty()) {
      knockSocket(Via::runtimeSocket, runtimeSocketPath());
      return;
    }
    via = Via::port;
  }
  if (mode_ == Mode::unlocked) {
    decideByPort();
    return;
  }
  if (holder_.port && sinceFirstTry_.elapsed() < kHeldRetryMs) {
    knockPort(*holder_.port);
    return;
  }
  retryOrGiveUp(lastReason_);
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
  if (!folder_.isEmpty()) dataServer_ = listenWake(dataSocketPath());
  if (!runtimePlace_.isEmpty()) runtimeServer_ = listenWake(runtimeSocketPath());
  sincePortTry_.start();
  if (!holdsPort()) tryListenPort();
  answer(true);
}

QLocalServer* SingleInstanceGuard::listenWake(const QString& path) {
  // Nobody answers there (this process holds the lock, or none answered the knock): a
  // socket file there is a leftover of an instance gone.
  QLocalServer::removeServer(path);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    dlog(QStringLiteral("[single-instance] 唤醒通道 %1 无法监听（%2）→ 之后的启动经其他唤醒通道唤醒本实例")
             .arg(path, server->errorString()));
    delete server;
    return nullptr;
  }
  connect(server, &QLocalServer::newConnection, this, [this, server] { onWakeConnection(server); });
  return server;
}

void SingleInstanceGuard::onWakeConnection(QLocalServer* server) {
  while (QLocalSocket* peer = server->nextPendingConnection()) {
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

void SingleInstanceGuard::knockSocket(Via via, const QString& path) {
  via_ = via;
  knockedPath_ = path;
  socketPeer_.reset();
  socketKnock_ = new QLocalSocket(this);
  if (via == Via::abstractSocket) socketKnock_->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  watchKnock(socketKnock_);
  connect(socketKnock_, &QLocalSocket::connected, this, [this] {
    // Only an instance of this user's own answers for it.
    const std::optional<ucred> cred = peerCred(socketKnock_->socketDescriptor());
    if (!cred || cred->uid != ::getuid()) {
      finishKnock(false, QStringLiteral("唤醒通道不属于本用户"));
      return;
    }
    socketPeer_ = qint64(cred->pid);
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
  socketKnock_->connectToServer(path);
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
  timedOut_ = false;
  received_.clear();
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // ends with the start's time, not before it
    connect(timer_, &QTimer::timeout, this, [this] {
      timedOut_ = true;
      finishKnock(false, QStringLiteral("等待问候超时"));
    });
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
  const QString by = via_ == Via::runtimeSocket ? QStringLiteral("经运行时文件夹的唤醒通道")
                     : via_ == Via::port        ? QStringLiteral("经端口 %1 ").arg(knockedPort_)
                                                : QString();
  if (mode_ == Mode::locked)
    logLine(QStringLiteral("[single-instance] 已有实例在运行（本用户在此数据文件夹的实例%1应答了问候）→ 已唤醒它，本进程退出").arg(by),
            unlockedSaid_);  // on the console too where the data folder's lock did not decide
  else
    logLine(QStringLiteral("[single-instance] 已有实例在运行（本用户的实例%1应答了问候，未用实例锁）→ 已唤醒它，本进程退出").arg(by),
            true);
  answer(false);
}

void SingleInstanceGuard::knockUnanswered(const QString& reason) {
  lastReason_ = reason;
  const bool timeLeft = sinceFirstTry_.elapsed() < kHeldRetryMs;
  if (via_ != Via::port) {
    // A wake socket of this user's that took the connection and said nothing until the
    // start's time ran out is this data folder's instance, hung or too busy to answer:
    // no other path is tried (it would be woken twice once it answers), and its socket
    // is not taken over.
    if (socketPeer_ && timedOut_) {
      if (mode_ == Mode::locked) {
        giveUp(reason);
        return;
      }
      logLine(QStringLiteral("[single-instance] wake failed: %1 → 进程 %2 接受了唤醒连接（%3），但没有应答唤醒；本进程退出（该进程无响应时可结束它后再启动）")
                  .arg(reason)
                  .arg(*socketPeer_)
                  .arg(via_ == Via::abstractSocket ? QLatin1Char('@') + knockedPath_ : knockedPath_),
              true);
      answer(false);
      return;
    }
    if (via_ == Via::abstractSocket) {
      // Its holder is on its way out (the name goes with its process; a connection that
      // waited for it is closed unanswered when it ends): tried again for a while, so that
      // this start takes the name once it is free rather than running without it. One that
      // is not of this user's, speaks another protocol, or stays, decides nothing: the
      // other wake paths and the port decide.
      if (reason != QStringLiteral("唤醒通道不属于本用户") && received_.isEmpty() && timeLeft) {
        if (!retrySaid_) dlog(QStringLiteral("[single-instance] 抽象套接字 @%1 无应答（%2）→ 稍后重试").arg(knockedPath_, reason));
        retrySaid_ = true;
        QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryLock);
        return;
      }
      logLine(QStringLiteral("[single-instance] 抽象套接字 @%1 的持有者不是应答的实例（%2）→ 由唤醒通道和端口 %3 判断是否已有实例")
                  .arg(knockedPath_, reason)
                  .arg(port_),
              true);
      knockFrom(Via::dataSocket);
      return;
    }
    if (mode_ == Mode::unlocked || timeLeft) {
      knockFrom(via_ == Via::dataSocket ? Via::runtimeSocket : Via::port);
      return;
    }
    retryOrGiveUp(reason);
    return;
  }
  if (mode_ == Mode::locked) {
    retryOrGiveUp(reason);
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
  giveUp(reason);
}

void SingleInstanceGuard::giveUp(const QString& reason) {
  const std::optional<qint64> pid = holder_.pid ? holder_.pid : socketPeer_;
  const QString holder = pid ? QStringLiteral("进程 %1").arg(*pid) : QStringLiteral("另一进程（进程号不明）");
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
