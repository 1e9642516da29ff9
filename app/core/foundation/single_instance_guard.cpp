#include "app/core/foundation/single_instance_guard.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "common/atomic_file.h"

namespace app {

SingleInstanceGuard::SingleInstanceGuard(quint16 port, QObject* parent) : QObject(parent), port_(port) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::holdsPort() const { return server_ && server_->isListening(); }

void SingleInstanceGuard::ensure(WakeCallback wake, DoneCallback done) {
  wake_ = std::move(wake);
  done_ = std::move(done);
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

std::optional<uint> SingleInstanceGuard::socketOwner(const QByteArray& table, quint16 peerPort, quint16 serverPort) {
  // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
  const QByteArray local = ':' + QByteArray::number(peerPort, 16).toUpper().rightJustified(4, '0');
  const QByteArray remote = ':' + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
  const QList<QByteArray> lines = table.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    if (f.size() < 8 || !f[1].toUpper().endsWith(local) || !f[2].toUpper().endsWith(remote)) continue;
    bool ok = false;
    const uint uid = f[7].toUInt(&ok);
    if (ok) return uid;
  }
  return std::nullopt;
}

std::optional<uint> SingleInstanceGuard::loopbackPeerUid(quint16 peerPort, quint16 serverPort) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const auto table = vorlenta::fileio::readSmallFile(QString::fromLatin1(path), 64 << 20, nullptr, nullptr);
    if (!table) continue;
    if (const auto uid = socketOwner(*table, peerPort, serverPort)) return uid;
  }
  return std::nullopt;
}

void SingleInstanceGuard::onNewConnection() {
  while (QTcpSocket* peer = server_->nextPendingConnection()) {
    // Only this user's own starts are greeted and wake the window.
    const std::optional<uint> uid =
        peer->peerAddress().isLoopback() ? loopbackPeerUid(peer->peerPort(), server_->serverPort()) : std::nullopt;
    if (!uid || *uid != uint(::getuid())) {
      dlog(QStringLiteral("[single-instance] 端口 %1 的连接不属于本用户 → 不应答").arg(server_->serverPort()));
      peer->abort();
      peer->deleteLater();
      continue;
    }
    peer->write(kGreeting, static_cast<qint64>(std::strlen(kGreeting)));
    connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    peer->disconnectFromHost();
    // A peer that never reads keeps the socket open; drop it after a while.
    QTimer::singleShot(5000, peer, [peer] { peer->abort(); peer->deleteLater(); });
    if (!wake_) continue;
    try {
      wake_();
    } catch (...) {
      std::fprintf(stderr, "[single-instance] wake show failed: %s\n", describeCurrentException().toUtf8().constData());
    }
  }
}

void SingleInstanceGuard::knock() {
  socket_ = new QTcpSocket(this);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { finishKnock(false, QStringLiteral("等待问候超时")); });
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
