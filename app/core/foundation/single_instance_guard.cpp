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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The instance locks this process holds, one per lock file. A lock stays held until the
// process ends, also after its guard has gone (an engine that ends is not yet the end of
// the process's work on its data); a later guard of the same process takes it over.
// Used on the GUI thread only.
struct HeldLock {
  dev_t dev;
  ino_t ino;
  int fd;
  const SingleInstanceGuard* owner;  // null: its guard has gone
};

std::vector<HeldLock>& heldLocks() {
  static auto* locks = new std::vector<HeldLock>;  // never freed: held to the end
  return *locks;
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
    : QObject(parent), port_(port), readTables_(readSocketTables) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The lock itself stays held until the process ends.
  for (HeldLock& lock : heldLocks())
    if (lock.owner == this) lock.owner = nullptr;
}

bool SingleInstanceGuard::holdsPort() const { return server_ && server_->isListening(); }

void SingleInstanceGuard::ensure(WakeCallback wake, DoneCallback done) {
  wake_ = std::move(wake);
  done_ = std::move(done);
  sinceFirstTry_.start();
  tryLock();
}

SingleInstanceGuard::Lock SingleInstanceGuard::acquireLock(const QString& folder, QString* error) {
  const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(kLockFileName)));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return Lock::unusable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    *error = QStringLiteral("不是本用户的普通文件");
    return Lock::unusable;
  }
  if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  for (HeldLock& lock : heldLocks()) {
    if (lock.dev != st.st_dev || lock.ino != st.st_ino) continue;
    ::close(fd);
    if (lock.owner) return Lock::held;  // another guard of this process is the instance
    lock.owner = this;
    return Lock::acquired;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Lock::held;
    *error = QString::fromLocal8Bit(std::strerror(err));
    return Lock::unusable;
  }
  heldLocks().push_back({st.st_dev, st.st_ino, fd, this});
  return Lock::acquired;
}

void SingleInstanceGuard::tryLock() {
  const std::optional<QString> folder = AppPaths::globalDirSync();
  if (!folder || folder->isEmpty()) {
    logLine(QStringLiteral("[single-instance] 没有可用的数据文件夹 → 不做单实例检查，继续启动"), true);
    becomeFirst(QString());
    return;
  }
  QString error;
  switch (acquireLock(*folder, &error)) {
    case Lock::acquired:
      holdsLock_ = true;
      becomeFirst(*folder);
      return;
    case Lock::held:
      knock(QDir(*folder).filePath(QLatin1String(kWakeSocketName)));
      return;
    case Lock::unusable:
      logLine(QStringLiteral("[single-instance] 实例锁 %1 不可用（%2）→ 不做单实例检查，继续启动")
                  .arg(QDir(*folder).filePath(QLatin1String(kLockFileName)), error),
              true);
      becomeFirst(QString());
      return;
  }
}

void SingleInstanceGuard::becomeFirst(const QString& folder) {
  if (!folder.isEmpty()) listenWake(folder);
  sincePortTry_.start();
  tryListenPort();
  answer(true);
}

void SingleInstanceGuard::listenWake(const QString& folder) {
  const QString path = QDir(folder).filePath(QLatin1String(kWakeSocketName));
  // This process holds the lock: a socket file there is a leftover of an instance gone.
  QLocalServer::removeServer(path);
  wakeServer_ = new QLocalServer(this);
  wakeServer_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!wakeServer_->listen(path)) {
    dlog(QStringLiteral("[single-instance] 唤醒通道 %1 无法监听（%2）→ 之后的启动无法唤醒本实例")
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

void SingleInstanceGuard::knock(const QString& socketPath) {
  knockFinished_ = false;
  received_.clear();
  socket_ = new QLocalSocket(this);
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { finishKnock(false, QStringLiteral("等待问候超时")); });
  }
  connect(socket_, &QLocalSocket::connected, this, [this] {
    // Only an instance of this user's own answers for it.
    const std::optional<uint> uid = peerUid(socket_->socketDescriptor());
    if (!uid || *uid != uint(::getuid())) finishKnock(false, QStringLiteral("唤醒通道不属于本用户"));
  });
  connect(socket_, &QLocalSocket::readyRead, this, &SingleInstanceGuard::onKnockData);
  connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
    if (!socket_) return;
    const QString error = socket_->errorString();
    onKnockData();  // the greeting may have arrived together with the close
    finishKnock(false, error);
  });
  connect(socket_, &QLocalSocket::disconnected, this, [this] {
    onKnockData();
    finishKnock(false, QStringLiteral("连接被关闭"));
  });
  // One connection waits for its greeting as long as the start may wait in all: an
  // instance whose loop is busy answers late, and a second connection would wake it twice.
  timer_->start(int(std::max<qint64>(kHeldRetryPauseMs, kHeldRetryMs - sinceFirstTry_.elapsed())));
  socket_->connectToServer(socketPath);
}

void SingleInstanceGuard::onKnockData() {
  if (knockFinished_ || !socket_) return;
  received_ += socket_->readAll();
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
  socket_->disconnect(this);
  socket_->abort();
  socket_->deleteLater();
  socket_ = nullptr;
  if (greeted) {
    // The caller exits now; the line says why this start ended without a window.
    dlog(QStringLiteral("[single-instance] 已有实例在运行（本用户在此数据文件夹的实例应答了问候）→ 已唤醒它，本进程退出"));
    answer(false);
    return;
  }
  // The instance may be starting (not listening yet) or ending (the lock goes with its
  // process): the lock and the wake are tried again for a while.
  if (sinceFirstTry_.elapsed() < kHeldRetryMs) {
    if (!retrySaid_) dlog(QStringLiteral("[single-instance] 已有实例在运行，但唤醒无应答（%1）→ 稍后重试").arg(reason));
    retrySaid_ = true;
    QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryLock);
    return;
  }
  logLine(QStringLiteral("[single-instance] wake failed: %1 → 已有实例在运行（实例锁被占用），本进程退出").arg(reason), true);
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
