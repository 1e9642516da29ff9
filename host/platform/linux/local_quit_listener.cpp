#include "host/platform/linux/local_quit_listener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/native_log.h"

namespace host::platform {
namespace {

// Signals: one self-pipe for the process; its notifier hands each signal to the
// listener started last.
int gSignalFds[2] = {-1, -1};
QPointer<LocalQuitRequestListener> gSignalTarget;
QuitRequestListener::Callback gSignalCallback;

void onTerminateSignal(int sig) {
  const char b = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &b, 1);
}

void routeSignals(LocalQuitRequestListener* target, QuitRequestListener::Callback callback) {
  gSignalTarget = target;
  gSignalCallback = std::move(callback);
  if (gSignalFds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) {
    gSignalFds[0] = gSignalFds[1] = -1;
    NativeLog("[SYS] quit signals not routed (socketpair failed)");
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char buf[16];
    const ssize_t n = ::read(gSignalFds[1], buf, sizeof buf);
    if (n <= 0) return;
    if (!gSignalTarget || !gSignalCallback) {
      // Nobody listens any more: the signal ends the process as it normally would.
      ::signal(buf[0], SIG_DFL);
      ::raise(buf[0]);
      return;
    }
    NativeLog("[SYS] quit signal received");
    gSignalCallback(QuitRequestSource::Signal);
  });
  struct sigaction sa{};
  sa.sa_handler = onTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// A listening socket at `path` that never exists with a mode other than 0600: bound
// under a private folder beside it, given its mode, then renamed into place (which
// also replaces a leftover of a crashed host). -1 on failure.
int bindOwnerOnlySocket(const QString& path) {
  const QByteArray finalPath = QFile::encodeName(path);
  QTemporaryDir dir(QFileInfo(path).path() + QStringLiteral("/.vorlenta-quit-XXXXXX"));
  if (!dir.isValid()) return -1;
  const QByteArray tempPath = QFile::encodeName(dir.path() + QStringLiteral("/s"));
  sockaddr_un addr{};
  if (static_cast<size_t>(std::max(tempPath.size(), finalPath.size())) >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, tempPath.constData(), tempPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(tempPath.constData(), 0600) != 0 ||
      ::listen(fd, 16) != 0 || ::rename(tempPath.constData(), finalPath.constData()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool peerIsSameUser(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

LocalQuitRequestListener::LocalQuitRequestListener() = default;

LocalQuitRequestListener::~LocalQuitRequestListener() {
  if (!server_) return;
  server_->close();
  // The socket file goes too, unless another host has put its own in its place.
  struct stat st {};
  const QByteArray path = QFile::encodeName(socketPath_);
  if (::stat(path.constData(), &st) == 0 && st.st_ino == socketInode_) ::unlink(path.constData());
}

QString LocalQuitRequestListener::socketPath() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
  return folder + QStringLiteral("/vorlenta-quit-request-") + QString::number(::getuid());
}

bool LocalQuitRequestListener::start(Callback onRequest) {
  callback_ = std::move(onRequest);
  routeSignals(this, [this](QuitRequestSource s) {
    if (callback_) callback_(s);
  });

  const QString path = socketPath();
  {
    // A host that runs already keeps its socket; a leftover of a crashed one is removed.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
      probe.abort();
      NativeLog("[SYS] quit request socket held by another instance: %s", path.toUtf8().constData());
      return false;
    }
  }
  const int fd = bindOwnerOnlySocket(path);
  if (fd < 0) {
    NativeLog("[SYS] quit request socket failed: %s", path.toUtf8().constData());
    return false;
  }
  server_ = new QLocalServer(this);
  if (!server_->listen(fd)) {
    NativeLog("[SYS] quit request socket failed: %s (%s)", path.toUtf8().constData(),
              server_->errorString().toUtf8().constData());
    ::close(fd);
    delete server_;
    server_ = nullptr;
    return false;
  }
  socketPath_ = path;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) socketInode_ = st.st_ino;
  connect(server_, &QLocalServer::newConnection, this, &LocalQuitRequestListener::onConnection);
  return true;
}

void LocalQuitRequestListener::onConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerIsSameUser(socket->socketDescriptor())) {
      NativeLog("[SYS] quit request from another user refused");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
  }
}

void LocalQuitRequestListener::onReadable(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > 64) socket->abort();  // not a request
    return;
  }
  const QByteArray line = socket->readLine(64);
  if (line != kQuitRequestLine) {
    socket->abort();
    return;
  }
  socket->write(kQuitRequestAnswer);
  socket->disconnectFromServer();
  if (callback_) callback_(QuitRequestSource::LocalRequest);
}

std::unique_ptr<QuitRequestListener> createQuitRequestListener() {
  return std::make_unique<LocalQuitRequestListener>();
}

}  // namespace host::platform
