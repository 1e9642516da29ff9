#include "app/core/foundation/single_instance_guard.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"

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

void SingleInstanceGuard::onNewConnection() {
  while (QTcpSocket* peer = server_->nextPendingConnection()) {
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
