#include "app/core/foundation/single_instance_guard.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(quint16 port, QObject* parent)
    : QObject(parent), port_(port), readTables_(readSocketTables) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::holdsPort() const { return server_ && server_->isListening(); }

void SingleInstanceGuard::ensure(WakeCallback wake, DoneCallback done) {
  wake_ = std::move(wake);
  done_ = std::move(done);
  sinceFirstTry_.start();
  tryListen();
}

void SingleInstanceGuard::tryListen() {
  server_ = new QTcpServer(this);
  if (server_->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
    connect(server_, &QTcpServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    answer(true);
    return;
  }
  const auto error = server_->serverError();
  const QString text = server_->errorString();
  delete server_;
  server_ = nullptr;
  if (error == QAbstractSocket::AddressInUseError) {
    knock();
    return;
  }
  const QString line = QStringLiteral("[single-instance] 无法监听 127.0.0.1:%1（%2）→ 不做单实例检查，继续启动")
                           .arg(port_)
                           .arg(text);
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  dlog(line);
  answer(true);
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
  if (!wake_) return;
  try {
    wake_();
  } catch (...) {
    std::fprintf(stderr, "[single-instance] wake show failed: %s\n", describeCurrentException().toUtf8().constData());
  }
}

void SingleInstanceGuard::knock() {
  knockFinished_ = false;
  received_.clear();
  socket_ = new QTcpSocket(this);
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { finishKnock(false, QStringLiteral("等待问候超时")); });
  }
  connect(socket_, &QTcpSocket::readyRead, this, &SingleInstanceGuard::onKnockData);
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (!socket_) return;
    const QString error = socket_->errorString();
    onKnockData();  // the greeting may have arrived together with the close
    finishKnock(false, error);
  });
  connect(socket_, &QTcpSocket::disconnected, this, [this] {
    onKnockData();
    finishKnock(false, QStringLiteral("连接被关闭"));
  });
  timer_->start(kGreetingTimeoutMs);
  socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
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
    dlog(QStringLiteral("[single-instance] 已有实例在运行（端口 %1 应答了问候）→ 已唤醒它，本进程退出").arg(port_));
    answer(false);
    return;
  }
  // A holder that said nothing may be an instance on its way out (its port goes with
  // its process): the port is tried again for a while. One that spoke is some other
  // program, and stays so.
  if (received_.isEmpty() && sinceFirstTry_.elapsed() < kHeldRetryMs) {
    if (!retrySaid_) dlog(QStringLiteral("[single-instance] 端口 %1 无应答（%2）→ 稍后重试").arg(port_).arg(reason));
    retrySaid_ = true;
    QTimer::singleShot(kHeldRetryPauseMs, this, &SingleInstanceGuard::tryListen);
    return;
  }
  const QString line =
      QStringLiteral("[single-instance] wake failed: 端口 %1 被其他程序占用（%2）→ 不做单实例检查，继续启动")
          .arg(port_)
          .arg(reason);
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  dlog(line);
  answer(true);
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
